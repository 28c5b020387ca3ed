// A detached tmux session on a server of its own, for driving a program in a real terminal:
// keys in through send-keys, the screen back through capture-pane -p -e -N, waits that poll
// with a generous timeout. Each session has its own socket name, so tests run in parallel.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "captured_screen.h"
#include "support/command_run.h"

// Runs `argv` (no shell) with the environment tmux sessions get (LANG=C.UTF-8; nothing that
// would change how kvfix or tmux behave), waits for it, and returns its exit code (-1 when it
// could not run or was killed) and what it wrote on standard output and error, together in
// `output`.
CommandResult RunCommand(const std::vector<std::string>& argv);

// Waits on the wall clock are bounded by this: long enough for a loaded machine running the
// tests in parallel, short enough that a hang is reported.
constexpr std::chrono::seconds WaitLimit{45};

class TmuxSession {
  public:
    // Starts `shellCommand` under /bin/sh in a new session of `columns` x `rows` (80 x 25 unless
    // given) whose current directory is `directory`. started() tells whether tmux took it.
    TmuxSession(const std::string& shellCommand, const std::string& directory, int columns = 80,
                int rows = 25);
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    const std::string& startError() const { return startError_; }

    CapturedScreen Capture();
    // Keys by tmux's names ("Enter", "Escape", "F10", "Right") or as plain characters.
    bool SendKeys(const std::vector<std::string>& keys);
    // A tmux format of the pane ("#{alternate_on}"), expanded.
    std::string Format(const std::string& format);
    // Gives the window a new size, as a user dragging its corner does.
    bool Resize(int columns, int rows);
    // Closes the pane's terminal, as a user closing the window does.
    bool ClosePane();

    // Captures the screen until `ready` holds for it; on timeout adds a test failure naming
    // `what` and showing the last screen, and returns false.
    bool WaitFor(const std::function<bool(const CapturedScreen&)>& ready, const std::string& what);
    bool WaitForText(const std::string& text);
    // Polls `ready` (something other than the screen) the same way.
    bool WaitUntil(const std::function<bool()>& ready, const std::string& what);

    // The screen of the last capture.
    const CapturedScreen& screen() const { return last_; }

  private:
    OwnTmuxServer server_;
    int columns_, rows_;
    bool started_ = false;
    std::string startError_;
    CapturedScreen last_;
};
