// Signals: a program killed by a signal, or crashing, must not leave the terminal in raw mode,
// on the alternate screen or reporting mouse motion. The handlers do only what is safe inside a
// signal handler: write a restore string prepared beforehand, put the saved terminal modes back
// with tcsetattr, then let the signal take its default action.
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

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int CrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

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

void Catch(int signal, bool unlessIgnored) {
    struct sigaction old;
    if (unlessIgnored && sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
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
    // A signal the program was started ignoring (nohup, a background job) stays ignored.
    for (int signal : EndingSignals) Catch(signal, true);
    for (int signal : CrashSignals) Catch(signal, false);
}

void TerminalRestored() {
    Restored = 1;
}
