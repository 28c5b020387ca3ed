// End-to-end runs of the real kvfix binary in tmux. A data directory holds sample files made
// by kvgen; kvfix runs inside a small shell wrapper that records, in a state directory, the
// terminal modes before and after, kvfix's process id, its standard error and its exit status,
// and then keeps the pane alive so the terminal kvfix left behind can be inspected.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tmux_session.h"

// Slot kinds of a data file as the file format reader sees them.
struct SlotCounts {
    int32_t live = 0, memo = 0, deleted = 0;
};

class TerminalRunTest : public ::testing::Test {
  protected:
    TempDir data;   // the data directory, also kvfix's current directory
    TempDir state;  // what the wrapper records
    std::unique_ptr<TmuxSession> tmux;
    // How the next Start sets up the terminal: its size, and SIGHUP ignored by the wrapper and
    // kvfix (as nohup does), so that a closed terminal leaves them running.
    int columns = 80, rows = 25;
    bool ignoreHangup = false;

    void SetUp() override;

    static std::string KvfixPath();
    // Writes `name` into the data directory with kvgen; the counts are read back from it.
    SlotCounts MakeSample(const std::string& name, int slots, int seed);
    std::filesystem::path DataFile(const std::string& name) const { return data.path() / name; }
    // The data directory as the program shows it (C:\TMP\...\).
    std::string DosDataDirectory() const;

    // Starts `program` (kvfix unless given) with `args` in tmux; `redirections` (sh syntax) are
    // added to its command, where "$S" names the state directory. An earlier session ends
    // and its records go. Fails the test when tmux refuses.
    void Start(const std::vector<std::string>& args, const std::string& redirections = "",
               const std::string& program = "");
    // The selection window has read the data directory and shows the bar.
    bool WaitForSelection();
    // kvfix has ended; `status` is its exit status as the shell saw it (128 + n for signal n).
    bool WaitForEnd(int& status);
    // kvfix's process id, once the wrapper has written it.
    pid_t KvfixPid();
    std::string StateText(const std::string& name) const;

    // The terminal after kvfix ended: the modes the shell had before, echo and canonical input
    // on, the normal screen back, mouse reporting and keypad mode off, the cursor shown.
    void ExpectTerminalRestored();
    // kvfix ended by itself with `status`, nothing on its standard error, the terminal restored
    // and nothing on the normal screen but kvfix's standard output, which begins with `lines`
    // (wrapped at the terminal's width; nothing when empty).
    void ExpectCleanEnd(int status, const std::string& lines = "");
    // The normal screen's text as one line: the rows put together, the blanks at the end cut.
    std::string ScreenAsOneLine();
    // The same tmux flags as one text: alternate screen, mouse, cursor, keypad ("0 0 1 0 0").
    std::string TerminalFlags();
};

// The summary row of a data file after its rebuild, as MainWindow shows it from its first
// content column: name, count of records and deleted slots, and the three summary parts.
std::string ExpectedSummaryRow(const std::string& name, const SlotCounts& counts);
