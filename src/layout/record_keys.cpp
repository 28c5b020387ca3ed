// Field values and keys as a record of the description gives them.
#include "layout/layout.h"
#include "screen/key_reader.h"

bool TableHasMemoFields(const FieldTable& table) {
    for (const FieldDescriptor& field : table.fields)
        if (field.type == 'M') return true;
    return false;
}

Text FieldText(const std::vector<uint8_t>& record, const FieldDescriptor& field) {
    Text value;
    if (field.size == 0 || field.offset + field.size > record.size()) return value;
    int length = record[field.offset];
    if (length > field.size - 1) length = field.size - 1;
    value.Assign(record.data() + field.offset + 1, static_cast<size_t>(length));
    return value;
}

KeyText RecordKey(const std::vector<uint8_t>& record, const DataFileLayout& layout, int j) {
    KeyText key;
    if (j < 1 || j > IndexSlots) return key;
    for (const KeyPiece& piece : layout.recipes[j - 1]) {
        if (piece.field < 1 || piece.field > layout.fieldTable.FieldCount()) continue;
        Text value = UpCaseText(FieldText(record, layout.fieldTable.fields[piece.field - 1]));
        key.Append(value.Copy(1, piece.length));
    }
    return key;
}
