// Writing the description as a layout file, in columns, with a short reminder of the format.
#include <algorithm>
#include <cstdio>

#include "layout/layout.h"

namespace {

// Builds the whole layout text in one string: a header, the requires-parent line, then a block for
// each data file with its record length, fields and indexes. Field lines and index recipes both
// take their names from FieldName, so a recipe refers to a field by the name its own line shows.
// Padded and RightAligned line up the columns and leave text that is too long uncut.
std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string RightAligned(long number, size_t width) {
    std::string text = std::to_string(number);
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Trimmed(const ShortStr<12>& name) {
    std::string text;
    // Blanks are dropped wherever they stand, not just at the ends: "AB C" gives "ABC".
    for (uint8_t c : name.View())
        if (c != ' ') text += static_cast<char>(c);
    return text;
}

// A field without a name (tables made in code) is written as FIELDn, n its number.
std::string FieldName(const FieldTable& table, size_t i) {
    std::string name = table.fields[i].name.Str();
    return name.empty() ? "FIELD" + std::to_string(i + 1) : name;
}

}  // namespace

std::string LayoutText(const GeneratedTables& tables) {
    std::string out =
        "# kvfix layout: the description of an application's data files (see kvfix(1)).\n"
        "# file NAME|*  record-length BYTES  field NAME TYPE \"PICTURE\" OFFSET SIZE\n"
        "# index KEYLENGTH yes|no FIELD:N...  (yes: equal keys accepted; .K1 to .K4 in order)\n"
        "requires-parent ";
    out += tables.RequiresParent ? "yes\n" : "no\n";
    for (const DataFileLayout& layout : tables.fileSet) {
        const FieldTable& table = layout.fieldTable;
        std::string name = Trimmed(layout.dataName);
        out += "\nfile " + (name.empty() ? std::string("*") : name) + "\n";
        out += "record-length " + std::to_string(table.recordLength) + "\n";
        // The starting widths leave room for the headings. A picture counts two more for its
        // quotes, so one of 10 characters needs 12.
        size_t nameWidth = 4, pictureWidth = 9;
        for (size_t i = 0; i < table.fields.size(); ++i) {
            nameWidth = std::max(nameWidth, FieldName(table, i).size());
            pictureWidth = std::max(pictureWidth, table.fields[i].picture.View().size() + 2);
        }
        if (!table.fields.empty())
            out += "#     " + Padded("name", nameWidth) + " type " +
                   Padded("picture", pictureWidth) + " offset size\n";
        for (size_t i = 0; i < table.fields.size(); ++i) {
            const FieldDescriptor& field = table.fields[i];
            std::string picture = "\"";
            picture += field.picture.Str();
            picture += '"';
            out += "field ";
            out += Padded(FieldName(table, i), nameWidth);
            out += ' ';
            out += field.type;
            // One type character and these four blanks take the same room as the heading's "type"
            // and the blank after it.
            out += "    ";
            out += Padded(picture, pictureWidth);
            out += ' ';
            out += RightAligned(field.offset, 6);
            out += ' ';
            out += RightAligned(field.size, 4);
            out += '\n';
        }
        // An absent index before a present one keeps its place as "index none".
        int present = 0;
        // present ends as the position of the last index in use, not as a count: key lengths 8, 0,
        // 5 followed by zeros give 3.
        for (int j = 0; j < IndexSlots; ++j)
            if (layout.KeyLength[static_cast<size_t>(j)] != 0) present = j + 1;
        if (present > 0) out += "#     key equal recipe\n";
        for (int j = 0; j < present; ++j) {
            // The line has to be written, since index lines stand for their slots by order and a
            // gap left out would move the later indexes down.
            if (layout.KeyLength[static_cast<size_t>(j)] == 0) {
                out += "index none\n";
                continue;
            }
            out += "index ";
            out += RightAligned(layout.KeyLength[static_cast<size_t>(j)], 3);
            out += layout.IndexFlag[static_cast<size_t>(j)] != 0 ? " yes  " : " no   ";
            for (const KeyPiece& piece : layout.recipes[static_cast<size_t>(j)]) {
                // Piece numbers count from 1. One outside the table is skipped, as
                // RecordKeyOnAnyThread does when it builds the key.
                if (piece.field < 1 || piece.field > table.FieldCount()) continue;
                out += ' ';
                out += FieldName(table, piece.field - 1u);
                out += ':';
                out += std::to_string(piece.length);
            }
            out += "\n";
        }
    }
    return out;
}
