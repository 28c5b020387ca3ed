// The public operations on data files, each an inner operation in the data-file attempt loop.
#include "engine/data_file.h"

namespace {

// The inner operations' own range check; the public wrappers have clamped the length already.
void CheckRecordLength(const DataFile& file, uint16_t length) {
    if (length > MaxRecordLength)
        EngineStatus = CodeRecordTooLarge;
    else if (length < MinRecordLength)
        EngineStatus = CodeRecordTooSmall;
    NoteFailure(file.file, 0);
}

}  // namespace

void CreateDataFile(DataFile& file, const ShortStr<255>& path, uint16_t recordLength) {
    uint16_t length = ClampRecordLength(recordLength);
    RunDataAttempts([&] {
        EngineStatus = 0;
        file = DataFile{};
        if (CreateRecordFile(file.file, path, length) != 0) {
            EngineOk = false;
            return;
        }
        EngineOk = true;
        CheckRecordLength(file, length);
        WriteNewStatus(file);
    });
}

void OpenDataFile(DataFile& file, const ShortStr<255>& path, uint16_t recordLength) {
    uint16_t length = ClampRecordLength(recordLength);
    RunDataAttempts([&] {
        file = DataFile{};
        EngineStatus = OpenRecordFile(file.file, path, length);
        EngineOk = EngineStatus == 0;
        if (!EngineOk) return;
        CheckRecordLength(file, length);
        LoadStatus(file);
        if (EngineErrorLatched || file.RecordLength == length) return;
        if (AdoptRecordLength) {
            file.RecordLength = length;
        } else {
            EngineStatus = CodeRecordSizeDiffers;
            NoteFailure(file.file, 0);
        }
    });
}

void CloseDataFile(DataFile& file) {
    RunDataAttempts([&] {
        BeginDataOp(file);
        StoreStatus(file);
        if (EngineErrorLatched) return;
        EngineStatus = CloseRecordFile(file.file);
        NoteFailure(file.file, 0);
    });
}

void CommitDataFile(DataFile& file) {
    RunDataAttempts([&] {
        BeginDataOp(file);
        StoreStatus(file);
        CommitHandle(file.file);
        NoteFailure(file.file, 0);
    });
}

void SettleDataFile(DataFile& file) {
    RunDataAttempts([&] {
        if (EngineErrorLatched) return;
        EngineStatus = FlushBuffers(file.file);
        NoteFailure(file.file, 0);
        if (!EngineErrorLatched) DosWaitWriteBack(file.file.handle);
    });
}

// Without shared access an append changes SlotCount only in memory; record 0 on disk is brought
// up to date by the next close or commit.
void AddRecord(DataFile& file, RecordNumber& n, const uint8_t* record) {
    n = 0;
    RunDataAttempts([&] {
        BeginDataOp(file);
        AllocateSlot(file, n);
        WriteSlot(file.file, n, record);
        if (SharedAccess) StoreStatus(file);
    });
    if (CommitDataAfterUpdate) CommitDataFile(file);
}

void DeleteRecord(DataFile& file, RecordNumber n) {
    RunDataAttempts([&] {
        if (n == 0) {
            EngineStatus = CodeStatusRecordAltered;
            NoteFailure(file.file, 0);
            return;
        }
        BeginDataOp(file);
        ReleaseSlot(file, n);
    });
    if (CommitDataAfterUpdate) CommitDataFile(file);
}

// No status reload and no test of n: record 0 can be read, and a slot at or past the end fails.
// The read around a lock takes the record in the file's own length R, the caller's buffer size:
// the status field can hold another length (adopted at open, reloaded in shared access).
void ReadRecord(DataFile& file, RecordNumber n, uint8_t* record) {
    RunDataAttempts([&] {
        ReadSlot(file.file, n, record);
        if (SharedAccess && EngineErrorLatched && EngineStatus == CodeDiskRead) {
            ClearEngineError();
            ReadSlotAroundLock(file.file, n, record, file.file.recordLength);
        } else {
            RecordWasLocked = false;
        }
    });
}

void WriteRecord(DataFile& file, RecordNumber n, const uint8_t* record) {
    RunDataAttempts([&] {
        if (n == 0) {
            EngineStatus = CodeStatusRecordAltered;
            NoteFailure(file.file, 0);
            return;
        }
        WriteSlot(file.file, n, record);
    });
    if (CommitDataAfterUpdate) CommitDataFile(file);
}

int32_t RecordSlotCount(DataFile& file) {
    int32_t count = 0;
    RunDataAttempts([&] { count = BeginDataOp(file) ? file.SlotCount : 0; });
    return count;
}
