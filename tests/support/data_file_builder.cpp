// Data files built from the file format.
#include "support/data_file_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/byte_order.h"

namespace {

// Slots are gathered in memory, and Bytes turns them into a file image with a status record in
// front. The Add methods share this helper, which cuts or zero-fills a slot to the record length
// and returns the new count as its 1-based number. Chain links and status fields are written only
// into the image, so both can still be changed before Bytes or WriteTo is called.
int32_t AddSlot(DataFileBuilder& b, std::vector<uint8_t> slot) {
    slot.resize(static_cast<size_t>(b.recordLength), 0);
    b.slots.push_back(std::move(slot));
    return static_cast<int32_t>(b.slots.size());
}

std::vector<uint8_t> MarkedSlot(int32_t mark, std::string_view text) {
    std::vector<uint8_t> slot(4 + text.size());
    PutI32(slot.data(), mark);
    std::copy(text.begin(), text.end(), slot.begin() + 4);
    return slot;
}

}  // namespace

int32_t DataFileBuilder::AddLive(std::string_view body) {
    return AddSlot(*this, MarkedSlot(0, body));
}

int32_t DataFileBuilder::AddMemo(std::string_view text, int32_t next) {
    int32_t n = AddSlot(*this, MarkedSlot(-2, text));
    // Written once the slot has its full length, so the link replaces any text reaching that far:
    // with 64-byte records, text keeps bytes 4 to 59 and the link takes 60 to 63.
    PutI32(Slot(n).data() + recordLength - 4, next);
    return n;
}

int32_t DataFileBuilder::AddRaw(const std::vector<uint8_t>& bytes) {
    return AddSlot(*this, bytes);
}

int32_t DataFileBuilder::AddDeleted() {
    int32_t n = AddSlot(*this, {});
    chain.insert(chain.begin(), n);
    return n;
}

std::vector<uint8_t> DataFileBuilder::Bytes() const {
    size_t r = static_cast<size_t>(recordLength);
    // Record 0 is the status record, so three slots of 64 bytes make 256 bytes before the tail.
    std::vector<uint8_t> file(r * (slots.size() + 1), 0);
    uint8_t* status = file.data();
    PutI32(status + 0, firstFree.value_or(chain.empty() ? -1 : chain.front()));
    PutI32(status + 4, freeCount.value_or(static_cast<int32_t>(chain.size())));
    PutI32(status + 8, storedRoot);
    PutI32(status + 12, storedSlotCount);
    PutI32(status + 16, storedRecordLength.value_or(recordLength));
    for (size_t i = 0; i < slots.size(); ++i)
        std::copy(slots[i].begin(), slots[i].end(), file.begin() + static_cast<long>(r * (i + 1)));
    for (size_t i = 0; i < chain.size(); ++i) {
        int32_t slot = chain[i];
        if (slot < 1 || static_cast<size_t>(slot) > slots.size())
            throw std::out_of_range("deleted-slot chain names a slot the builder does not hold");
        // For the chain 5, 2 the status record names 5, slot 5 holds 2 and slot 2 holds -1, which
        // ends it.
        int32_t next = i + 1 < chain.size() ? chain[i + 1] : -1;
        PutI32(file.data() + r * static_cast<size_t>(slot), next);
    }
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

void DataFileBuilder::WriteTo(const std::filesystem::path& hostPath) const {
    WriteFileBytes(hostPath, Bytes());
}

void WriteFileBytes(const std::filesystem::path& hostPath, const std::vector<uint8_t>& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + hostPath.string());
}
