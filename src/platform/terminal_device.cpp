// The terminal device: start-up of curses with a UTF-8 character set, input read from curses
// into a small queue and decoded, the clock, sleeping, the bell, and the terminal put back at
// the end with the last screen's text left readable.
#include "platform/terminal_device.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc_input.h"
#include "platform/pc_video.h"
#include "platform/platform_start.h"

namespace {

// Curses waits this long after a lone Esc before it is the Esc key; an escape sequence that is
// still incomplete after as long is decoded as it stands.
constexpr int EscapeDelayMs = 25;
// Input queued at most, so that a flood of input cannot grow the queue without end.
constexpr size_t QueueLimit = 256;
constexpr int DecodeWindow = 32;
// Reads in a row that find the terminal readable but give nothing before it counts as gone:
// a byte that is only part of a character or sequence never stands so long.
constexpr int EmptyReadLimit = 64;

bool CodesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

// The locale of the environment when its character set is UTF-8, else C.UTF-8: without UTF-8,
// curses shows every glyph outside ASCII as a blank. Numbers keep the C form whatever the
// locale.
bool EnsureUtf8(std::string& why) {
    setlocale(LC_ALL, "");
    if (!CodesetIsUtf8() && (!setlocale(LC_ALL, "C.UTF-8") || !CodesetIsUtf8())) {
        setlocale(LC_ALL, "C");
        why =
            "the screen needs a UTF-8 character set, and neither the environment's locale nor "
            "C.UTF-8 provides one (set LANG to a UTF-8 locale)";
        return false;
    }
    setlocale(LC_NUMERIC, "C");
    return true;
}

// Home and End in the forms some terminals send whatever their description says, and plain
// cursor keys, where the description binds those strings to nothing else.
void DefineKeyAliases() {
    static constexpr struct {
        const char* sequence;
        int code;
    } Aliases[] = {
        {"\033[1~", KEY_HOME}, {"\033[4~", KEY_END}, {"\033[7~", KEY_HOME}, {"\033[8~", KEY_END},
        {"\033[H", KEY_HOME},  {"\033[F", KEY_END},  {"\033OH", KEY_HOME},  {"\033OF", KEY_END},
        {"\033[A", KEY_UP},    {"\033[B", KEY_DOWN}, {"\033[C", KEY_RIGHT}, {"\033[D", KEY_LEFT},
        {"\033OA", KEY_UP},    {"\033OB", KEY_DOWN}, {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
    };
    for (const auto& alias : Aliases)
        if (key_defined(alias.sequence) == 0) define_key(alias.sequence, alias.code);
}

MouseReport ReportOf(const MEVENT& event) {
    MouseReport report;
    report.column = static_cast<int16_t>(event.x);
    report.row = static_cast<int16_t>(event.y);
    mmask_t state = event.bstate;
    if (state & BUTTON1_PRESSED) report.pressed |= 1;
    if (state & BUTTON3_PRESSED) report.pressed |= 2;
    if (state & BUTTON2_PRESSED) report.pressed |= 4;
    if (state & BUTTON1_RELEASED) report.released |= 1;
    if (state & BUTTON3_RELEASED) report.released |= 2;
    if (state & BUTTON2_RELEASED) report.released |= 4;
    if (state & BUTTON4_PRESSED) report.wheel = -1;
    if (state & BUTTON5_PRESSED) report.wheel = 1;
    return report;
}

class TerminalDevice : public Device {
  public:
    explicit TerminalDevice(bool mouse) : mouse_(mouse) {}

    void Present(const uint8_t* cells, int columns, int rows, const CursorView& cursor) override {
        if (!ended_ && inputEnd_ != InputEvent::Kind::HangUp)
            PresenterDraw(cells, columns, rows, cursor);
    }

    bool PollInput(InputEvent& event) override;
    void WaitForInput(int milliseconds) override;

    uint64_t Milliseconds() override {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000u +
               static_cast<uint64_t>(now.tv_nsec / 1000000);
    }

    WallClock Now() override { return HostWallClock(); }

    void Sleep(int milliseconds) override {
        std::fflush(stdout);
        if (milliseconds <= 0) return;
        struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    // The terminal has a bell and no tone: a tone rings it once, and the caller's delay gives
    // the tone its length.
    void ToneOn(int /*hertz*/) override {
        if (!ended_) beep();
    }
    void ToneOff() override {}

    void Shutdown() override;

  private:
    void Fill();
    void ReadMouse();
    int KeyTokensAtFront() const;
    bool DropWhileTooSmall(const KeyToken& token);
    void CheckHangup();

    bool mouse_;
    bool ended_ = false;
    // HangUp or Quit once the input has ended; reported once, then no input follows.
    InputEvent::Kind inputEnd_ = InputEvent::Kind::None;
    bool endReported_ = false;
    int emptyReads_ = 0;  // reads in a row that found the terminal readable and no input
    std::deque<KeyToken> tokens_;
    std::deque<MouseReport> reports_;  // one for each Mouse token, in order
    MouseTracker tracker_;
    bool incomplete_ = false;  // the front is an escape sequence still arriving
    uint64_t incompleteSince_ = 0;
    uint64_t lastEmptyFill_ = UINT64_MAX;  // the millisecond of the last Fill that found nothing
};

// The terminal is gone when SIGHUP came, when its input reports a hang-up or an error, or when
// it is readable time after time yet curses finds nothing in it (the end of input): curses then
// only ever says "no input", and a loop waiting for input would spin.
void TerminalDevice::CheckHangup() {
    if (inputEnd_ != InputEvent::Kind::None) return;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    bool ready = poll(&input, 1, 0) > 0;
    bool failed = ready && (input.revents & (POLLHUP | POLLERR | POLLNVAL));
    emptyReads_ = ready && (input.revents & POLLIN) ? emptyReads_ + 1 : 0;
    if (failed || emptyReads_ >= EmptyReadLimit || HangupSignalled())
        inputEnd_ = InputEvent::Kind::HangUp;
}

// While the too-small notice stands, the screen cannot be seen, so no key is acted on: keys
// are dropped with a beep (one for the batch), except Ctrl-C, which quits.
bool TerminalDevice::DropWhileTooSmall(const KeyToken& token) {
    if (!PresenterShowsNotice()) return false;
    if (token.kind == KeyToken::Kind::Character && token.value == 3)
        inputEnd_ = InputEvent::Kind::Quit;
    return true;
}

// Takes all input curses has into the queue. A resize redraws at once; each mouse report
// takes its place in the stream as a Mouse token.
void TerminalDevice::Fill() {
    if (ended_ || inputEnd_ != InputEvent::Kind::None) return;
    bool dropped = false;
    while (tokens_.size() < QueueLimit && inputEnd_ == InputEvent::Kind::None) {
        wint_t value = 0;
        int result = wget_wch(stdscr, &value);
        if (result == ERR) {
            CheckHangup();
            break;
        }
        emptyReads_ = 0;
        KeyToken token;
        if (result != KEY_CODE_YES) {
            token = CharToken(static_cast<char32_t>(value));
        } else {
            int code = static_cast<int>(value);
            if (code == KEY_RESIZE) {
                PresenterRedraw();
                continue;
            }
            if (code == KEY_MOUSE) {
                if (PresenterShowsNotice()) {
                    MEVENT event;
                    while (getmouse(&event) == OK) {
                    }
                } else {
                    ReadMouse();
                }
                continue;
            }
            token = KeyCodeToken(code, keyname(code));
        }
        if (DropWhileTooSmall(token)) {
            dropped = true;
            continue;
        }
        tokens_.push_back(token);
    }
    if (dropped && inputEnd_ == InputEvent::Kind::None) beep();
    if (HangupSignalled() && inputEnd_ == InputEvent::Kind::None)
        inputEnd_ = InputEvent::Kind::HangUp;
}

// One KEY_MOUSE may stand for several reports; curses gives the newest first.
void TerminalDevice::ReadMouse() {
    std::vector<MEVENT> batch;
    MEVENT event;
    while (batch.size() < QueueLimit && getmouse(&event) == OK) batch.push_back(event);
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        KeyToken marker;
        marker.kind = KeyToken::Kind::Mouse;
        tokens_.push_back(marker);
        reports_.push_back(ReportOf(*it));
    }
}

int TerminalDevice::KeyTokensAtFront() const {
    int count = 0;
    for (const KeyToken& token : tokens_) {
        if (token.kind == KeyToken::Kind::Mouse || count == DecodeWindow) break;
        ++count;
    }
    return count;
}

bool TerminalDevice::PollInput(InputEvent& event) {
    // A busy program asks for input once per record: when curses had nothing within this
    // millisecond, it has nothing yet, and asking again would cost system calls for nothing.
    uint64_t now = Milliseconds();
    if (tokens_.empty() && now == lastEmptyFill_ && inputEnd_ == InputEvent::Kind::None)
        return false;
    Fill();
    if (inputEnd_ != InputEvent::Kind::None) {
        // What was typed before the end is not acted on: the end is the next event.
        tokens_.clear();
        reports_.clear();
        if (endReported_) return false;
        endReported_ = true;
        event = InputEvent{};
        event.kind = inputEnd_;
        return true;
    }
    if (PresenterShowsNotice()) {
        tokens_.clear();
        reports_.clear();
        return false;
    }
    if (tokens_.empty()) {
        lastEmptyFill_ = now;
        return false;
    }
    while (!tokens_.empty()) {
        if (tokens_.front().kind == KeyToken::Kind::Mouse) {
            tokens_.pop_front();
            MouseReport report = reports_.front();
            reports_.pop_front();
            if (DecodeMouse(tracker_, report, event)) return true;
            continue;
        }
        KeyToken window[DecodeWindow];
        int count = KeyTokensAtFront();
        std::copy_n(tokens_.begin(), count, window);
        // The sequence is complete when something other than its characters follows it.
        bool complete = count < static_cast<int>(tokens_.size());
        int used = DecodeKey(window, count, complete, event);
        if (used == 0) {
            now = Milliseconds();
            if (!incomplete_) {
                incomplete_ = true;
                incompleteSince_ = now;
            }
            if (now - incompleteSince_ < EscapeDelayMs) return false;
            used = DecodeKey(window, count, true, event);
        }
        incomplete_ = false;
        tokens_.erase(tokens_.begin(), tokens_.begin() + used);
        if (event.kind == InputEvent::Kind::Key) return true;
    }
    event = InputEvent{};
    return false;
}

void TerminalDevice::WaitForInput(int milliseconds) {
    Fill();
    if (inputEnd_ != InputEvent::Kind::None) {
        // Nothing more can arrive: the time slice passes without asking the terminal.
        if (!endReported_) return;
        Sleep(milliseconds);
        return;
    }
    if (!tokens_.empty()) {
        if (!incomplete_) return;
        // Wait no longer than the rest of the escape delay for the sequence's end.
        uint64_t waited = Milliseconds() - incompleteSince_;
        int left = waited >= EscapeDelayMs ? 0 : static_cast<int>(EscapeDelayMs - waited);
        milliseconds = std::min(milliseconds, left);
    }
    std::fflush(stdout);
    if (milliseconds <= 0) return;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, milliseconds) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)))
        inputEnd_ = InputEvent::Kind::HangUp;
}

// After the exit steps: mouse reporting off, curses ended (the normal screen back), then the
// last screen's text on the normal screen when the program ended with text on it.
void TerminalDevice::Shutdown() {
    if (ended_) return;
    std::string text = PresenterExitText();
    if (mouse_) {
        mousemask(0, nullptr);
        putp("\033[?1003l");
    }
    endwin();
    ended_ = true;
    TerminalRestored();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

TerminalDevice* Active = nullptr;

// A process that leaves without Shutdown (an exit from a library) still gets its terminal back.
void RestoreAtExit() {
    if (Active && !isendwin()) {
        putp("\033[?1003l");
        endwin();
        TerminalRestored();
    }
}

}  // namespace

Device* CreateTerminalDevice(std::string& why) {
    if (Active) {
        why = "the terminal device is already running";
        return nullptr;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "standard input and output must be a terminal";
        return nullptr;
    }
    if (!EnsureUtf8(why)) return nullptr;
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        why = "TERM is not set, so the terminal's type is unknown";
        return nullptr;
    }

    SaveTerminalModes();
    set_escdelay(EscapeDelayMs);
    // newterm, unlike initscr, returns to the caller when the terminal type is unknown.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        why = std::string("the terminal type \"") + term + "\" is unknown";
        return nullptr;
    }
    set_term(screen);
    const char* move = tigetstr(const_cast<char*>("cup"));
    if (!move || move == reinterpret_cast<const char*>(-1)) {
        endwin();
        delscreen(screen);
        why = std::string("the terminal type \"") + term + "\" cannot place the cursor";
        return nullptr;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    curs_set(0);
    DefineKeyAliases();

    const char* noColor = std::getenv("NO_COLOR");
    int colours = 0, pairs = 0;
    if (has_colors() && !(noColor && *noColor) && start_color() == OK) {
        colours = COLORS;
        pairs = COLOR_PAIRS;
    }
    ColourDepth depth = ChooseColourDepth(colours, pairs, noColor);
    if (depth != ColourDepth::Monochrome) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    PresenterStart(depth);
    SetStartupVideoMode(TerminalStartupMode(depth));

    bool mouse = MouseWanted(std::getenv("KVMOUSE"));
    if (mouse) {
        mmask_t wanted = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED |
                         BUTTON3_PRESSED | BUTTON3_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED |
                         REPORT_MOUSE_POSITION;
        // The result is what the terminal can report; the second argument would be the old mask.
        mouse = mousemask(wanted, nullptr) != 0;
        if (mouse) {
            mouseinterval(0);
            // Curses asks only for button reports; motion with no button held needs 1003.
            putp("\033[?1003h");
        }
    }
    SetMouseEnabled(mouse);

    erase();
    refresh();
    InstallTerminalSignals(mouse);
    Active = new TerminalDevice(mouse);
    std::atexit(RestoreAtExit);
    return Active;
}
