// A reader of data files for tests, written from the file format (not through the engine):
// the status record, the slots and the deleted-slot chain as they stand on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class SlotKind { Live, Memo, Deleted };

struct DataFileContents {
    bool exists = false;
    bool hasStatus = false;  // the file holds the 20 bytes of the status fields
    int64_t byteLength = 0;
    int32_t recordLength = 0;  // the R the slots were cut with
    int32_t firstFree = 0, freeCount = 0, storedRoot = 0, storedSlotCount = 0;
    int32_t storedRecordLength = 0;
    // Whole records only: slots[0] is the status record. Bytes past the last whole record are
    // left out (byteLength still counts them).
    std::vector<std::vector<uint8_t>> slots;

    int32_t SlotCount() const { return static_cast<int32_t>(slots.size()); }
    // The first four bytes of slot n as an int32: 0 live, -2 memo, else a chain link.
    int32_t Mark(int32_t n) const;
    SlotKind Kind(int32_t n) const;
    // The bytes of slot n after its first four, with trailing zero bytes dropped.
    std::string Body(int32_t n) const;
    // The link in the last four bytes of memo record n.
    int32_t MemoLink(int32_t n) const;
};

// Reads the file at `hostPath`, cutting slots with `recordLength`, or with the stored record
// length when it is 0 (or when that is not a usable length, with nothing but record 0 cut).
DataFileContents ReadDataFileContents(const std::filesystem::path& hostPath,
                                      int32_t recordLength = 0);

// The deleted-slot chain from firstFree: the slots in chain order. `sound` is false when a link
// leaves slots 1 to SlotCount-1, comes back to a slot already on it, or the chain's length is
// not freeCount; the walk stops at the first such fault.
struct DeletedChain {
    std::vector<int32_t> slots;
    bool sound = true;
};
DeletedChain ReadDeletedChain(const DataFileContents& file);

// The whole file at `hostPath` (empty when it cannot be read).
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& hostPath);
