// The status record and the deleted-slot chain: steps shared by data files and index files.
#include <cstring>

#include "engine/data_file.h"
#include "platform/byte_order.h"

namespace {

void PutStatusFields(const DataFile& file, uint8_t* record) {
    PutI32(record + StatusFirstFreeOffset, file.FirstFree);
    PutI32(record + StatusFreeCountOffset, file.FreeCount);
    PutI32(record + StatusStoredRootOffset, file.StoredRoot);
    PutI32(record + StatusStoredSlotCountOffset, file.StoredSlotCount);
    PutI32(record + StatusRecordLengthOffset, file.RecordLength);
}

}  // namespace

uint16_t ClampRecordLength(uint16_t length) {
    if (length > MaxRecordLength) return MaxRecordLength;
    if (length < MinRecordLength) return MinRecordLength;
    return length;
}

void WriteNewStatus(DataFile& file) {
    if (EngineErrorLatched) return;
    std::memset(EngineWorkBuffer, 0, WorkBufferSize);
    file.FirstFree = -1;
    file.RecordLength = file.file.recordLength;
    PutStatusFields(file, EngineWorkBuffer);
    WriteSlot(file.file, 0, EngineWorkBuffer);
    // A new file holds its status record on disk at once, buffered or not: a program that dies
    // before the first commit leaves a file that opens, never an empty one.
    if (!EngineErrorLatched) EngineStatus = FlushBuffers(file.file);
    NoteFailure(file.file, 0);
    file.SlotCount = 1;
    EngineOk = true;
}

void LoadStatus(DataFile& file) {
    if (EngineErrorLatched) return;
    ReadSlot(file.file, 0, EngineWorkBuffer);
    if (EngineErrorLatched) return;
    file.FirstFree = GetI32(EngineWorkBuffer + StatusFirstFreeOffset);
    file.FreeCount = GetI32(EngineWorkBuffer + StatusFreeCountOffset);
    file.StoredRoot = GetI32(EngineWorkBuffer + StatusStoredRootOffset);
    file.StoredSlotCount = GetI32(EngineWorkBuffer + StatusStoredSlotCountOffset);
    file.RecordLength = GetI32(EngineWorkBuffer + StatusRecordLengthOffset);
    int32_t slots = RecordFileLength(file.file);
    NoteFailure(file.file, 0);
    file.SlotCount = slots;
}

void StoreStatus(DataFile& file) {
    if (EngineErrorLatched) return;
    std::memset(EngineWorkBuffer, 0, WorkBufferSize);
    file.StoredSlotCount = file.SlotCount;
    file.RecordLength = file.file.recordLength;
    PutStatusFields(file, EngineWorkBuffer);
    WriteSlot(file.file, 0, EngineWorkBuffer);
}

bool BeginDataOp(DataFile& file) {
    if (SharedAccess) LoadStatus(file);
    return !EngineErrorLatched;
}

void AllocateSlot(DataFile& file, RecordNumber& n) {
    if (EngineErrorLatched) return;
    if (file.FirstFree == -1) {
        n = file.SlotCount;
        ++file.SlotCount;
        return;
    }
    n = file.FirstFree;
    ReadSlot(file.file, n, EngineWorkBuffer);
    if (EngineErrorLatched) return;
    file.FirstFree = GetI32(EngineWorkBuffer);
    --file.FreeCount;
}

// The slot keeps only its link: the rest of it is written as zeros.
void ReleaseSlot(DataFile& file, RecordNumber n) {
    if (EngineErrorLatched) return;
    std::memset(EngineWorkBuffer, 0, file.file.recordLength);
    PutI32(EngineWorkBuffer, file.FirstFree);
    WriteSlot(file.file, n, EngineWorkBuffer);
    if (EngineErrorLatched) return;
    file.FirstFree = n;
    ++file.FreeCount;
    if (SharedAccess) StoreStatus(file);
}
