// The data-file reader of the tests.
#include "support/data_file_reader.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "platform/byte_order.h"

// A data file is loaded whole, its status integers are decoded and the bytes are cut into slots,
// on which the accessors and the deleted-chain walk then work. Slot 0 is the status record, so a
// slot number is also its index. A missing or short file gives a partly filled result, with exists
// and hasStatus telling how far reading got.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& hostPath) {
    // In one read of the file's size and a byte more (which tells its end), growing only for a
    // file that grew or tells no size; a stream iterator would take a byte at a time.
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(hostPath.c_str(), "rb");
    if (in == nullptr) return bytes;
    struct stat info;
    // For a 100-byte file 101 bytes are asked for; getting 100 is a short read, which ends the
    // loop in one pass.
    size_t want = fstat(fileno(in), &info) == 0 && info.st_size > 0
                      ? static_cast<size_t>(info.st_size) + 1
                      : 4096;
    size_t have = 0;
    for (;;) {
        bytes.resize(have + want);
        const size_t got = std::fread(bytes.data() + have, 1, want, in);
        have += got;
        if (got < want) break;
        // Asking for as much again doubles the buffer: 4096, 8192, then 16384 bytes.
        want = have;
    }
    bytes.resize(have);
    std::fclose(in);
    return bytes;
}

DataFileContents ReadDataFileContents(const std::filesystem::path& hostPath, int32_t recordLength) {
    DataFileContents file;
    std::error_code error;
    file.exists = std::filesystem::is_regular_file(hostPath, error);
    if (!file.exists) return file;
    std::vector<uint8_t> bytes = ReadFileBytes(hostPath);
    file.byteLength = static_cast<int64_t>(bytes.size());
    file.hasStatus = bytes.size() >= 20;
    if (!file.hasStatus) return file;
    file.firstFree = GetI32(&bytes[0]);
    file.freeCount = GetI32(&bytes[4]);
    file.storedRoot = GetI32(&bytes[8]);
    file.storedSlotCount = GetI32(&bytes[12]);
    file.storedRecordLength = GetI32(&bytes[16]);
    // A positive argument overrides the stored length, so a file with a damaged length field can
    // still be cut into slots.
    file.recordLength = recordLength > 0 ? recordLength : file.storedRecordLength;
    // Below 20 bytes a record could not hold the status fields, and a length of 0 would keep the
    // loop below from advancing.
    if (file.recordLength < 20) return file;
    size_t r = static_cast<size_t>(file.recordLength);
    // Only whole records become slots: 150 bytes at length 64 give slots 0 and 1.
    for (size_t at = 0; at + r <= bytes.size(); at += r)
        file.slots.emplace_back(bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + r));
    return file;
}

int32_t DataFileContents::Mark(int32_t n) const {
    return GetI32(slots.at(static_cast<size_t>(n)).data());
}

SlotKind DataFileContents::Kind(int32_t n) const {
    int32_t mark = Mark(n);
    if (mark == 0) return SlotKind::Live;
    if (mark == -2) return SlotKind::Memo;
    // A deleted slot's mark is its chain link, so every value other than 0 and -2 counts as
    // deleted.
    return SlotKind::Deleted;
}

std::string DataFileContents::Body(int32_t n) const {
    const std::vector<uint8_t>& slot = slots.at(static_cast<size_t>(n));
    // Trailing zeros are dropped as fill, but the four mark bytes are never reached, so an
    // all-zero body gives an empty string.
    size_t end = slot.size();
    while (end > 4 && slot[end - 1] == 0) --end;
    return std::string(slot.begin() + 4, slot.begin() + static_cast<long>(end));
}

int32_t DataFileContents::MemoLink(int32_t n) const {
    const std::vector<uint8_t>& slot = slots.at(static_cast<size_t>(n));
    return GetI32(slot.data() + slot.size() - 4);
}

DeletedChain ReadDeletedChain(const DataFileContents& file) {
    DeletedChain chain;
    std::set<int32_t> seen;
    for (int32_t slot = file.firstFree; slot != -1; slot = file.Mark(slot)) {
        // The range is checked before the loop reads the slot's mark, and the set stops cycles: 5,
        // 2, 5 ends with 5 and 2 listed and sound false.
        if (slot < 1 || slot >= file.SlotCount() || !seen.insert(slot).second) {
            chain.sound = false;
            return chain;
        }
        chain.slots.push_back(slot);
    }
    // A chain that ends properly must also match the stored count; an empty one is sound when that
    // count is 0.
    chain.sound = static_cast<int32_t>(chain.slots.size()) == file.freeCount;
    return chain;
}
