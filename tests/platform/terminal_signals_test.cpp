// The terminal device's signal handlers, each case in a child process whose standard output is
// a pipe: a signal that ends the process first writes the restore string (it begins with CAN),
// even a stack overflow; SIGHUP only marks the terminal as gone; an ignored signal stays
// ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/terminal_device.h"

namespace {

struct ChildEnd {
    std::string output;
    int signal = 0;     // the signal that ended it, or 0
    int exitCode = -1;  // its exit code when it exited
};

ChildEnd RunInChild(const std::function<void()>& body) {
    ChildEnd end;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return end;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        body();
        _exit(0);
    }
    close(pipeEnds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        end.output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    return end;
}

volatile int DepthLimit = 1 << 30;

// Recurses until the stack runs out (the limit is never reached).
int Deeper(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth >= DepthLimit) return pad[0];
    return Deeper(depth + 1) + pad[0];
}

TEST(TerminalSignals, EndingSignalsRestoreTheTerminalFirst) {
    struct Case {
        const char* what;
        std::function<void()> cause;
        int signal;
    } cases[] = {
        {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM},
        {"SIGUSR1", [] { raise(SIGUSR1); }, SIGUSR1},
        {"SIGALRM", [] { raise(SIGALRM); }, SIGALRM},
        {"SIGPIPE", [] { raise(SIGPIPE); }, SIGPIPE},
        {"a real-time signal", [] { raise(SIGRTMIN + 2); }, SIGRTMIN + 2},
        {"SIGABRT", [] { abort(); }, SIGABRT},
        {"a stack overflow", [] { Deeper(0); }, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildEnd end = RunInChild([&] {
            InstallTerminalSignals(false);
            c.cause();
        });
        EXPECT_EQ(end.signal, c.signal);
        EXPECT_EQ(end.output.substr(0, 1), "\x18");
    }
}

TEST(TerminalSignals, HangupMarksTheTerminalGoneAndIgnoredSignalsStayIgnored) {
    ChildEnd hangup = RunInChild([] {
        InstallTerminalSignals(false);
        bool before = HangupSignalled();
        raise(SIGHUP);
        _exit(!before && HangupSignalled() ? 42 : 1);
    });
    EXPECT_EQ(hangup.exitCode, 42);
    EXPECT_EQ(hangup.output, "");

    ChildEnd ignored = RunInChild([] {
        signal(SIGUSR2, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        InstallTerminalSignals(false);
        raise(SIGUSR2);
        raise(SIGHUP);
        _exit(HangupSignalled() ? 1 : 43);
    });
    EXPECT_EQ(ignored.exitCode, 43);
    EXPECT_EQ(ignored.output, "");
}

}  // namespace
