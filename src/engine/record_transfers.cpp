// Record files on the host: create, open and close, and positioned transfers of whole records,
// one host call per record, or through the file's buffers (record_buffers.cpp).
#include <cstdint>

#include "engine/record_file.h"
#include "platform/byte_order.h"

namespace {

// Keeps the path for the log (cut to an engine path) and refuses a longer one, as the platform
// refuses a path beyond its capacity: never cut into the name of another file.
int16_t TakePath(RecordFile& file, const ShortStr<255>& path) {
    file.handle = NoHandle;
    file.path = path;
    file.position = 0;
    return path.Length() > EnginePathCapacity ? int16_t{DosPathNotFound} : int16_t{DosOk};
}

// The positioning step: the file must have a path and be open. No host call is made; the
// transfer that follows moves the records at `record`.
int16_t PositionAt(RecordFile& file, int64_t record) {
    if (file.path.Empty()) return CodeFileNotAssigned;
    if (file.handle == NoHandle) return CodeFileNotOpen;
    file.position = record;
    return 0;
}

// Reads `count` records at the current position; fewer than that is a read error. In shared
// access a region locked by another process is refused as DOS refuses it.
int16_t ReadRecords(RecordFile& file, uint8_t* buffer, int64_t count) {
    int64_t bytes = count * file.recordLength;
    int64_t offset = file.position * file.recordLength;
    if (offset < 0 || bytes < 0 || bytes > UINT32_MAX) return CodeDiskRead;
    if (SharedAccess && DosRegionLockedByOther(file.handle, offset, bytes)) return CodeDiskRead;
    if (file.buffers != nullptr && count == 1) {
        int16_t result = BufferedRead(file, buffer);
        if (result == 0) ++file.position;
        return result;
    }
    uint32_t transferred = 0;
    int16_t result =
        DosReadAt(file.handle, offset, buffer, static_cast<uint32_t>(bytes), transferred);
    if (result != 0) return result;
    if (transferred < bytes) return CodeDiskRead;
    file.position += count;
    return 0;
}

// Writes `count` records at the current position; fewer than that (disk full, file too large)
// is a write error.
int16_t WriteRecords(RecordFile& file, const uint8_t* buffer, int64_t count) {
    int64_t bytes = count * file.recordLength;
    int64_t offset = file.position * file.recordLength;
    if (offset < 0 || bytes < 0 || bytes > UINT32_MAX) return CodeDiskWrite;
    if (file.buffers != nullptr && count == 1) {
        int16_t result = BufferedWrite(file, buffer);
        if (result == 0) ++file.position;
        return result;
    }
    uint32_t transferred = 0;
    int16_t result =
        DosWriteAt(file.handle, offset, buffer, static_cast<uint32_t>(bytes), transferred);
    if (result == DosWriteFault) return CodeDiskWrite;
    if (result != 0) return result;
    if (transferred < bytes) return CodeDiskWrite;
    file.position += count;
    return 0;
}

}  // namespace

int16_t CreateRecordFile(RecordFile& file, const ShortStr<255>& path, uint16_t recordLength) {
    file.recordLength = recordLength;
    int16_t result = TakePath(file, path);
    if (result == 0) result = DosCreate(file.path.Str().c_str(), file.handle);
    if (result != 0) file.handle = NoHandle;
    AttachBuffers(file);
    return result;
}

int16_t OpenRecordFile(RecordFile& file, const ShortStr<255>& path, uint16_t recordLength) {
    file.recordLength = recordLength;
    int16_t result = TakePath(file, path);
    if (result == 0) result = DosOpen(file.path.Str().c_str(), DosAccess::ReadWrite, file.handle);
    if (result != 0) file.handle = NoHandle;
    AttachBuffers(file);
    return result;
}

// A failure to write what the buffers hold leaves the file open, as every halt leaves its files.
int16_t CloseRecordFile(RecordFile& file) {
    if (file.handle == NoHandle) return file.path.Empty() ? CodeFileNotAssigned : CodeFileNotOpen;
    if (int16_t flushed = FlushBuffers(file)) return flushed;
    DetachBuffers(file);
    int16_t result = DosClose(file.handle);
    file.handle = NoHandle;
    return result;
}

int32_t RecordFileLength(RecordFile& file) {
    if (file.handle == NoHandle) {
        EngineStatus = file.path.Empty() ? CodeFileNotAssigned : CodeFileNotOpen;
        return 0;
    }
    if (file.buffers != nullptr) return BufferedLength(file);
    int16_t error = 0;
    int64_t bytes = DosFileSize(file.handle, error);
    if (bytes < 0) {
        EngineStatus = error != 0 ? error : int16_t{CodeDiskRead};
        return 0;
    }
    int64_t records = file.recordLength > 0 ? bytes / file.recordLength : 0;
    return records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
}

void ReadSlot(RecordFile& file, RecordNumber n, uint8_t* buffer) {
    if (EngineErrorLatched) return;
    EngineStatus = PositionAt(file, n);
    if (EngineStatus != 0) EngineStatus = PositionAt(file, n);
    if (SharedAccess && EngineStatus == 162) EngineStatus = CodeDiskRead;
    NoteFailure(file, n);
    if (EngineErrorLatched) return;
    EngineStatus = ReadRecords(file, buffer, 1);
    NoteFailure(file, n);
}

void WriteSlot(RecordFile& file, RecordNumber n, const uint8_t* buffer) {
    if (EngineErrorLatched) return;
    EngineStatus = PositionAt(file, n);
    NoteFailure(file, n);
    if (EngineErrorLatched) return;
    EngineStatus = WriteRecords(file, buffer, 1);
    NoteFailure(file, n);
}

// The file is taken up in units of one byte, as DOS would reopen it with a record length of 1,
// to read the record past its locked first four bytes; the host handle stays as it is.
void ReadSlotAroundLock(RecordFile& file, RecordNumber n, uint8_t* buffer, int32_t length) {
    if (EngineErrorLatched) return;
    PutI32(buffer, -100);
    uint16_t recordLength = file.recordLength;
    file.recordLength = 1;
    int64_t start = static_cast<int64_t>(n) * length + 4;
    EngineStatus = PositionAt(file, start);
    if (EngineStatus != 0) EngineStatus = PositionAt(file, start);
    NoteFailure(file, n);
    if (!EngineErrorLatched) {
        EngineStatus = ReadRecords(file, buffer + 4, length - 4);
        NoteFailure(file, n);
    }
    file.recordLength = recordLength;
    file.position = 0;
    RecordWasLocked = true;
}

// On the host the file's buffers reach the disk through a commit of the handle itself; a
// duplicate closed again would not force anything to disk.
void CommitHandle(RecordFile& file) {
    if (EngineErrorLatched) return;
    if (file.handle == NoHandle) {
        EngineStatus = file.path.Empty() ? CodeFileNotAssigned : CodeFileNotOpen;
        return;
    }
    EngineStatus = FlushBuffers(file);
    if (EngineStatus == 0) EngineStatus = DosCommit(file.handle);
}
