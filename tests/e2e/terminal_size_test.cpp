// kvfix in terminals as people have them: 80 x 24, shrunk below that for a while, closed in the
// middle of a run with SIGHUP ignored, and a program and data directory deeper than a DOS path.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "support/data_file_reader.h"
#include "platform/exit_status.h"
#include "terminal_run.h"

namespace {

const std::string Done = "Done. Press any key to leave.";
const std::string TooSmall = "The terminal window is too small.";

bool BarOn(const CapturedScreen& s, int column, int row) {
    return s.At(column, row).attribute == 0x70;
}

}  // namespace

// At 80 x 24 every text of the selection window and of the summary is there; only the main
// window's bottom frame line (the screen's row 25) is given up.
TEST_F(TerminalRunTest, EightyByTwentyFourShowsEveryText) {
    rows = 24;
    MakeSample("CUSTOMER.BLF", 300, 3);
    SlotCounts orders = MakeSample("ORDERS.BLF", 2000, 4);
    Start({data.path().string()});
    ASSERT_TRUE(WaitForSelection());
    const CapturedScreen& s = tmux->screen();
    EXPECT_EQ(s.rows, 24);
    EXPECT_EQ(s.Text(10, 5, 29), "CUSTOMER.BLF   ORDERS.BLF    ");
    EXPECT_EQ(s.Text(10, 7, 12), "..\\ <parent>");
    EXPECT_TRUE(s.Contains(DosDataDirectory())) << s.AllText();
    EXPECT_TRUE(s.Contains("Enter choose or open   F1 help   Esc cancel"));
    EXPECT_EQ(s.At(8, 20).glyph, U'\u2514');  // the window's bottom frame and its shadow
    EXPECT_EQ(s.At(9, 21).attribute, 0x08);

    ASSERT_TRUE(tmux->SendKeys({"Right", "Enter"}));
    ASSERT_TRUE(tmux->WaitForText(Done));
    const CapturedScreen& done = tmux->screen();
    int column = 0, row = 0;
    ASSERT_TRUE(done.Find("ORDERS.BLF", column, row)) << done.AllText();
    EXPECT_EQ(done.Text(column, row, 78), ExpectedSummaryRow("ORDERS.BLF", orders));
    EXPECT_TRUE(done.Contains("Rebuilding WKT"));
    EXPECT_TRUE(done.Contains("Data file     Slots    Progress, then: copied, purged, duplicates"));
    EXPECT_EQ(done.At(1, 24).glyph, U'\u2551');  // MainWindow's last content row is the last line
    EXPECT_EQ(done.At(80, 24).glyph, U'\u2551');

    ASSERT_TRUE(tmux->SendKeys({"q"}));
    ExpectCleanEnd(ExitDone, DataFile("ORDERS.BLF").string() + ": rebuilt: ");
}

// A key pressed while the terminal is too small is dropped with a bell and acts on nothing;
// made larger again, the run goes on as if nothing was typed. Ctrl-C there quits.
TEST_F(TerminalRunTest, KeysAtATooSmallSizeChangeNothing) {
    rows = 24;
    MakeSample("CUSTOMER.BLF", 300, 3);
    MakeSample("ORDERS.BLF", 300, 4);
    std::vector<uint8_t> customer = ReadFileBytes(DataFile("CUSTOMER.BLF"));
    std::vector<uint8_t> orders = ReadFileBytes(DataFile("ORDERS.BLF"));
    Start({data.path().string()});
    ASSERT_TRUE(WaitForSelection());

    ASSERT_TRUE(tmux->Resize(70, 20));
    ASSERT_TRUE(tmux->WaitForText(TooSmall));
    EXPECT_TRUE(tmux->screen().Contains("kvfix needs 80 x 24; this terminal is 70 x 20."));
    EXPECT_TRUE(tmux->screen().Contains("Ctrl-C quits"));
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    // The bell says the key was read and dropped.
    ASSERT_TRUE(tmux->WaitUntil([&] { return tmux->Format("#{window_bell_flag}") == "1"; },
                                "the bell of a dropped key"));
    ASSERT_TRUE(tmux->Resize(80, 24));
    ASSERT_TRUE(WaitForSelection());
    EXPECT_TRUE(BarOn(tmux->screen(), 10, 5));
    EXPECT_EQ(ReadFileBytes(DataFile("CUSTOMER.BLF")), customer);
    EXPECT_FALSE(std::filesystem::exists(DataFile("CUSTOMER.K1")));

    ASSERT_TRUE(tmux->SendKeys({"Right", "Enter"}));
    ASSERT_TRUE(tmux->WaitForText(Done));
    EXPECT_EQ(ReadFileBytes(DataFile("CUSTOMER.BLF")), customer);
    EXPECT_NE(ReadFileBytes(DataFile("ORDERS.BLF")), orders);

    ASSERT_TRUE(tmux->Resize(60, 24));
    ASSERT_TRUE(tmux->WaitForText(TooSmall));
    ASSERT_TRUE(tmux->SendKeys({"C-c"}));
    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));
    EXPECT_EQ(status, 11);
    ExpectTerminalRestored();
}

// The terminal closed with SIGHUP ignored: kvfix ends by itself with status 14, at the pause
// popup with the files as Esc leaves them, in the last key wait with the rebuild done.
TEST_F(TerminalRunTest, AClosedTerminalEndsTheRunAsEsc) {
    struct Case {
        const char* where;
        bool pause;
    } cases[] = {{"the pause popup", true}, {"the last key wait", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        for (const auto& entry : std::filesystem::directory_iterator(data.path()))
            std::filesystem::remove(entry.path());
        // Large enough that the rebuild is still running when the key arrives.
        MakeSample("ORDERS.BLF", c.pause ? 400000 : 500, 21);
        std::vector<uint8_t> before = ReadFileBytes(DataFile("ORDERS.BLF"));
        ignoreHangup = true;
        Start({data.path().string()});
        ASSERT_TRUE(WaitForSelection());
        ASSERT_TRUE(tmux->SendKeys({"Enter"}));
        if (c.pause) {
            ASSERT_TRUE(tmux->WaitForText("\u2591"));
            ASSERT_TRUE(tmux->SendKeys({"x"}));
            ASSERT_TRUE(tmux->WaitFor(
                [](const CapturedScreen& s) {
                    return s.Contains("The rebuild is paused.") || s.Contains(Done);
                },
                "the pause popup"));
            ASSERT_FALSE(tmux->screen().Contains(Done)) << "the rebuild ended before the key";
        } else {
            ASSERT_TRUE(tmux->WaitForText(Done));
        }
        ASSERT_TRUE(tmux->ClosePane());

        int status = -1;
        ASSERT_TRUE(WaitForEnd(status));
        EXPECT_EQ(status, 14);
        EXPECT_FALSE(std::filesystem::exists(DataFile("ORDERS.TMP")));
        if (c.pause)
            EXPECT_EQ(ReadFileBytes(DataFile("ORDERS.BLF")), before);
        else
            EXPECT_NE(ReadFileBytes(DataFile("ORDERS.BLF")), before);
    }
}

// Deeper than DOS paths reach: the program's directory (a copy of the build's program and side
// files) more than 100 characters deep, the data directory 150; each gets a drive of its own
// and the run goes its whole road.
TEST_F(TerminalRunTest, ProgramAndDataDirectoriesAtAnyDepth) {
    namespace fs = std::filesystem;
    auto deep = [&](const std::string& first, size_t length) {
        std::string dir = (data.path() / first).string();
        while (dir.size() < length) dir += "/subdirectory";
        fs::create_directories(dir);
        return fs::path(dir);
    };
    fs::path program = deep("program", 110), files = deep("data", 150);
    for (const char* name : {"kvfix", "KVLANG.LAN", "KV_UTIL.IWF"})
        fs::copy_file(fs::path(KVFIX_BINARY_DIR) / name, program / name);
    std::string sample = (files / "ORDERS.BLF").string();
    CommandResult made = RunCommand(
        {std::string(KVFIX_BINARY_DIR) + "/tools/kvgen", "--slots", "300", "--seed", "5", sample});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::vector<uint8_t> before = ReadFileBytes(sample);

    rows = 24;
    Start({files.string()}, "", (program / "kvfix").string());
    ASSERT_TRUE(tmux->WaitFor(
        [](const CapturedScreen& s) {
            return s.Contains("ORDERS.BLF") && s.Contains("Z:\\") && BarOn(s, 10, 5);
        },
        "the selection window on the data directory's own drive"));
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ASSERT_TRUE(tmux->WaitForText(Done));
    EXPECT_NE(ReadFileBytes(sample), before);
    EXPECT_TRUE(fs::exists(files / "ORDERS.K1"));
    ASSERT_TRUE(tmux->SendKeys({"q"}));
    ExpectCleanEnd(ExitDone, (files / "ORDERS.BLF").string() + ": rebuilt: ");
}
