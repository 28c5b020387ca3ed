// Damaged data files for the rebuild's reliability tests, each damaged one way, built byte by
// byte from the file format (status record, slots with their SlotMark, memo chains linked
// through the last four bytes of each memo record), with what a rebuild must make of each:
// every record whose SlotMark is 0 kept whole, its memo chain salvaged up to the damage.
//
//   for (const DamagedFile& f : DamagedDataFiles(layout)) {
//       WriteFileBytes(dir / "ORDERS.BLF", f.bytes);
//       ... rebuild, then compare the new file with f.kept
//   }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the corpus puts things in a record of the application's layout.
struct DamagedRecordLayout {
    int32_t recordLength = 0;  // R
    int32_t memoOffset = 0;    // the int32 memo field
    int32_t tagOffset = 0;     // a text field (length byte, characters) naming each record
    int32_t tagSize = 0;       // its size, length byte included
};

// A record the new file must hold, in the order of the new file.
struct KeptRecord {
    std::vector<uint8_t> record;              // the old slot (R bytes); kept as it is but for
                                              // its memo field, which points into the new file
    std::vector<std::vector<uint8_t>> memos;  // the old memo slots its new chain copies, in order
};

struct DamagedFile {
    std::string damage;  // what is damaged, for failure messages
    std::vector<uint8_t> bytes;
    // Files the engine cannot open as data files: the rebuild halts with this status (0: no).
    int16_t haltCode = 0;
    std::vector<KeptRecord> kept;
};

std::vector<DamagedFile> DamagedDataFiles(const DamagedRecordLayout& layout);

// The text of a memo slot as the rebuild copies it: the bytes between the SlotMark and the link.
std::vector<uint8_t> MemoText(const std::vector<uint8_t>& slot);
