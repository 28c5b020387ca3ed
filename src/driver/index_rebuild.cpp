// The index rebuild: each copied record's keys are built from its fields and inserted with its
// new record number; the index files are closed once, at the end of the run.
#include "driver/rebuild.h"
#include "screen/key_reader.h"

KeyText BuildKey(int16_t n, int16_t j) {
    if (n < 1 || n > static_cast<int16_t>(FileSet.size())) return KeyText();
    return RecordKey(RecordBuffer, FileSet[n - 1], j);
}

void StartKeyThreads(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    IndexFile* files[IndexSlots] = {};
    for (int j = 0; j < IndexSlots; ++j)
        if (entry.KeyLength[j] != 0) files[j] = entry.index[j];
    StartKeyWorkers(files, IndexSlots);
}

void InsertRecordKeys(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    if (KeyWorkersRunning()) {
        // No insertion can be refused, so none needs the duplicate window.
        for (int16_t k = 1; k <= IndexSlots; ++k)
            if (entry.KeyLength[k - 1] != 0) QueueKey(k - 1, NewRecordNumber, BuildKey(n, k));
        return;
    }
    for (int16_t k = 1; k <= IndexSlots && !KeyDropped; ++k) {
        if (entry.KeyLength[k - 1] == 0) continue;
        KeyText key = BuildKey(n, k);
        InsertKey(*entry.index[k - 1], NewRecordNumber, key);
        if (!EngineOk) HandleDuplicate(n, k, key);
    }
}

void CloseIndexFiles() {
    for (FileSetEntry& entry : FileSet) {
        if (!entry.FileActive) continue;
        for (int j = 0; j < IndexSlots; ++j) {
            if (entry.KeyLength[j] == 0 || entry.index[j] == nullptr) continue;
            CloseIndexFile(*entry.index[j]);
            delete entry.index[j];
            entry.index[j] = nullptr;
        }
    }
}
