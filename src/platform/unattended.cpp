// The host side of batch mode: the headless device, the stop signals, and the two host figures
// the progress report needs.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "platform/pc_video.h"
#include "platform/platform_start.h"
#include "platform/platform_state.h"
#include "platform/terminal_device.h"

bool Unattended = false;

namespace {

volatile sig_atomic_t StopSignal = 0;

void NoteStopSignal(int) {
    StopSignal = 1;
}

// No terminal: nothing is shown, no input ever comes, and time runs only when the program
// waits or sleeps, so a message box's four seconds cost nothing. A wait for a key that would
// never end (a key wait the batch front failed to leave out) ends the program after an hour of
// such time instead of hanging a script.
class HeadlessDevice : public Device {
  public:
    void Present(const uint8_t*, int, int, const CursorView&) override {}
    bool PollInput(InputEvent&) override { return false; }
    void WaitForInput(int milliseconds) override {
        Advance(milliseconds);
        waited_ += static_cast<uint64_t>(std::max(milliseconds, 1));
        if (waited_ > WaitLimitMs) {
            std::fputs("kvfix: batch mode waited for a key that no one can press\n", stderr);
            EndProgram(ExitCannotStart);
        }
    }
    uint64_t Milliseconds() override { return now_; }
    WallClock Now() override { return HostWallClock(); }
    void Sleep(int milliseconds) override { Advance(milliseconds); }
    void ToneOn(int) override {}
    void ToneOff() override {}
    void Restart() {
        now_ = 0;
        waited_ = 0;
    }

  private:
    static constexpr uint64_t WaitLimitMs = 3'600'000;
    void Advance(int milliseconds) { now_ += static_cast<uint64_t>(std::max(milliseconds, 1)); }
    uint64_t now_ = 0;
    uint64_t waited_ = 0;
};

HeadlessDevice& TheHeadlessDevice() {
    static HeadlessDevice device;
    return device;
}

}  // namespace

void StartPlatformUnattended(int argc, const char* const* argv) {
    signal(SIGXFSZ, SIG_IGN);
    ResetExitChain();
    TheHeadlessDevice().Restart();
    SetDevice(&TheHeadlessDevice());
    SetCommandLine(argc, argv);
    ResetVideoState();
    ResetInputState();
    ResetConsoleState();
    ResetSystemState();
    ConfigureDrivesFromEnvironment();
    Unattended = true;
}

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalled() {
    return StopSignal != 0;
}

void ClearStopSignal() {
    StopSignal = 0;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

uint64_t HostMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

std::string TextAsUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) AppendGlyphUtf8(out, bytes[i]);
    return out;
}

std::string ScreenAsUtf8Lines() {
    return ScreenTextForExit(VideoMemory, VideoColumns(), VideoRows());
}
