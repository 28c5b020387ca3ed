// kvbench_export: the peer's side of the benchmark. Reads a data file of this build's layout
// and writes, for the SQLite shell, either the records themselves or the timed job.
//
//   kvbench_export load FILE.BLF   SQL that creates table rec in the database it is fed to and
//                                  fills it with the file's live records: one row per record,
//                                  its 16 text fields as text (code page 437 turned to UTF-8)
//                                  and its memo field as a blob of its memo chain's texts.
//   kvbench_export job NEW.DB      SQL of the timed job: copy every row of rec into a new table
//                                  of the database NEW.DB and build the four indexes of this
//                                  build, with keys made by the same recipes (upper-cased
//                                  prefixes of fields), in one transaction.
//
// The data file is read byte by byte from its format, not through the engine: the status
// record (record 0), then slots whose first four bytes tell a live record (0) from a memo
// record (-2) and a deleted slot (anything else). A memo record's last four bytes link to the
// next one; the walk of a chain stops at a link outside the file or one already seen.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "layout/layout.h"
#include "platform/byte_order.h"
#include "platform/terminal_device.h"

namespace {

const DataFileLayout& ThisBuild() {
    static const GeneratedTables tables = ThisBuildTables();
    return tables.fileSet.at(0);
}

std::string Column(int field) {
    std::string name = "f";
    return name.append(std::to_string(field));
}

std::string ColumnList() {
    std::string list;
    for (size_t i = 1; i <= ThisBuild().fieldTable.fields.size(); ++i)
        list += (i > 1 ? ", " : "") + Column(static_cast<int>(i));
    return list;
}

std::string TableDefinition(const std::string& name) {
    std::string sql = "CREATE TABLE " + name + "(slot INTEGER PRIMARY KEY";
    const auto& fields = ThisBuild().fieldTable.fields;
    for (size_t i = 0; i < fields.size(); ++i)
        sql += ", " + Column(static_cast<int>(i + 1)) + (fields[i].type == 'M' ? " BLOB" : " TEXT");
    return sql + ");\n";
}

// A field's length-prefixed text as an SQL literal in UTF-8.
void AppendTextLiteral(std::string& sql, const uint8_t* value, int capacity) {
    int length = value[0] < capacity ? value[0] : capacity;
    sql += '\'';
    for (int i = 1; i <= length; ++i) {
        if (value[i] == '\'') sql += '\'';
        AppendGlyphUtf8(sql, value[i]);
    }
    sql += '\'';
}

void AppendBlobLiteral(std::string& sql, const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    sql += "X'";
    for (uint8_t b : bytes) {
        sql += digits[b >> 4];
        sql += digits[b & 15];
    }
    sql += '\'';
}

int Load(const char* path) {
    const FieldTable& table = ThisBuild().fieldTable;
    const size_t length = table.recordLength;
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "kvbench_export: cannot open %s\n", path);
        return 1;
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    const int32_t slotCount = static_cast<int32_t>(size / static_cast<off_t>(length));
    std::vector<uint8_t> record(length), memo(length);
    auto read = [&](int32_t slot, std::vector<uint8_t>& into) {
        return pread(fd, into.data(), length,
                     static_cast<off_t>(slot) * static_cast<off_t>(length)) ==
               static_cast<ssize_t>(length);
    };

    std::fputs("PRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\n", stdout);
    std::fputs(TableDefinition("rec").c_str(), stdout);
    std::fputs("BEGIN;\n", stdout);
    std::string sql;
    std::vector<uint8_t> chain;
    std::unordered_set<int32_t> seen;
    for (int32_t slot = 1; slot < slotCount; ++slot) {
        if (!read(slot, record) || GetI32(record.data()) != 0) continue;
        sql = "INSERT INTO rec VALUES(" + std::to_string(slot);
        for (const FieldDescriptor& field : table.fields) {
            sql += ',';
            if (field.type != 'M') {
                AppendTextLiteral(sql, record.data() + field.offset, field.size - 1);
                continue;
            }
            chain.clear();
            seen.clear();
            for (int32_t link = GetI32(record.data() + field.offset);
                 link > 0 && link < slotCount && seen.insert(link).second;
                 link = GetI32(memo.data() + length - 4)) {
                if (!read(link, memo)) break;
                chain.insert(chain.end(), memo.begin() + 4, memo.end() - 4);
            }
            AppendBlobLiteral(sql, chain);
        }
        sql += ");\n";
        std::fputs(sql.c_str(), stdout);
    }
    std::fputs("COMMIT;\n", stdout);
    close(fd);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// One index key as an SQL expression: its pieces, each the first n characters of a field,
// upper-cased, joined.
std::string KeyExpression(const KeyRecipe& recipe) {
    std::string expression;
    for (const KeyPiece& piece : recipe) {
        if (!expression.empty()) expression += " || ";
        expression +=
            "upper(substr(" + Column(piece.field) + ", 1, " + std::to_string(piece.length) + "))";
    }
    return expression.empty() ? "''" : expression;
}

int Job(const char* newDatabase) {
    const DataFileLayout& entry = ThisBuild();
    std::string sql = "ATTACH DATABASE '" + std::string(newDatabase) + "' AS n;\nBEGIN;\n";
    sql += TableDefinition("n.rec");
    sql += "INSERT INTO n.rec(" + ColumnList() + ") SELECT " + ColumnList() +
           " FROM main.rec ORDER BY slot;\n";
    for (int j = 0; j < IndexSlots; ++j) {
        if (entry.KeyLength[static_cast<size_t>(j)] == 0) continue;
        std::string name = "k";
        name += std::to_string(j + 1);
        sql += std::string("CREATE ") + (entry.IndexFlag[static_cast<size_t>(j)] ? "" : "UNIQUE ") +
               "INDEX n." + name + " ON rec(" +
               KeyExpression(entry.recipes[static_cast<size_t>(j)]) + ");\n";
    }
    sql += "COMMIT;\n";
    std::fputs(sql.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "load") return Load(argv[2]);
    if (mode == "job") return Job(argv[2]);
    std::fputs("usage: kvbench_export load FILE.BLF | kvbench_export job NEW.DB\n", stderr);
    return 2;
}
