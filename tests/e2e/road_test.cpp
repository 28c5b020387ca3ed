// The road of one run in a real terminal: the selection window with its colours and shadow,
// the rebuild of the chosen file to its summary line and the swapped files, the corner notice,
// the cleared screen and exit code 0; Esc in the selection window; a start-up that halts.
#include <gtest/gtest.h>

#include "platform/exit_status.h"
#include "support/data_file_reader.h"
#include "support/index_checker.h"
#include "support/index_reader.h"
#include "terminal_run.h"

namespace {

constexpr int KeyLengths[4] = {20, 12, 5, 11};

// The cells of the selection window (frame at column 8, row 4: content at column 9, row 5,
// 60 x 15) and of its shadow, with the attributes each must show.
void ExpectSelectionColours(const CapturedScreen& s) {
    const int left = 8, top = 4, right = left + 61, bottom = top + 16;
    ASSERT_EQ(s.At(left, top).glyph, U'\u250C') << s.AllText();
    ASSERT_EQ(s.At(right, top).glyph, U'\u2510');
    ASSERT_EQ(s.At(left, bottom).glyph, U'\u2514');
    ASSERT_EQ(s.At(right, bottom).glyph, U'\u2518');
    EXPECT_NE(s.Text(left, top, 62).find("*.BLF"), std::string::npos);

    int wrong = 0;
    auto expect = [&](int column, int row, uint8_t attribute, const char* what) {
        if (s.At(column, row).attribute == attribute || ++wrong > 5) return;
        ADD_FAILURE() << what << " at column " << column << ", row " << row << ": attribute "
                      << std::hex << int(s.At(column, row).attribute) << ", not " << int(attribute);
    };
    for (int column = left; column <= right; ++column) {
        expect(column, top, 0x1E, "frame");
        expect(column, bottom, 0x1E, "frame");
    }
    for (int row = top + 1; row < bottom; ++row) {
        expect(left, row, 0x1E, "frame");
        expect(right, row, 0x1E, "frame");
    }
    // Grid rows 1-13: the bar on the first entry (content columns 2-15 of row 1), the
    // window's fill colour everywhere else.
    for (int row = 1; row <= 13; ++row)
        for (int column = 1; column <= 60; ++column) {
            bool bar = row == 1 && column >= 2 && column <= 15;
            expect(left + column, top + row, bar ? 0x70 : 0x1F, bar ? "bar" : "fill");
        }
    // Row 14: the directory in 70h, blanks around it in the fill colour; row 15: key help.
    for (int column = 1; column <= 60; ++column) {
        bool text = s.At(left + column, top + 14).glyph != U' ';
        if (text) expect(left + column, top + 14, 0x70, "directory");
        expect(left + column, top + 15, 0x1F, "key help");
    }
    // The shadow: one column right of the frame from its second row to one row below it, and
    // the row below from its second column; the screen around it is 0Fh.
    for (int row = top + 1; row <= bottom + 1; ++row) {
        expect(right + 1, row, 0x08, "shadow");
        expect(right + 2, row, 0x0F, "screen");
    }
    for (int column = left + 1; column <= right + 1; ++column) {
        expect(column, bottom + 1, 0x08, "shadow");
        expect(column, bottom + 2, 0x0F, "screen");
    }
    expect(left, bottom + 1, 0x0F, "screen");
    expect(right + 1, top, 0x0F, "screen");
}

}  // namespace

TEST_F(TerminalRunTest, RebuildsTheChosenFileAndEndsOnAKey) {
    MakeSample("CUSTOMER.BLF", 500, 12);
    SlotCounts orders = MakeSample("ORDERS.BLF", 3000, 11);
    std::vector<uint8_t> customerBytes = ReadFileBytes(DataFile("CUSTOMER.BLF"));
    Start({data.path().string()});
    ASSERT_TRUE(WaitForSelection());
    // While kvfix runs: the alternate screen, no mouse reporting, a hidden cursor, keypad mode.
    EXPECT_EQ(TerminalFlags(), "1 0 0 1 1");

    // Sorted names in the first grid row, the parent entry below, the bar on the first.
    const CapturedScreen& s = tmux->screen();
    EXPECT_EQ(s.Text(10, 5, 29), "CUSTOMER.BLF   ORDERS.BLF    ");
    EXPECT_EQ(s.Text(10, 7, 12), "..\\ <parent>");
    ExpectSelectionColours(s);

    ASSERT_TRUE(tmux->SendKeys({"Right", "Enter"}));
    ASSERT_TRUE(tmux->WaitForText("Done. Press any key to leave."));
    const CapturedScreen& done = tmux->screen();
    // The corner notice sits in the top right corner.
    int column = 0, row = 0;
    ASSERT_TRUE(done.Find("Done. Press any key to leave.", column, row));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(done.At(80, 1).glyph, U'\u25C4') << done.RowText(1);
    // The file's row of MainWindow: the bar is replaced by the summary line.
    ASSERT_TRUE(done.Find("ORDERS.BLF", column, row)) << done.AllText();
    EXPECT_EQ(done.Text(column, row, 78), ExpectedSummaryRow("ORDERS.BLF", orders));
    EXPECT_FALSE(done.Contains("\u2591"));

    // By the corner notice the files are final: the new data file holds the live records and
    // no deleted slot, every index is sound with one entry per record, nothing else changed.
    EXPECT_FALSE(std::filesystem::exists(DataFile("ORDERS.TMP")));
    DataFileContents rebuilt = ReadDataFileContents(DataFile("ORDERS.BLF"));
    int32_t live = 0, deleted = 0;
    for (int32_t n = 1; n < rebuilt.SlotCount(); ++n) {
        if (rebuilt.Kind(n) == SlotKind::Live) ++live;
        if (rebuilt.Kind(n) == SlotKind::Deleted) ++deleted;
    }
    EXPECT_EQ(live, orders.live);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(rebuilt.freeCount, 0);
    for (int j = 1; j <= 4; ++j) {
        std::string index = DataFile("ORDERS.K" + std::to_string(j)).string();
        SCOPED_TRACE(index);
        EXPECT_EQ(ProblemText(CheckIndexFile(index, KeyLengths[j - 1], true)), "");
        EXPECT_EQ(ReadIndexEntries(index, KeyLengths[j - 1]).size(), size_t(orders.live));
    }
    EXPECT_EQ(CheckReportOf(DataFile("ORDERS.BLF").string()), "");
    EXPECT_EQ(ReadFileBytes(DataFile("CUSTOMER.BLF")), customerBytes);
    EXPECT_FALSE(std::filesystem::exists(DataFile("CUSTOMER.K1")));

    ASSERT_TRUE(tmux->SendKeys({"q"}));
    ExpectCleanEnd(ExitDone, DataFile("ORDERS.BLF").string() + ": rebuilt: ");
}

TEST_F(TerminalRunTest, EscInTheSelectionWindowChangesNothing) {
    MakeSample("ORDERS.BLF", 200, 5);
    std::vector<uint8_t> before = ReadFileBytes(DataFile("ORDERS.BLF"));
    Start({data.path().string()});
    ASSERT_TRUE(WaitForSelection());
    ASSERT_TRUE(tmux->SendKeys({"Escape"}));
    ASSERT_TRUE(tmux->WaitForText(
        "The data file cannot be opened, or one of its index files cannot be made."));
    EXPECT_EQ(ReadFileBytes(DataFile("ORDERS.BLF")), before);
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        EXPECT_EQ(entry.path().filename(), "ORDERS.BLF");

    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));
    EXPECT_EQ(status, ExitNothingChosen);
    EXPECT_TRUE(tmux->Capture().IsBlank()) << tmux->screen().AllText();
    ExpectTerminalRestored();
}

// Without its window definitions file kvfix halts after the start-up line; both lines stay
// readable on the normal screen after the program ended.
TEST_F(TerminalRunTest, StartUpLineAndHaltTextStayReadable) {
    TempDir program;
    std::filesystem::copy_file(KvfixPath(), program.path() / "kvfix");
    std::filesystem::copy_file(std::string(KVFIX_BINARY_DIR) + "/KVLANG.LAN",
                               program.path() / "KVLANG.LAN");
    MakeSample("ORDERS.BLF", 10, 1);
    Start({data.path().string()}, "", (program.path() / "kvfix").string());
    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));
    EXPECT_EQ(status, ExitCannotStart);
    CapturedScreen s = tmux->Capture();
    std::string line = "kvfix - data file repair - starting...";
    EXPECT_EQ(s.RowText(1), std::string((80 - line.size()) / 2, ' ') + line) << s.AllText();
    EXPECT_EQ(s.RowText(2), "\"KV_UTIL.IWF\" FILE NOT FOUND");
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(s.RowText(row), "") << s.AllText();
    ExpectTerminalRestored();
}
