// The terminal around kvfix: put back when the program is killed in the middle of a rebuild,
// and never taken over when standard input or output is not a terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "support/data_file_reader.h"
#include "terminal_run.h"

TEST_F(TerminalRunTest, SignalsDuringARebuildRestoreTheTerminal) {
    MakeSample("ORDERS.BLF", 400000, 31);  // still rebuilding when the signal comes
    for (int signal : {SIGTERM, SIGUSR1, SIGALRM, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        // With the mouse on, so that its reporting is among the modes to undo.
        Start({"KVMOUSE=on", KvfixPath(), data.path().string()}, "", "/usr/bin/env");
        ASSERT_TRUE(WaitForSelection());
        ASSERT_TRUE(tmux->SendKeys({"Enter"}));
        ASSERT_TRUE(tmux->WaitForText("\u2591"));
        // The modes the signal must undo are on.
        EXPECT_EQ(TerminalFlags(), "1 1 0 1 1");
        pid_t pid = KvfixPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, signal), 0);

        int status = -1;
        ASSERT_TRUE(WaitForEnd(status));
        // The signal took its default action once the terminal was back: 128 + its number.
        EXPECT_EQ(status, 128 + signal);
        ExpectTerminalRestored();
        // The normal screen is back, as the shell left it before kvfix started.
        EXPECT_TRUE(tmux->Capture().IsBlank()) << tmux->screen().AllText();
    }
}

// SIGHUP (a terminal closed without nohup sends it) stops a rebuild as Esc at the pause prompt
// stops it, and kvfix ends in order with the hang-up status and the terminal put back.
TEST_F(TerminalRunTest, SighupStopsTheRebuildAsEsc) {
    MakeSample("ORDERS.BLF", 400000, 31);  // still rebuilding when the signal comes
    std::vector<uint8_t> before = ReadFileBytes(DataFile("ORDERS.BLF"));
    Start({data.path().string()});
    ASSERT_TRUE(WaitForSelection());
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ASSERT_TRUE(tmux->WaitForText("\u2591"));
    pid_t pid = KvfixPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGHUP), 0);

    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));
    EXPECT_EQ(status, 14);
    EXPECT_EQ(ReadFileBytes(DataFile("ORDERS.BLF")), before);
    EXPECT_FALSE(std::filesystem::exists(DataFile("ORDERS.TMP")));
    ExpectTerminalRestored();
}

TEST_F(TerminalRunTest, RefusesToStartWithoutATerminal) {
    struct Case {
        const char* what;
        const char* redirections;
    } cases[] = {
        {"standard input from /dev/null", "< /dev/null"},
        {"standard output to a file", "> \"$S/stdout\""},
        {"neither a terminal", "< /dev/null > \"$S/stdout\""},
    };
    MakeSample("ORDERS.BLF", 10, 1);
    std::vector<uint8_t> before = ReadFileBytes(DataFile("ORDERS.BLF"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({data.path().string()}, c.redirections);
        int status = -1;
        ASSERT_TRUE(WaitForEnd(status));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(StateText("stderr"), "kvfix: standard input and output must be a terminal\n");
        // Nothing was sent to the file standing in for the terminal, nothing shown on it.
        EXPECT_EQ(StateText("stdout"), "");
        EXPECT_TRUE(tmux->Capture().IsBlank()) << tmux->screen().AllText();
        ExpectTerminalRestored();
    }
    EXPECT_EQ(ReadFileBytes(DataFile("ORDERS.BLF")), before);
}
