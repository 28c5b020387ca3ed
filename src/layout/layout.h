// The application's description of its data files: the file set (names, index key lengths and
// duplicate rules), the field table (the record layout) and the key recipes. They are data, so
// another application's description can take the place of the built-in one without touching the
// logic that uses it; the run-time side (open files) is the driver's FileSetEntry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "platform/short_str.h"

constexpr int IndexSlots = 4;  // indexes 1 to 4 (.K1 to .K4)
using KeyText = IndexKey;      // up to 41 characters, the largest key length the engine accepts

// One field of the record layout. "C" and "N" fields hold a ShortStr of capacity size - 1 at
// their offset; an "M" field holds the int32 record number of its memo chain's first record.
struct FieldDescriptor {
    FieldDescriptor() = default;
    FieldDescriptor(char type_, const ShortStr<20>& picture_, uint16_t offset_, uint16_t size_,
                    const ShortStr<20>& name_ = "")
        : type(type_), picture(picture_), offset(offset_), size(size_), name(name_) {}
    char type = 'C';
    ShortStr<20> picture;  // the application's display picture; never interpreted here
    uint16_t offset = 0;   // byte offset of the value in the record
    uint16_t size = 0;     // bytes the value takes
    ShortStr<20> name;     // the field's name in a layout file; recipes name fields by it
    bool operator==(const FieldDescriptor&) const = default;
};

struct FieldTable {
    uint16_t recordLength = 0;
    std::vector<FieldDescriptor> fields;  // field 1 is fields[0]
    uint16_t FieldCount() const { return static_cast<uint16_t>(fields.size()); }
    bool operator==(const FieldTable&) const = default;
};

// A piece of a key: the first `length` characters of field `field`, upper-cased.
struct KeyPiece {
    uint8_t field = 0;
    uint8_t length = 0;
    bool operator==(const KeyPiece&) const = default;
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
    bool operator==(const DataFileLayout&) const = default;
};

struct GeneratedTables {
    bool RequiresParent = false;
    std::vector<DataFileLayout> fileSet;
    bool operator==(const GeneratedTables&) const = default;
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
// The same key from `size` record bytes at `record`, upper-cased without touching ExtendedKey
// (UpCaseBytes): for the key workers, which must not touch the screen unit's globals.
KeyText RecordKeyOnAnyThread(const uint8_t* record, size_t size, const DataFileLayout& layout,
                             int j);

// Layout files: the description as a text file that people write by hand (or start from what
// kvfix --print-layout writes). One statement a line; words are separated by blanks or tabs;
// "#" starts a comment that runs to the end of the line (outside a quoted picture); blank
// lines are ignored. Names (of fields, of data files) are compared ignoring case.
//
//   STATEMENT                          MEANING
//   requires-parent yes|no             RequiresParent; at most once, anywhere (default no)
//   file NAME                          starts data file NAME.BLF (NAME or NAME.BLF, a DOS name)
//   file *                             starts the data file named after the one chosen
//   record-length N                    its record length, 20 to 4096; once per data file
//   field NAME TYPE "PICTURE" OFFSET SIZE
//                                      the next field of its table:
//     NAME                             1 to 20 letters, digits, "_" or "-", a letter first
//     TYPE                             C (text), N (number kept as text) or M (memo)
//     PICTURE                          up to 20 printable characters, never interpreted
//     OFFSET SIZE                      its bytes in the record: from byte 4 (after the
//                                      SlotMark) to the record's end, apart from the other
//                                      fields; C and N take 2 to 256 (a length byte and the
//                                      text), M takes 4 (the int32 head of its memo chain)
//   index KEYLENGTH yes|no FIELD:N ... the next index (.K1 first, at most four):
//     KEYLENGTH                        1 to 41 characters
//     yes|no                           whether equal keys are accepted (IndexFlag 1 or 0)
//     FIELD:N ...                      the key recipe: the first N (1 to 41) characters of
//                                      each named C or N field in turn
//   index none                         an index left out, so that later ones keep their numbers
//
// Example (one data file named after the chosen file, one index refusing equal keys):
//   file *
//   record-length 40
//   field CODE C "U9X" 4 11
//   field NOTE M "30*2" 15 4
//   field CITY C "20X" 19 21
//   index 10 no CODE:10
//   index 14 yes CITY:8 CODE:6

// The fixed name of the layout file kvfix looks for beside the data files, then beside itself.
constexpr const char* LayoutFileName = "KVFIX.LAY";

// Reads the text of a layout file into `tables`. False when the layout is refused, with
// `error` "FILE:LINE: reason" (`fileName` is the FILE shown); `tables` is then unchanged.
bool ParseLayout(const std::string& text, const std::string& fileName, GeneratedTables& tables,
                 std::string& error);
// The tables as a layout file; ParseLayout reads it back to the same tables.
std::string LayoutText(const GeneratedTables& tables);

// Where the layout in force came from.
enum class LayoutSource { BuiltIn, Named, DataDirectory, ProgramDirectory };

struct LayoutInForce {
    GeneratedTables tables = ThisBuildTables();
    LayoutSource source = LayoutSource::BuiltIn;
    std::string fileName;  // as shown in errors: the path as the user gave it, else its DOS path
};

// The layout file named by `optionPath` (--layout), else by KVLAYOUT: a host or DOS path, read
// and checked. `named` is false (and `layout` untouched) when neither names one. False with
// `error` when the named file cannot be read or is refused.
bool ReadLayoutOfCommand(const std::string& optionPath, LayoutInForce& layout, bool& named,
                         std::string& error);
// Without a named layout: KVFIX.LAY in `dataDirectory` (a DOS directory; empty: not looked
// at), else KVFIX.LAY beside the program, else the built-in description. False with `error`
// when the file found cannot be read or is refused.
bool FindLayout(const PathText& dataDirectory, LayoutInForce& layout, std::string& error);
// The layout in force for the data files of `dataDirectory` (a DOS directory; empty: only the
// program's): the one --layout (`optionPath`) or KVLAYOUT names, else FindLayout's. `named` says
// which. False with `error` when the layout found cannot be read or is refused.
bool TakeLayoutInForce(const std::string& optionPath, const PathText& dataDirectory,
                       LayoutInForce& layout, bool& named, std::string& error);
// The DOS directory (with its "\") of a data file given on the command line as a host or DOS
// path; false when no drive holds it or it is too long.
bool DataDirectoryOf(const std::string& userPath, PathText& directory);
