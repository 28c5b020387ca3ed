// The demo's second directory in a real terminal: its layout file refuses equal keys on index
// 1, so the repeated records open the duplicate window; each window's rows and colours, and
// Enter on the new record, Down and Enter on the existing one, F10 and Esc, with the data and
// index files checked against what those choices must leave.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "layout/layout.h"
#include "platform/exit_status.h"
#include "platform/terminal_device.h"
#include "support/data_file_reader.h"
#include "support/index_checker.h"
#include "support/index_reader.h"
#include "terminal_run.h"

namespace {

enum class Action { KeepNew, KeepExisting, LeaveBoth, RemoveBoth };

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Utf8Of(const std::string& cp437) {
    std::string out;
    for (unsigned char c : cp437) out += Utf8(Cp437ToUnicode(c));
    return out;
}

// A record told apart from the others by its non-memo fields (the memo links change).
std::string Identity(const std::vector<uint8_t>& slot, const FieldTable& table) {
    std::string id;
    for (const FieldDescriptor& field : table.fields)
        if (field.type != 'M') id += FieldText(slot, field).Str() + '\x01';
    return id;
}

// The duplicate window's record row as the program writes it: " │ " and each non-memo field's
// text, cut to 75 and padded.
std::string RowOf(const std::vector<uint8_t>& slot, const FieldTable& table) {
    std::string row;
    for (const FieldDescriptor& field : table.fields)
        if (field.type != 'M') row += " \xB3 " + FieldText(slot, field).Str();
    row.resize(75, ' ');
    return Utf8Of(row);
}

struct Window {
    std::string key;
    std::vector<uint8_t> fresh, existing;
};

// What the rebuild must do with index 1 refusing equal keys and the choices in `actions` (the
// last one repeated): the windows in order, the records kept, and index 1's holder per key.
struct Expected {
    std::vector<Window> windows;
    std::multiset<std::string> kept;
    std::map<std::string, std::string> holders;
};

Expected Foresee(const DataFileContents& old, const DataFileLayout& layout,
                 const std::vector<Action>& actions) {
    Expected out;
    std::map<std::string, std::vector<uint8_t>> holder;
    std::vector<std::vector<uint8_t>> kept;
    auto drop = [&](const std::vector<uint8_t>& record) {
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i] == record) {
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    };
    for (int32_t n = 1; n < old.SlotCount(); ++n) {
        if (old.Kind(n) != SlotKind::Live) continue;
        const std::vector<uint8_t>& record = old.slots[static_cast<size_t>(n)];
        std::string key = RecordKey(record, layout, 1).Str();
        kept.push_back(record);
        auto found = holder.find(key);
        if (found == holder.end()) {
            holder[key] = record;
            continue;
        }
        Action action = actions[std::min(out.windows.size(), actions.size() - 1)];
        out.windows.push_back({key, record, found->second});
        if (action == Action::KeepNew) {
            drop(found->second);
            found->second = record;
        } else if (action == Action::KeepExisting) {
            drop(record);
        } else if (action == Action::RemoveBoth) {
            drop(found->second);
            drop(record);
            holder.erase(found);
        }
    }
    for (const auto& record : kept) out.kept.insert(Identity(record, layout.fieldTable));
    for (const auto& [key, record] : holder) out.holders[key] = Identity(record, layout.fieldTable);
    return out;
}

// The window (78 x 4 at column 2, row 20 of the screen) shows this pair, the arrow on the new
// record's row (21) or the existing one's (22).
bool ShowsPair(const CapturedScreen& s, const Window& w, const FieldTable& table, int arrowRow) {
    return s.Text(2, 20, 78).rfind("Key \"" + Utf8Of(w.key) + "\"", 0) == 0 &&
           s.Text(5, 21, 75) == RowOf(w.fresh, table) &&
           s.Text(5, 22, 75) == RowOf(w.existing, table) && s.Text(2, arrowRow, 3) == "-->" &&
           s.Text(2, 43 - arrowRow, 3) == "   ";
}

void ExpectWindowColours(const CapturedScreen& s) {
    EXPECT_EQ(s.At(1, 19).glyph, U'\u250C') << s.AllText();
    EXPECT_EQ(s.At(80, 24).glyph, U'\u2518');
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(s.At(column, 19).attribute, 0x1F);
    for (int column = 2; column <= 79; ++column) {
        EXPECT_EQ(s.At(column, 20).attribute, 0x1F) << "header, column " << column;
        EXPECT_EQ(s.At(column, 23).attribute, 0x1F) << "key help, column " << column;
        for (int row : {21, 22})
            EXPECT_EQ(s.At(column, row).attribute, column <= 4 ? 0x1F : 0x4E)
                << "record row " << row << ", column " << column;
    }
}

}  // namespace

TEST_F(TerminalRunTest, TheSecondDemoOpensTheDuplicateWindowForEachRepeatedKey) {
    // The demo writes both directories and starts kvfix on the first: Esc leaves it.
    TempDir first;
    Start({std::string(KVFIX_SOURCE_DIR) + "/tools/demo.sh", KVFIX_BINARY_DIR,
           first.path().string(), data.path().string()},
          "", "/bin/sh");
    ASSERT_TRUE(tmux->WaitForText("ORDERS.BLF"));
    ASSERT_TRUE(tmux->SendKeys({"Escape"}));  // its box closes by itself
    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));

    GeneratedTables tables;
    std::string error;
    ASSERT_TRUE(ParseLayout(ReadText(DataFile("KVFIX.LAY")), "KVFIX.LAY", tables, error)) << error;
    ASSERT_EQ(tables.fileSet.size(), 1u);
    const DataFileLayout& layout = tables.fileSet[0];
    ASSERT_EQ(layout.IndexFlag[0], 0);
    const FieldTable& table = layout.fieldTable;
    const std::vector<Action> actions = {Action::KeepNew, Action::KeepExisting, Action::LeaveBoth,
                                         Action::RemoveBoth, Action::LeaveBoth};
    Expected expected = Foresee(ReadDataFileContents(DataFile("CONTACTS.BLF"), table.recordLength),
                                layout, actions);
    ASSERT_GE(expected.windows.size(), 4u) << "the demo data repeats too few keys";

    Start({data.path().string()});
    ASSERT_TRUE(WaitForSelection());
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    for (size_t w = 0; w < expected.windows.size(); ++w) {
        const Window& window = expected.windows[w];
        ASSERT_TRUE(
            tmux->WaitFor([&](const CapturedScreen& s) { return ShowsPair(s, window, table, 21); },
                          "duplicate window " + std::to_string(w + 1)));
        if (w == 0) ExpectWindowColours(tmux->screen());
        Action action = actions[std::min(w, actions.size() - 1)];
        if (action == Action::KeepExisting) {
            ASSERT_TRUE(tmux->SendKeys({"Down"}));
            ASSERT_TRUE(tmux->WaitFor(
                [&](const CapturedScreen& s) { return ShowsPair(s, window, table, 22); },
                "the arrow on the existing record"));
        }
        const char* key = action == Action::LeaveBoth    ? "F10"
                          : action == Action::RemoveBoth ? "Escape"
                                                         : "Enter";
        ASSERT_TRUE(tmux->SendKeys({key}));
        // The next window, or the end, comes once this one is gone.
        ASSERT_TRUE(tmux->WaitFor(
            [&](const CapturedScreen& s) {
                return !ShowsPair(s, window, table, 21) && !ShowsPair(s, window, table, 22);
            },
            "duplicate window " + std::to_string(w + 1) + " to close"));
    }
    ASSERT_TRUE(tmux->WaitForText("Done. Press any key to leave."));
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ExpectCleanEnd(ExitDone, DataFile("CONTACTS.BLF").string() + ": rebuilt: ");

    DataFileContents rebuilt = ReadDataFileContents(DataFile("CONTACTS.BLF"), table.recordLength);
    std::multiset<std::string> kept;
    for (int32_t n = 1; n < rebuilt.SlotCount(); ++n)
        if (rebuilt.Kind(n) == SlotKind::Live)
            kept.insert(Identity(rebuilt.slots[static_cast<size_t>(n)], table));
    EXPECT_EQ(kept, expected.kept);
    std::map<std::string, std::string> holders;
    for (const IndexEntryImage& e : ReadIndexEntries(DataFile("CONTACTS.K1").string(), 20))
        holders[e.key] = Identity(rebuilt.slots.at(static_cast<size_t>(e.recordNumber)), table);
    EXPECT_EQ(holders, expected.holders);
    EXPECT_EQ(ReadIndexEntries(DataFile("CONTACTS.K2").string(), 12).size(), kept.size());
    EXPECT_EQ(ProblemText(CheckIndexFile(DataFile("CONTACTS.K1").string(), 20, false)), "");
    EXPECT_EQ(ProblemText(CheckIndexFile(DataFile("CONTACTS.K2").string(), 12, true)), "");
}
