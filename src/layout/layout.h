// The application's description of its data files: the file set (names, index key lengths and
// duplicate rules), the field table (the record layout) and the key recipes. They are data, so
// another application's description can take the place of the built-in one without touching the
// logic that uses it; the run-time side (open files) is the driver's FileSetEntry.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/index_file.h"
#include "platform/short_str.h"

constexpr int IndexSlots = 4;  // indexes 1 to 4 (.K1 to .K4)
using KeyText = IndexKey;      // up to 41 characters, the largest key length the engine accepts

// One field of the record layout. "C" and "N" fields hold a ShortStr of capacity size - 1 at
// their offset; an "M" field holds the int32 record number of its memo chain's first record.
struct FieldDescriptor {
    char type = 'C';
    ShortStr<20> picture;  // the application's display picture; never interpreted here
    uint16_t offset = 0;   // byte offset of the value in the record
    uint16_t size = 0;     // bytes the value takes
};

struct FieldTable {
    uint16_t recordLength = 0;
    std::vector<FieldDescriptor> fields;  // field 1 is fields[0]
    uint16_t FieldCount() const { return static_cast<uint16_t>(fields.size()); }
};

// A piece of a key: the first `length` characters of field `field`, upper-cased.
struct KeyPiece {
    uint8_t field = 0;
    uint8_t length = 0;
};
using KeyRecipe = std::vector<KeyPiece>;

// One data file of the description.
struct DataFileLayout {
    ShortStr<12> dataName;
    std::array<ShortStr<12>, IndexSlots> indexNames;
    std::array<uint16_t, IndexSlots> IndexFlag{};  // non-zero: the index accepts equal keys
    std::array<uint8_t, IndexSlots> KeyLength{};   // 0: the index does not exist
    bool FileActive = true;
    FieldTable fieldTable;
    std::array<KeyRecipe, IndexSlots> recipes;
};

struct GeneratedTables {
    bool RequiresParent = false;
    std::vector<DataFileLayout> fileSet;
};

// The tables of this build: one data file of 17 fields in 255-byte records, four indexes.
GeneratedTables ThisBuildTables();

// The description of the data file named `name` (a DOS file name such as "ORDERS.BLF"): the
// entry of that name, ignoring case, else the first entry whose name is blank (an entry named
// after the file the operator chooses); null when there is neither.
const DataFileLayout* LayoutForDataFile(const GeneratedTables& tables, const Text& name);

// True when the field table holds a memo field.
bool TableHasMemoFields(const FieldTable& table);
// The value of a text field: a ShortStr of capacity size - 1 at its offset, whatever its
// stored length byte claims; empty when the field does not lie inside the record.
Text FieldText(const std::vector<uint8_t>& record, const FieldDescriptor& field);
// The key of index j (1 to 4) that `record` (slot bytes with the SlotMark) gives under `layout`:
// each piece of the recipe in turn, its field's text upper-cased and cut to the piece's length.
KeyText RecordKey(const std::vector<uint8_t>& record, const DataFileLayout& layout, int j);
