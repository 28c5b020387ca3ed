// Index pages: the on-disk layout, stored key texts and the entry order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/index_file.h"
#include "platform/byte_order.h"

namespace {

// Checks the packed form of an index page byte by byte, and the comparison that orders its
// entries. Pages are filled in memory, packed into a record and unpacked again, with no file or
// engine start involved. Whether keys are stored with a length byte or a closing zero is a global
// setting, and no fixture resets it here. Tests that depend on it set it before they build items.
PageItem MakeItem(const char* key, int32_t record, int32_t child = 0) {
    PageItem item;
    item.RecordNumber = record;
    item.RightChild = child;
    SetItemKey(item, IndexKey(key));
    return item;
}

TEST(IndexPage, PageSizeFollowsKeyLength) {
    // One count byte and a 4-byte left child precede 36 items of length + 9 bytes. For length 5
    // that is 5 + 36 * 14 = 509.
    const int cases[][2] = {{0, 329}, {5, 509}, {10, 689}, {41, 1805}};
    for (const auto& c : cases) EXPECT_EQ(PageSize(c[0]), c[1]) << c[0];
}

TEST(IndexPage, PackedLayoutAndRoundTrip) {
    KeysZeroTerminated = false;
    const int L = 5;
    IndexPage page;
    page.ItemCount = 2;
    page.LeftChild = 0x01020304;
    page.Item(1) = MakeItem("AB", 7, 11);
    page.Item(2) = MakeItem("ABCDE", -2, 12);
    // Item 36 lies beyond the count of 2, so its text must not reach the record.
    page.Item(36) = MakeItem("Z", 99, 13);
    // The EEh filling exposes any byte that packing fails to write.
    std::vector<uint8_t> record(PageSize(L), 0xEE);
    PackPage(page, L, record.data());

    const uint8_t* p = record.data();
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(GetI32(p + 1), 0x01020304);
    // Items are 14 bytes apart here, so item 2 starts at byte 19: record number, right child,
    // length byte, then the key.
    const uint8_t* item2 = p + 5 + 1 * (L + 9);
    EXPECT_EQ(GetI32(item2), -2);
    EXPECT_EQ(GetI32(item2 + 4), 12);
    EXPECT_EQ(item2[8], 5);
    EXPECT_EQ(std::memcmp(item2 + 9, "ABCDE", 5), 0);
    // Items 3 to 36 are leftovers, whatever the page in memory held there: all zeros, up to the
    // end of the record.
    const uint8_t* item3 = p + 5 + 2 * (L + 9);
    // Item 3 starts at byte 33, and 34 items of 14 bytes end at 509, the record size.
    EXPECT_EQ(item3 + 34 * (L + 9), p + record.size()) << "item 36 ends the record";
    EXPECT_EQ(std::count(item3, p + record.size(), 0), 34 * (L + 9));

    IndexPage back;
    UnpackPage(record.data(), L, back);
    EXPECT_EQ(back.ItemCount, 2);
    EXPECT_EQ(back.LeftChild, 0x01020304);
    EXPECT_EQ(back.Item(1).RecordNumber, 7);
    EXPECT_EQ(back.Item(1).RightChild, 11);
    EXPECT_EQ(ItemKey(back.Item(1)), IndexKey("AB"));
    EXPECT_EQ(ItemKey(back.Item(2)), IndexKey("ABCDE"));
    EXPECT_EQ(ItemKey(back.Item(36)), IndexKey(""));
}

TEST(IndexPage, ZeroTerminatedKeysAreCharactersAndAZero) {
    KeysZeroTerminated = true;
    const int L = 3;
    IndexPage page;
    page.ItemCount = 1;
    page.Item(1) = MakeItem("ABC", 1);
    std::vector<uint8_t> record(PageSize(L), 0xEE);
    PackPage(page, L, record.data());
    // The key starts where the length byte would stand, at byte 13. Three characters and a zero
    // fill the same four bytes, so the page size does not change.
    EXPECT_EQ(std::memcmp(record.data() + 5 + 8, "ABC\0", 4), 0);
    IndexPage back;
    UnpackPage(record.data(), L, back);
    EXPECT_EQ(ItemKey(back.Item(1)), IndexKey("ABC"));
    // Later tests in this process share the setting. The checks above are EXPECTs, so this line is
    // reached even when one fails.
    KeysZeroTerminated = false;
}

// A damaged record cannot make the page read past its items or keys past their field.
TEST(IndexPage, DamagedCountsAreHeldToTheirFields) {
    KeysZeroTerminated = false;
    std::vector<uint8_t> record(PageSize(MaxKeyLength), 0);
    // The count 200 must come back as PageCapacity, and the key length 250 of item 1 as
    // MaxKeyLength.
    record[0] = 200;
    record[5 + 8] = 250;
    IndexPage page;
    UnpackPage(record.data(), MaxKeyLength, page);
    EXPECT_EQ(page.ItemCount, PageCapacity);
    EXPECT_EQ(ItemKey(page.Item(1)).Length(), MaxKeyLength);
}

TEST(IndexPage, CompareEntriesIsByteOrderThenRecordNumber) {
    KeysZeroTerminated = false;
    // The first entry is the key searched for and the second the stored item. Results must be
    // exactly -1, 0 or 1, not merely of the right sign.
    struct Case {
        const char* a;
        int32_t na;
        const char* b;
        int32_t nb;
        bool duplicates;
        int expected;
    } cases[] = {
        {"A", 0, "B", 0, false, -1},
        {"B", 0, "A", 0, false, 1},
        {"A", 0, "AB", 0, false, -1},  // a beginning sorts first
        {"AB", 0, "A", 0, false, 1},
        {"Z", 0, "a", 0, false, -1},       // capitals before small letters
        {"\x80", 0, "\x7F", 0, false, 1},  // bytes compare unsigned
        {"", 0, "", 0, false, 0},
        {"K", 5, "K", 9, false, 0},  // without duplicates equal keys are equal entries
        {"K", 5, "K", 9, true, -1},
        {"K", 9, "K", 5, true, 1},
        {"K", 5, "K", 5, true, 0},
        {"K", -1, "K", 5, true, 1},  // record numbers compare unsigned
        {"K", 0, "K", 1, true, -1},
        {"J", 9, "K", 1, true, -1},  // the key decides before the record number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareEntries(IndexKey(c.a), c.na, MakeItem(c.b, c.nb), c.duplicates),
                  c.expected)
            << c.a << "/" << c.na << " vs " << c.b << "/" << c.nb << " dup " << c.duplicates;
    }
}

TEST(IndexPage, CutKeyShortensOnlyLongerKeys) {
    IndexKey key("ABCDEFGH");
    CutKey(key, 10);
    EXPECT_EQ(key, IndexKey("ABCDEFGH"));
    // CutKey works in place, so the cuts add up: eight characters stay eight, then become three,
    // then none.
    CutKey(key, 3);
    EXPECT_EQ(key, IndexKey("ABC"));
    CutKey(key, 0);
    EXPECT_TRUE(key.Empty());
}

}  // namespace
