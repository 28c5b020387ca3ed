// Running commands and driving tmux sessions for the end-to-end tests.
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <thread>

extern char** environ;

namespace {

// The variables that would change what the terminal shows or where kvfix looks for its files
// are left out; the locale is fixed to UTF-8, which the screen needs.
std::vector<std::string> SessionEnvironment() {
    static const char* const Dropped[] = {"TMUX",    "TMUX_PANE", "NO_COLOR", "KVPATH", "KVDRIVES",
                                          "KVMOUSE", "LANG",      "LANGUAGE", "LC_"};
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool drop = false;
        for (const char* name : Dropped) {
            std::string prefix = name;
            if (prefix.back() != '_') prefix += '=';
            if (text.compare(0, prefix.size(), prefix) == 0) drop = true;
        }
        if (!drop) env.push_back(text);
    }
    env.push_back("LANG=C.UTF-8");
    return env;
}

}  // namespace

// Standard error joins standard output, as in a terminal.
CommandResult RunCommand(const std::vector<std::string>& argv) {
    return RunCommandWith(argv, {SessionEnvironment(), nullptr, true});
}

TmuxSession::TmuxSession(const std::string& shellCommand, const std::string& directory, int columns,
                         int rows)
    : server_("e2e", {SessionEnvironment(), nullptr, true}), columns_(columns), rows_(rows) {
    // remain-on-exit keeps the last screen readable should the command end unexpectedly; it
    // is set in the same command queue as the session, before the command can end.
    CommandResult started =
        server_.Run({"new-session", "-d", "-x", std::to_string(columns_), "-y",
                     std::to_string(rows_), "-s", "S", "-c", directory, "/bin/sh", "-c",
                     shellCommand, ";", "set-option", "-g", "remain-on-exit", "on"});
    started_ = started.exitCode == 0;
    if (!started_) startError_ = started.output;
}

CapturedScreen TmuxSession::Capture() {
    CommandResult result = server_.Run({"capture-pane", "-p", "-e", "-N", "-t", "S"});
    last_ = ParseCapture(result.exitCode == 0 ? result.output : "", columns_, rows_);
    return last_;
}

bool TmuxSession::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "S"};
    args.insert(args.end(), keys.begin(), keys.end());
    return server_.Run(args).exitCode == 0;
}

bool TmuxSession::Resize(int columns, int rows) {
    bool done = server_
                    .Run({"resize-window", "-t", "S", "-x", std::to_string(columns), "-y",
                          std::to_string(rows)})
                    .exitCode == 0;
    if (done) {
        columns_ = columns;
        rows_ = rows;
    }
    return done;
}

bool TmuxSession::ClosePane() {
    return server_.Run({"kill-pane", "-t", "S"}).exitCode == 0;
}

std::string TmuxSession::Format(const std::string& format) {
    std::string out = server_.Run({"display-message", "-p", "-t", "S", format}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool TmuxSession::WaitUntil(const std::function<bool()>& ready, const std::string& what) {
    auto deadline = std::chrono::steady_clock::now() + WaitLimit;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ADD_FAILURE() << "waited " << WaitLimit.count() << " s for " << what << "; the screen:\n"
                  << Capture().AllText();
    return false;
}

bool TmuxSession::WaitFor(const std::function<bool(const CapturedScreen&)>& ready,
                          const std::string& what) {
    return WaitUntil([&] { return ready(Capture()); }, what);
}

bool TmuxSession::WaitForText(const std::string& text) {
    return WaitFor([&](const CapturedScreen& s) { return s.Contains(text); },
                   "\"" + text + "\" on the screen");
}
