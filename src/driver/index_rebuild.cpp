// The index rebuild: each copied record's keys are built from its fields and inserted with its
// new record number; the index files are closed once, at the end of the run.
#include "driver/rebuild.h"
#include "screen/key_reader.h"

KeyText BuildKey(int16_t n, int16_t j) {
    if (n < 1 || n > static_cast<int16_t>(FileSet.size())) return KeyText();
    return RecordKey(RecordBuffer, FileSet[n - 1], j);
}

namespace {

// Building a key upper-cases text with UpCaseText, which clears ExtendedKey; with the keys built
// on the workers the program's thread still clears it for each record, as before.
bool KeysClearExtendedKey = false;

}  // namespace

void StartKeyThreads(int16_t n) {
    const FileSetEntry& entry = FileSet[n - 1];
    IndexFile* files[IndexSlots] = {};
    KeysClearExtendedKey = false;
    for (int j = 0; j < IndexSlots; ++j) {
        if (entry.KeyLength[j] == 0) continue;
        files[j] = entry.index[j];
        for (const KeyPiece& piece : entry.recipes[j])
            if (piece.field >= 1 && piece.field <= entry.fieldTable.FieldCount())
                KeysClearExtendedKey = true;
    }
    // The workers read the layout while this thread runs the pass; neither changes it.
    const DataFileLayout* layout = &entry;
    const size_t length = RecordBuffer.size();
    StartKeyWorkers(files, IndexSlots, length, [layout, length](const uint8_t* record, int slot) {
        return RecordKeyOnAnyThread(record, length, *layout, slot + 1);
    });
}

void InsertRecordKeys(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    if (KeyWorkersRunning()) {
        // No insertion can be refused, so none needs the duplicate window.
        QueueRecord(NewRecordNumber, RecordBuffer.data());
        if (KeysClearExtendedKey) ExtendedKey = 0;
        return;
    }
    for (int16_t k = 1; k <= IndexSlots && !KeyDropped; ++k) {
        if (entry.KeyLength[k - 1] == 0) continue;
        KeyText key = BuildKey(n, k);
        InsertKey(*entry.index[k - 1], NewRecordNumber, key);
        if (!EngineOk) {
            ShowSlotCount();
            HandleDuplicate(n, k, key);
        }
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
