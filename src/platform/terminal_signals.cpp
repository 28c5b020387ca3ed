// Signals: a program killed by a signal, or crashing, must not leave the terminal in raw mode,
// on the alternate screen or reporting mouse motion. The handlers do only what is safe inside a
// signal handler: write a restore string prepared beforehand, put the saved terminal modes back
// with tcsetattr, then let the signal take its default action. They run on a stack of their
// own, so that even a stack overflow restores the terminal.
//
// SIGHUP does not end the program at once: it marks the terminal as gone, and the input path
// turns that into a hangup, so that a rebuild stops as Esc stops it and nothing changes.
#include <curses.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/terminal_device.h"

namespace {

struct termios SavedModes;
bool HaveModes = false;
char RestoreBytes[512];
size_t RestoreLength = 0;
volatile sig_atomic_t Restored = 1;
volatile sig_atomic_t HangupSeen = 0;

// Every signal whose default action ends the process (SIGKILL and SIGSTOP aside; SIGHUP is
// handled on its own), and the real-time signals from SIGRTMIN on. Those the program was started
// ignoring stay ignored (nohup, a background job, the platform's own SIGXFSZ).
constexpr int EndingSignals[] = {SIGTERM, SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                                 SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXFSZ, SIGSTKFLT};
constexpr int CrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// The handlers' own stack: a stack overflow leaves no room on the program's.
constexpr size_t HandlerStackBytes = 64 * 1024;
alignas(16) char HandlerStack[HandlerStackBytes];

void Append(const char* text) {
    if (!text || text == reinterpret_cast<const char*>(-1)) return;
    size_t length = std::strlen(text);
    if (RestoreLength + length > sizeof RestoreBytes) return;
    std::memcpy(RestoreBytes + RestoreLength, text, length);
    RestoreLength += length;
}

void AppendCapability(const char* name) {
    Append(tigetstr(const_cast<char*>(name)));
}

void OnSignal(int signal) {
    if (!Restored) {
        Restored = 1;
        size_t done = 0;
        while (done < RestoreLength) {
            ssize_t n = write(STDOUT_FILENO, RestoreBytes + done, RestoreLength - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (HaveModes) tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
    }
    // SA_RESETHAND has put the default action back; the signal, blocked while this runs,
    // takes it on return (a crash signal also by faulting again).
    raise(signal);
}

void OnHangup(int /*signal*/) {
    HangupSeen = 1;
}

void Catch(int signal, void (*handler)(int), bool unlessIgnored, int flags) {
    struct sigaction old;
    if (unlessIgnored && sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = flags | SA_ONSTACK;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void SaveTerminalModes() {
    HaveModes = tcgetattr(STDIN_FILENO, &SavedModes) == 0;
}

void InstallTerminalSignals(bool mouseReporting) {
    RestoreLength = 0;
    // CAN first ends any escape sequence the signal cut in half.
    Append("\x18");
    if (mouseReporting) Append("\033[?1003l\033[?1006l\033[?1002l\033[?1000l");
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmkx");
    AppendCapability("rmcup");
    Restored = 0;
    HangupSeen = 0;

    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = HandlerStack;
    stack.ss_size = sizeof HandlerStack;
    sigaltstack(&stack, nullptr);

    for (int signal : EndingSignals) Catch(signal, OnSignal, true, SA_RESETHAND);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        Catch(signal, OnSignal, true, SA_RESETHAND);
    for (int signal : CrashSignals) Catch(signal, OnSignal, false, SA_RESETHAND);
    Catch(SIGHUP, OnHangup, true, SA_RESTART);
}

void TerminalRestored() {
    Restored = 1;
}

bool HangupSignalled() {
    return HangupSeen != 0;
}
