// The language file and its message tables. Every text the program shows in its windows comes
// from a named section of the language file "KVLANG.LAN"; a section is loaded into a
// MessageTable and its texts are referred to by number.
//
// Language file layout (numbers little-endian, offsets from the start of the file):
//
// Section directory at offset 0: 15-byte section records, read in order until the wanted one or
// the record named "FINISH" (whose count and offset are not used).
//   OFFSET  SIZE  DESCRIPTION
//     0       2   text count N (uint16)
//     2       4   offset of the section's first text (int32, from the start of the file)
//     6       1   length of the section name (0 to 8)
//     7       8   section name characters (bytes beyond the length are not significant)
//
// Section texts at the section's offset: N texts one after the other, each a length byte L
// (0 to 255) and L characters of code page 437; no separator, no terminator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/short_str.h"

constexpr int SectionRecordBytes = 15;
constexpr int SectionNameBytes = 8;
// The name of the record that ends the section directory.
constexpr const char* FinishSectionName = "FINISH";
// The name tried when the language file is found nowhere along the search path: a file that
// normally does not exist, so the open fails and the program halts with its console line.
constexpr const char* MissingLanguageFile = "BADFILE.QMZ";

// A 1-based list of texts: message k (1 <= k <= Count()) of a section. A loaded table also
// holds the end mark after its last text; a table that was never loaded (or whose section was
// not found) is empty and has no end mark. Each text occupies only its own length.
struct MessageTable {
    std::vector<std::string> texts;  // texts[k - 1] is message k
    bool endMark = false;            // set by a load that found the section

    int Count() const { return static_cast<int>(texts.size()); }
    bool Loaded() const { return endMark; }
    // Message `number`; the empty text for a number outside 1..Count().
    Text Message(int number) const;
    Text operator[](int number) const { return Message(number); }
};

// Loads section `sectionName` (compared exactly, case and length) of the language file
// `fileName` (a name without a directory, looked up with the side-file search) into `table`.
// A missing section leaves the table as it was. When the file cannot be opened, the console
// line "<fileName> Not Found.  Program Halted !!" ends the program with exit code 0; a read error
// or a file that ends inside the directory or a section ends it with the run-time error report.
void LoadMessageSection(const PathText& fileName, const ShortStr<8>& sectionName,
                        MessageTable& table);
