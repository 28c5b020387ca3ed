// Field values and keys as a record of the description gives them.
#include <algorithm>

#include "layout/layout.h"
#include "screen/key_reader.h"

namespace {

// Finds the description that fits a data file, and takes field texts and index keys out of raw
// record bytes. A field is a length byte followed by its text, so its size is one more than the
// longest text it can hold. RecordKey clears the shared ExtendedKey and leaves the building to
// RecordKeyOnAnyThread, which does not set that variable itself.
Text RemoveBlanks(const Text& text) {
    Text result;
    for (int i = 1; i <= text.Length(); ++i)
        if (text.At(i) != ' ') result.Append(text.At(i));
    return result;
}

}  // namespace

const DataFileLayout* LayoutForDataFile(const GeneratedTables& tables, const Text& name) {
    const Text wanted = UpCaseText(name);
    const DataFileLayout* unnamed = nullptr;
    for (const DataFileLayout& layout : tables.fileSet) {
        Text own = RemoveBlanks(layout.dataName);
        if (own.Empty()) {
            // The first unnamed entry is kept but not returned yet, so a named match later in the
            // list still goes before it.
            if (unnamed == nullptr) unnamed = &layout;
        } else if (UpCaseText(own) == wanted) {
            return &layout;
        }
    }
    return unnamed;
}

bool TableHasMemoFields(const FieldTable& table) {
    for (const FieldDescriptor& field : table.fields)
        if (field.type == 'M') return true;
    return false;
}

Text FieldText(const std::vector<uint8_t>& record, const FieldDescriptor& field) {
    Text value;
    // A field of size 0 lacks even the length byte, and one that reaches past the record's end
    // gives an empty text.
    if (field.size == 0 || field.offset + field.size > record.size()) return value;
    int length = record[field.offset];
    // In a field of size 11, a stored length of 200 is cut to 10.
    if (length > field.size - 1) length = field.size - 1;
    value.Assign(record.data() + field.offset + 1, static_cast<size_t>(length));
    return value;
}

KeyText RecordKeyOnAnyThread(const uint8_t* record, size_t size, const DataFileLayout& layout,
                             int j) {
    KeyText key;
    if (j < 1 || j > IndexSlots) return key;
    for (const KeyPiece& piece : layout.recipes[j - 1]) {
        if (piece.field < 1 || piece.field > layout.fieldTable.FieldCount()) continue;
        // The field's text (as FieldText gives it) cut to the piece's length, upper-cased.
        const FieldDescriptor& field = layout.fieldTable.fields[piece.field - 1];
        if (field.size == 0 || field.offset + field.size > size) continue;
        // The smallest limit wins: stored length 12, field size 21 and piece length 8 give 8
        // bytes. Shorter text is not padded, and 255 keeps the piece within upper.
        const size_t length = std::min<size_t>(
            {record[field.offset], static_cast<size_t>(field.size - 1), piece.length, size_t{255}});
        uint8_t upper[256];
        UpCaseBytes(record + field.offset + 1, length, upper);
        key.Append(upper, length);
    }
    return key;
}

KeyText RecordKey(const std::vector<uint8_t>& record, const DataFileLayout& layout, int j) {
    // Upper-cased as UpCaseText does, which clears ExtendedKey for each piece it takes.
    if (j >= 1 && j <= IndexSlots) {
        for (const KeyPiece& piece : layout.recipes[j - 1])
            if (piece.field >= 1 && piece.field <= layout.fieldTable.FieldCount()) ExtendedKey = 0;
    }
    return RecordKeyOnAnyThread(record.data(), record.size(), layout, j);
}
