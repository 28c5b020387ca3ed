// The generated description of the application's data files: the file set (names, index key
// lengths and duplicate rules), the field table (the record layout) and the key recipes. They
// are data, so another application's description can take their place without touching the
// driver's logic; tests put variants in place with UseGeneratedTables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/data_file.h"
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

// One data file of the file set, with its run-time handles.
struct FileSetEntry {
    ShortStr<12> dataName;
    std::array<ShortStr<12>, IndexSlots> indexNames;
    std::array<uint16_t, IndexSlots> IndexFlag{};  // non-zero: the index accepts equal keys
    std::array<uint8_t, IndexSlots> KeyLength{};   // 0: the index does not exist
    bool FileActive = true;
    FieldTable fieldTable;
    std::array<KeyRecipe, IndexSlots> recipes;
    // Run time: set by OpenFileSet, released when the files are closed.
    uint16_t recordLength = 0;
    DataFile* data = nullptr;
    std::array<IndexFile*, IndexSlots> index{};
};

struct GeneratedTables {
    bool RequiresParent = false;
    std::vector<FileSetEntry> fileSet;
};

// The tables of this build: one data file of 17 fields in 255-byte records, four indexes.
GeneratedTables ThisBuildTables();
// Puts a description in place (the program uses ThisBuildTables).
void UseGeneratedTables(const GeneratedTables& tables);

extern bool RequiresParent;
extern std::vector<FileSetEntry> FileSet;  // data file n is FileSet[n - 1]
extern PathText DataPath;                  // the data directory with its "\" (unless empty)
extern bool FileSetOpen;

// Lets the operator choose the data file and forms the names of the file set from it.
void ChooseDataFile();
// Opens the data files and replaces every index file by an empty one; sets FileSetOpen.
void OpenFileSet();
// True when the field table holds a memo field.
bool TableHasMemoFields(const FieldTable& table);
// DataPath + name, for the engine.
ShortStr<255> FileSetPath(const ShortStr<14>& name);
