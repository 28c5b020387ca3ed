// The index rebuild: each copied record's keys are built from its fields and inserted with its
// new record number; the index files are closed once, at the end of the run.
#include "driver/rebuild.h"
#include "screen/key_reader.h"

Text FieldText(const std::vector<uint8_t>& record, const FieldDescriptor& field) {
    Text value;
    if (field.size == 0 || field.offset + field.size > record.size()) return value;
    int length = record[field.offset];
    if (length > field.size - 1) length = field.size - 1;
    value.Assign(record.data() + field.offset + 1, static_cast<size_t>(length));
    return value;
}

KeyText BuildKey(int16_t n, int16_t j) {
    KeyText key;
    if (n < 1 || n > static_cast<int16_t>(FileSet.size()) || j < 1 || j > IndexSlots) return key;
    const FileSetEntry& entry = FileSet[n - 1];
    for (const KeyPiece& piece : entry.recipes[j - 1]) {
        if (piece.field < 1 || piece.field > entry.fieldTable.FieldCount()) continue;
        Text value = UpCaseText(FieldText(RecordBuffer, entry.fieldTable.fields[piece.field - 1]));
        key.Append(value.Copy(1, piece.length));
    }
    return key;
}

void InsertRecordKeys(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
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
