// Reading a layout file: each line into its statement, then each data file checked as a whole
// (fields inside the record and apart, recipes naming text fields) once its block has ended.
#include <cctype>
#include <map>
#include <optional>

#include "engine/data_file.h"
#include "layout/layout.h"
#include "platform/dos_paths.h"

namespace {

// A quoted word keeps blanks and "#" inside it, so the reader needs the flag to tell a picture
// from a plain word with the same text. An empty picture is still a word, with empty text and the
// flag set.
struct Word {
    std::string text;
    bool quoted = false;
};

// The words of one line, the comment left out; false with `error` for a picture whose closing
// quote is missing.
bool SplitLine(const std::string& line, std::vector<Word>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return counts as a blank, so a file with CRLF line ends reads the same as one
        // with bare line feeds.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // The next quote closes the picture, with no escape, so a picture cannot contain a
            // quote character.
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                error = "the picture's closing quote (\") is missing";
                return false;
            }
            words.push_back({line.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else {
            // A plain word also ends at "#" or a quote, so blanks are optional there: C"U9X"4
            // gives the three words C, U9X and 4.
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#' && line[i] != '"')
                ++i;
            words.push_back({line.substr(start, i - start), false});
        }
    }
    return true;
}

// A word as an error shows it: control and non-ASCII bytes as "?", long words cut.
std::string Shown(const std::string& word) {
    // The text goes into a one-line message, so bytes outside 0x20 to 0x7E are replaced and at
    // most 40 characters are kept before the dots.
    std::string out;
    for (unsigned char c : word.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    return word.size() > 40 ? out + "..." : out;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads plain decimal digits only, so a sign or a blank is refused. On false, value may already
// hold an out-of-range number, so callers use it only after true.
bool ReadNumber(const std::string& text, long low, long high, long& value) {
    // Nine digits is at most 999999999, which fits even a 32-bit long, so stol below cannot throw.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stol(text);
    return value >= low && value <= high;
}

// The limit of 20 is the capacity of FieldDescriptor::name; a longer name would not fit there.
bool IsName(const std::string& text) {
    if (text.empty() || text.size() > 20 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// The field is kept by name, not number, because an index line may come before the field line it
// refers to. FinishFile turns the name into a number once the block is complete.
struct PendingPiece {
    std::string field;
    uint8_t length = 0;
};

// An index given as none has no pieces but still takes its place in the list, which keeps the
// numbers of later indexes right.
struct PendingIndex {
    int line = 0;
    std::vector<PendingPiece> pieces;
};

// A data file while its block is read: the lines of its statements, for the checks at its end.
struct PendingFile {
    // The line of the file statement, blamed when the block ends without a record length.
    int line = 0;
    std::string name;  // "" for "*"
    // Zero means no record-length line has been seen; lines count from 1, so zero cannot be a real
    // one.
    int recordLengthLine = 0;
    DataFileLayout layout;
    // Runs parallel to layout.fieldTable.fields: entry i is the line of field i. Both must grow
    // together, or errors would name the wrong line.
    std::vector<int> fieldLines;
    std::vector<PendingIndex> indexes;
};

// Reads one text, a statement at a time. A file line opens a block in file_, the lines after it
// fill that block, and the next file line or the end of the text has FinishFile check it and move
// it to tables_. Read does not clear the collected files or fileLines_, so each text needs a new
// reader.
class LayoutReader {
  public:
    explicit LayoutReader(const std::string& fileName) : fileName_(fileName) {}

    bool Read(const std::string& text, GeneratedTables& tables, std::string& error);

  private:
    // Stores the message and returns false, so a check can fail in a single return statement. Read
    // copies error_ out to its caller.
    bool Fail(int line, const std::string& reason) {
        error_ = fileName_ + ":" + std::to_string(line) + ": " + reason;
        return false;
    }
    bool Statement(int line, const std::vector<Word>& words);
    bool Field(int line, const std::vector<Word>& words);
    bool Index(int line, const std::vector<Word>& words);
    bool FinishFile();

    std::string fileName_, error_;
    GeneratedTables tables_;
    std::optional<int> requiresParentLine_;
    std::map<std::string, int> fileLines_;  // upper-cased data file name ("" for "*") to line
    std::optional<PendingFile> file_;
};

bool LayoutReader::Read(const std::string& text, GeneratedTables& tables, std::string& error) {
    tables_.RequiresParent = false;
    int line = 0;
    size_t start = 0;
    std::vector<Word> words;
    // A last line without a line feed is still read: end becomes the text size, and start then
    // moves past it and ends the loop.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line;
        std::string why;
        if (!SplitLine(text.substr(start, end - start), words, why)) {
            Fail(line, why);
            error = error_;
            return false;
        }
        start = end + 1;
        // Statement looks at words[0], so a blank or comment-only line must not reach it.
        if (!words.empty() && !Statement(line, words)) {
            error = error_;
            return false;
        }
    }
    // No file line follows the last block, so it is checked here. The error names the line of the
    // faulty statement, not the end of the text.
    if (!FinishFile()) {
        error = error_;
        return false;
    }
    if (tables_.fileSet.empty()) {
        error = fileName_ + ": the layout describes no data file (a \"file\" line starts one)";
        return false;
    }
    // The caller's tables are written only here, after every check has passed, so a refused layout
    // leaves them as they were.
    tables = tables_;
    return true;
}

bool LayoutReader::Statement(int line, const std::vector<Word>& words) {
    // A quoted first word becomes a lone quote, which matches no keyword and so ends in the
    // unknown statement error. Keywords are compared exactly, in lower case, unlike names.
    const std::string keyword = words[0].quoted ? "\"" : words[0].text;
    if (keyword == "requires-parent") {
        if (requiresParentLine_)
            return Fail(line, "requires-parent is given twice (first at line " +
                                  std::to_string(*requiresParentLine_) + ")");
        if (words.size() != 2 || (words[1].text != "yes" && words[1].text != "no"))
            return Fail(line, "requires-parent takes one word: yes or no");
        requiresParentLine_ = line;
        tables_.RequiresParent = words[1].text == "yes";
        return true;
    }
    if (keyword == "file") {
        // The previous block is closed before this line is examined, so its errors are reported
        // first and file_ is free for the new block.
        if (!FinishFile()) return false;
        if (words.size() != 2 || words[1].quoted)
            return Fail(line,
                        "file takes one word: the data file's name, or * for the file "
                        "the operator chooses");
        std::string name = Upper(words[1].text);
        if (name != "*") {
            // The size test comes first because size() - 4 would wrap round for a shorter name.
            // Both orders and orders.blf become ORDERS.BLF here.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".BLF") != 0) name += ".BLF";
            size_t point = name.find('.');
            // The name now ends in .BLF, so a point is always found, and its position is the
            // length of the base name: 6 for ORDERS.BLF.
            if (!IsDosName(name) || point > 8)
                return Fail(line, "'" + Shown(words[1].text) +
                                      "' is not a data file name (up to 8 characters, "
                                      "the extension .BLF)");
        } else {
            name.clear();
        }
        // On a duplicate, emplace keeps the first entry, so known->second is the earlier line. As
        // the name is already normalised, ORDERS and orders.blf collide; the empty key lets "*"
        // appear once.
        auto [known, added] = fileLines_.emplace(name, line);
        if (!added)
            return Fail(line, (name.empty() ? std::string("the data file named after the chosen "
                                                          "file")
                                            : "data file " + name) +
                                  " is described twice (first at line " +
                                  std::to_string(known->second) + ")");
        file_.emplace();
        file_->line = line;
        file_->name = name;
        DataFileLayout& layout = file_->layout;
        if (name.empty()) {
            // The same blanks as in ThisBuildTables; the blank data name is what marks the entry
            // as standing for the chosen file.
            layout.dataName = "        ";
            for (auto& indexName : layout.indexNames) indexName = "       ";
        } else {
            layout.dataName = name;
            std::string base = name.substr(0, name.size() - 4);
            // All four names are filled in, whether or not the block declares that many indexes; a
            // KeyLength of 0 is what marks an index as missing. A base of 8 characters gives 11,
            // within the 12 that indexNames holds.
            for (int j = 1; j <= IndexSlots; ++j)
                layout.indexNames[static_cast<size_t>(j - 1)] = base + ".K" + std::to_string(j);
        }
        return true;
    }
    if (keyword == "record-length" || keyword == "field" || keyword == "index") {
        if (!file_)
            return Fail(line, "a " + keyword +
                                  " line belongs to a data file: put a file line "
                                  "before it");
        if (keyword == "field") return Field(line, words);
        if (keyword == "index") return Index(line, words);
        if (file_->recordLengthLine != 0)
            return Fail(line,
                        "record-length is given twice for this data file (first at "
                        "line " +
                            std::to_string(file_->recordLengthLine) + ")");
        long length = 0;
        if (words.size() != 2 ||
            !ReadNumber(words[1].text, MinRecordLength, MaxRecordLength, length))
            return Fail(line, "record-length takes one number from " +
                                  std::to_string(MinRecordLength) + " to " +
                                  std::to_string(MaxRecordLength) + " (bytes)");
        file_->recordLengthLine = line;
        file_->layout.fieldTable.recordLength = static_cast<uint16_t>(length);
        return true;
    }
    return Fail(line, "unknown statement '" + Shown(words[0].text) +
                          "'; a line starts with requires-parent, file, record-length, field "
                          "or index");
}

// Checks what can be judged from the line alone. Whether the field fits the record and stays clear
// of the others waits for FinishFile, since record-length may come later in the block.
bool LayoutReader::Field(int line, const std::vector<Word>& words) {
    const char* form = "a field line is: field NAME TYPE \"PICTURE\" OFFSET SIZE";
    if (words.size() != 6 || words[1].quoted || words[2].quoted || words[4].quoted ||
        words[5].quoted)
        return Fail(line, form);
    if (!words[3].quoted) return Fail(line, std::string(form) + " (the picture in quotes)");
    const std::string& name = words[1].text;
    if (!IsName(name))
        return Fail(line, "'" + Shown(name) +
                              "' is not a field name (1 to 20 letters, digits, "
                              "\"_\" or \"-\", beginning with a letter)");
    std::vector<FieldDescriptor>& fields = file_->layout.fieldTable.fields;
    // Recipes find fields by name ignoring case, so Code and CODE would be ambiguous. The name is
    // stored as it was written.
    for (size_t i = 0; i < fields.size(); ++i)
        if (Upper(fields[i].name.Str()) == Upper(name))
            return Fail(line, "field " + name + " is given twice (first at line " +
                                  std::to_string(file_->fieldLines[i]) + ")");
    const std::string type = Upper(words[2].text);
    if (type != "C" && type != "N" && type != "M")
        return Fail(line, "a field's type is C (text), N (number) or M (memo), not '" +
                              Shown(words[2].text) + "'");
    const std::string& picture = words[3].text;
    if (picture.size() > 20) return Fail(line, "a picture has at most 20 characters");
    for (unsigned char c : picture)
        if (c < 0x20 || c >= 0x7F) return Fail(line, "a picture holds printable ASCII only");
    long offset = 0, size = 0;
    // This first range is wider than the one allowed, so that an offset of 0 to 3 gets its own
    // message about the slot mark below. An offset equal to MaxRecordLength also passes here, but
    // FinishFile refuses it as running past the record.
    if (!ReadNumber(words[4].text, 0, MaxRecordLength, offset))
        return Fail(
            line, "a field's offset is a number from 4 to " + std::to_string(MaxRecordLength - 1));
    if (!ReadNumber(words[5].text, 0, MaxRecordLength, size))
        return Fail(line, "a field's size is a number of bytes");
    if (type == "M" && size != 4)
        return Fail(line, "memo field " + name + " takes 4 bytes (the head of its chain), not " +
                              std::to_string(size));
    // One byte holds the text's length, so 256 bytes carry 255 characters, the most such a byte
    // can count.
    if (type != "M" && (size < 2 || size > 256))
        return Fail(line, "field " + name +
                              " takes 2 to 256 bytes (a length byte and up to 255 "
                              "characters), not " +
                              std::to_string(size));
    if (offset < 4)
        return Fail(line, "field " + name + " starts at byte " + std::to_string(offset) +
                              ", inside the slot mark (bytes 0 to 3)");
    FieldDescriptor field;
    field.type = type[0];
    field.picture = picture;
    field.offset = static_cast<uint16_t>(offset);
    field.size = static_cast<uint16_t>(size);
    field.name = name;
    fields.push_back(field);
    file_->fieldLines.push_back(line);
    return true;
}

// The slot is the number of index lines already seen in the block. Key length and flag go into the
// layout at once, while the recipe waits in indexes until the field names can be looked up.
bool LayoutReader::Index(int line, const std::vector<Word>& words) {
    if (file_->indexes.size() == IndexSlots)
        return Fail(line, "more than four indexes (.K1 to .K4) for this data file");
    if (words.size() == 2 && words[1].text == "none" && !words[1].quoted) {
        // KeyLength for this slot stays 0, which means the index does not exist. After "index
        // none" as the first index line, the next one describes .K2.
        file_->indexes.push_back({line, {}});
        return true;
    }
    if (words.size() < 3)
        return Fail(line, "an index line is: index KEYLENGTH yes|no FIELD:N... (the recipe)");
    long keyLength = 0;
    // The wide upper bound lets a length such as 50 through to the next test, which explains the
    // limit. Zero is refused because a stored 0 would mean no index.
    if (!ReadNumber(words[1].text, 0, 100000, keyLength) || keyLength == 0)
        return Fail(line,
                    "a key length is a number from 1 to 41, not '" + Shown(words[1].text) + "'");
    if (keyLength > MaxKeyLength)
        return Fail(line, "a key of " + std::to_string(keyLength) +
                              " characters is longer than the 41 an index holds");
    if (words[2].text != "yes" && words[2].text != "no")
        return Fail(line, "after the key length comes yes (equal keys accepted) or no, not '" +
                              Shown(words[2].text) + "'");
    if (words.size() == 3)
        return Fail(line, "the index has no key recipe: FIELD:N for each piece of its key");
    PendingIndex index;
    index.line = line;
    for (size_t w = 3; w < words.size(); ++w) {
        const std::string& piece = words[w].text;
        size_t colon = piece.find(':');
        long length = 0;
        // The colon must be tested before substr: npos + 1 wraps to 0, so the bare word 10 would
        // otherwise pass as a length.
        if (words[w].quoted || colon == std::string::npos ||
            !ReadNumber(piece.substr(colon + 1), 1, MaxKeyLength, length))
            return Fail(line, "'" + Shown(piece) +
                                  "' is not a key piece: FIELD:N, the first N (1 to 41) "
                                  "characters of a field");
        index.pieces.push_back({piece.substr(0, colon), static_cast<uint8_t>(length)});
    }
    // Taken before the push below, so it is the zero-based slot of this index.
    const size_t j = file_->indexes.size();
    file_->layout.KeyLength[j] = static_cast<uint8_t>(keyLength);
    file_->layout.IndexFlag[j] = words[2].text == "yes" ? 1 : 0;
    file_->indexes.push_back(index);
    return true;
}

// The checks that need the whole data file: its record length, every field inside the record
// and apart from the others, and every recipe naming a text field of its own.
bool LayoutReader::FinishFile() {
    // Nothing is open at the first file line, nor at the end of a text without one; Read reports
    // the latter case itself.
    if (!file_) return true;
    PendingFile& file = *file_;
    FieldTable& table = file.layout.fieldTable;
    if (file.recordLengthLine == 0)
        return Fail(file.line, "the data file has no record-length line");
    for (size_t i = 0; i < table.fields.size(); ++i) {
        const FieldDescriptor& field = table.fields[i];
        // Both ends are inclusive. In the built-in table, field 17 at offset 240 with size 15 ends
        // at byte 254, the last one of a 255-byte record.
        const int first = field.offset, last = field.offset + field.size - 1;
        auto bytes = [](int a, int b) {
            return "(bytes " + std::to_string(a) + " to " + std::to_string(b) + ")";
        };
        if (last >= table.recordLength)
            return Fail(file.fieldLines[i],
                        "field " + field.name.Str() + " " + bytes(first, last) + " runs past the " +
                            std::to_string(table.recordLength) + "-byte record");
        // Comparing each field only with earlier ones covers every pair once and blames the later
        // line. Ranges that merely touch pass: bytes 4 to 16 and 17 to 29 share none.
        for (size_t k = 0; k < i; ++k) {
            const FieldDescriptor& other = table.fields[k];
            const int otherLast = other.offset + other.size - 1;
            if (first <= otherLast && other.offset <= last)
                return Fail(file.fieldLines[i], "field " + field.name.Str() + " " +
                                                    bytes(first, last) + " overlaps field " +
                                                    other.name.Str() + " " +
                                                    bytes(other.offset, otherLast));
        }
    }
    for (size_t j = 0; j < file.indexes.size(); ++j) {
        for (const PendingPiece& piece : file.indexes[j].pieces) {
            // The field count stands for not found. Field has refused duplicate names, so at most
            // one field can match.
            size_t found = table.fields.size();
            for (size_t i = 0; i < table.fields.size(); ++i)
                if (Upper(table.fields[i].name.Str()) == Upper(piece.field)) found = i;
            if (found == table.fields.size())
                return Fail(file.indexes[j].line, "the key recipe names field '" +
                                                      Shown(piece.field) +
                                                      "', which this data file does not have");
            if (table.fields[found].type == 'M')
                return Fail(file.indexes[j].line, "the key recipe names memo field " + piece.field +
                                                      "; a key is made of C and N fields");
            // KeyPiece holds a one-based field number in a uint8_t, so position 254 becomes 255,
            // the highest that fits.
            if (found >= 255)
                return Fail(file.indexes[j].line,
                            "a key recipe can use only the first 255 "
                            "fields");
            // Pieces are added in the order written, which is the order RecordKey joins them in.
            // An index given as none adds nothing, and its recipe stays empty.
            file.layout.recipes[j].push_back({static_cast<uint8_t>(found + 1), piece.length});
        }
    }
    tables_.fileSet.push_back(file.layout);
    // This destroys the block that file and table refer to, so neither may be used after it.
    file_.reset();
    return true;
}

}  // namespace

bool ParseLayout(const std::string& text, const std::string& fileName, GeneratedTables& tables,
                 std::string& error) {
    // A fresh reader for each call keeps data files and duplicate checks of one text from reaching
    // the next.
    LayoutReader reader(fileName);
    return reader.Read(text, tables, error);
}
