// The description's lookup by file name and the keys a record gives.
#include <gtest/gtest.h>

#include "layout/layout.h"

namespace {

TEST(LayoutLookup, TheNamedEntryElseTheFirstUnnamedOne) {
    GeneratedTables tables;
    DataFileLayout unnamed, orders, other;
    unnamed.dataName = "        ";
    orders.dataName = "ORDERS.BLF";
    orders.fieldTable.recordLength = 100;
    other.dataName = "OTHER.BLF";
    // The unnamed entry stands before OTHER.BLF on purpose: a lookup that stopped at the first
    // usable entry would never reach the named one.
    tables.fileSet = {orders, unnamed, other};
    EXPECT_EQ(LayoutForDataFile(tables, "orders.blf"), &tables.fileSet[0]);
    EXPECT_EQ(LayoutForDataFile(tables, "OTHER.BLF"), &tables.fileSet[2]);
    EXPECT_EQ(LayoutForDataFile(tables, "CUSTOMER.BLF"), &tables.fileSet[1]);
    // Without an unnamed entry there is nothing to fall back on. The erase also moves OTHER.BLF
    // down to index 1.
    tables.fileSet.erase(tables.fileSet.begin() + 1);
    EXPECT_EQ(LayoutForDataFile(tables, "CUSTOMER.BLF"), nullptr);
}

TEST(RecordKeys, PiecesAreUpCasedAndCutToTheirLengths) {
    DataFileLayout layout;
    layout.fieldTable.recordLength = 20;
    layout.fieldTable.fields = {{'C', "", 4, 6}, {'C', "", 10, 6}};
    // Three characters of field 2 come first, then up to five of field 1. Field 1 holds only
    // "abc", which adds three and no padding: WXY + ABC.
    layout.recipes[0] = {{2, 3}, {1, 5}};
    std::vector<uint8_t> record(20, 0);
    const char first[] = "abc", second[] = "wxyz";
    record[4] = 3;
    std::copy(first, first + 3, record.begin() + 5);
    record[10] = 9;  // a length byte past its capacity reads the field's whole capacity
    std::copy(second, second + 4, record.begin() + 11);
    // A size of 6 is a length byte and 5 characters, so a length of 9 is cut to 5 and the zero
    // byte after "wxyz" is read too. The explicit count keeps that zero in the expected string.
    EXPECT_EQ(FieldText(record, layout.fieldTable.fields[1]).Str(), std::string("wxyz\0", 5));
    EXPECT_EQ(RecordKey(record, layout, 1).Str(), "WXYABC");
    // The second index has no recipe, which gives an empty key.
    EXPECT_EQ(RecordKey(record, layout, 2).Str(), "");
}

}  // namespace
