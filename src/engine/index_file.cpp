// The operations on a whole index file: create, close and commit.
#include "engine/index_file.h"

namespace {

// The inner operations' own check; the public wrapper has cut the key length already.
void CheckKeyLength(const IndexFile& file, int keyLength) {
    if (keyLength > MaxKeyLength) EngineStatus = CodeKeyTooLong;
    NoteFailure(file.data.file, 0);
}

// Forgets the pages a control block still holds in the cache, changed or not: they belong to
// the file it named before it is cleared for a new one, and must not be written into that one.
void ForgetPages(const IndexFile& file) {
    if (PageCache == nullptr) return;
    for (CacheEntry& entry : PageCache->Entries) {
        if (entry.Owner != &file) continue;
        entry.Owner = nullptr;
        entry.Changed = false;
    }
}

}  // namespace

void CreateIndexFile(IndexFile& file, const ShortStr<255>& path, uint8_t keyLength,
                     bool allowDuplicates) {
    const int length = keyLength > MaxKeyLength ? MaxKeyLength : keyLength;
    RunDataAttempts([&] {
        ForgetPages(file);
        file = IndexFile{};
        EngineStatus = CreateRecordFile(file.data.file, path, PageSize(length));
        KeepRecordsInMemory(file.data.file);
        CheckKeyLength(file, length);
        WriteNewStatus(file.data);
        file.AllowDuplicates = allowDuplicates;
        file.KeyLength = static_cast<uint8_t>(length);
    });
}

void CloseIndexFile(IndexFile& file) {
    RunDataAttempts([&] {
        BeginIndexOp(file);
        WriteBackPages(file);
        BeginDataOp(file.data);
        StoreStatus(file.data);
        if (EngineErrorLatched) return;
        EngineStatus = CloseRecordFile(file.data.file);
        NoteFailure(file.data.file, 0);
    });
}

void CommitIndexFile(IndexFile& file) {
    RunDataAttempts([&] {
        BeginIndexOp(file);
        WriteBackPages(file);
        BeginDataOp(file.data);
        StoreStatus(file.data);
        CommitHandle(file.data.file);
        NoteFailure(file.data.file, 0);
    });
}
