// Running commands and driving tmux sessions for the end-to-end tests.
#include "tmux_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    int pipeEnds[2];
    if (argv.empty() || pipe(pipeEnds) != 0) return result;
    std::vector<std::string> env = SessionEnvironment();
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        result.output = std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

bool TmuxAvailable() {
    return RunCommand({"tmux", "-V"}).exitCode == 0;
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<std::string> TmuxSession::Tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return args;
}

TmuxSession::TmuxSession(const std::string& shellCommand, const std::string& directory) {
    static std::atomic<int> sessions{0};
    socket_ = "kvfix-e2e-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    // remain-on-exit keeps the last screen readable should the command end unexpectedly; it
    // is set in the same command queue as the session, before the command can end.
    CommandResult started =
        RunCommand(Tmux({"new-session", "-d", "-x", std::to_string(Columns), "-y",
                         std::to_string(Rows), "-s", "S", "-c", directory, "/bin/sh", "-c",
                         shellCommand, ";", "set-option", "-g", "remain-on-exit", "on"}));
    started_ = started.exitCode == 0;
    if (!started_) startError_ = started.output;
}

TmuxSession::~TmuxSession() {
    RunCommand(Tmux({"kill-server"}));
}

CapturedScreen TmuxSession::Capture() {
    CommandResult result = RunCommand(Tmux({"capture-pane", "-p", "-e", "-N", "-t", "S"}));
    last_ = ParseCapture(result.exitCode == 0 ? result.output : "", Columns, Rows);
    return last_;
}

bool TmuxSession::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "S"};
    args.insert(args.end(), keys.begin(), keys.end());
    return RunCommand(Tmux(args)).exitCode == 0;
}

std::string TmuxSession::Format(const std::string& format) {
    std::string out = RunCommand(Tmux({"display-message", "-p", "-t", "S", format})).output;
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
