// The headless memory device: scripted input, a virtual clock, recorded tones.
#include "platform/memory_device.h"

#include <unistd.h>

#include <cstdio>

#include "platform/pc_video.h"
#include "platform/platform_state.h"

namespace {
// Plays a queue of scripted entries against a clock that moves only when the program polls, waits
// or sleeps. The script calls append entries; PollInput and WaitForInput both ask Due, which runs
// pending calls and drops finished waits until an event or an unfinished wait stands at the front.
// Waits are measured from frontSince_, so whatever changes the front must set it too. A program
// that gets nowhere ends in Fail, and this limit is how many fruitless polls or idles in a row
// count as getting nowhere.
constexpr uint64_t EmptyPollLimit = 10'000'000;

// Keys of the PC keyboard by their scan codes, so scripted text carries the scan codes a real
// keyboard would give.
uint8_t ScanOf(uint8_t ch) {
    if (ch == 13) return 0x1C;
    if (ch == 27) return 0x01;
    if (ch == 8) return 0x0E;
    if (ch == 9) return 0x0F;
    return KeyScanCode(ch);
}

// Returns days since 1 January 1970. The year is counted from March, so a leap day falls at its
// end. For 1970-01-01: year 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    // Division truncates towards zero; taking 399 off a negative year first makes it round down,
    // which keeps yoe within 0 to 399.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yoe = static_cast<unsigned>(year - era * 400);
    unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. Day 0 becomes 719468, era 4, doe 135080, yoe 369, doy 306 and mp
// 10, which gives day 1, month 1 and year 1970.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take the leap days out of doe, so that dividing by 365 lands on the right
    // year even on the last day of a leap year.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}
}  // namespace

MemoryDevice::MemoryDevice() {
    failure_ = [this](const std::string& why) {
        std::fprintf(stderr, "memory device: %s\n%s", why.c_str(), ScreenText().c_str());
        std::fflush(stderr);
        // _exit runs no exit handlers and flushes no streams, hence the flush before it.
        _exit(86);
    };
}

void MemoryDevice::Key(uint8_t character, uint8_t scan, uint8_t shift) {
    Entry entry{Entry::Kind::Event, {}, 0, {}};
    entry.event.kind = InputEvent::Kind::Key;
    entry.event.character = character;
    // A scan of 0 asks for the one that belongs to the character.
    entry.event.scan = scan ? scan : ScanOf(character);
    entry.event.shift = shift;
    Append(std::move(entry));
}

void MemoryDevice::Text(const std::string& characters) {
    // The keys go in with shift 0, capital letters included.
    for (unsigned char ch : characters) Key(ch);
}

void MemoryDevice::Extended(uint8_t scan, uint8_t shift) {
    Entry entry{Entry::Kind::Event, {}, 0, {}};
    entry.event.kind = InputEvent::Kind::Key;
    entry.event.character = 0;
    entry.event.scan = scan;
    entry.event.shift = shift;
    Append(std::move(entry));
}

void MemoryDevice::Ctrl(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'Z') return;
    uint8_t lower = static_cast<uint8_t>(letter + 32);
    // The scan comes from the letter, not from the control code: Ctrl+M has character 13, which
    // ScanOf would take for Enter.
    Key(static_cast<uint8_t>(letter - 'A' + 1), ScanOf(lower), ShiftCtrl);
}

void MemoryDevice::Mouse(uint8_t buttons, int dx, int dy) {
    Entry entry{Entry::Kind::Event, {}, 0, {}};
    entry.event.kind = InputEvent::Kind::Mouse;
    entry.event.buttons = buttons;
    entry.event.dx = static_cast<int16_t>(dx);
    entry.event.dy = static_cast<int16_t>(dy);
    Append(std::move(entry));
}

void MemoryDevice::HangUp() {
    Entry entry{Entry::Kind::Event, {}, 0, {}};
    entry.event.kind = InputEvent::Kind::HangUp;
    Append(std::move(entry));
}

void MemoryDevice::Wait(int milliseconds) {
    // Negative times become 0 here, because Due casts waitMs to an unsigned type.
    Append(Entry{Entry::Kind::Wait, {}, milliseconds > 0 ? milliseconds : 0, {}});
}

void MemoryDevice::Call(std::function<void()> action) {
    Append(Entry{Entry::Kind::Call, {}, 0, std::move(action)});
}

void MemoryDevice::F(int n) {
    // F1 gives 0x3B and F10 gives 0x44; other numbers add nothing to the script.
    if (n >= 1 && n <= 10) Extended(static_cast<uint8_t>(0x3A + n));
}

uint8_t MemoryDevice::CharAt(int column, int row) const {
    if (column < 1 || column > VideoColumns() || row < 1 || row > VideoRows()) return 0;
    // A cell is two bytes, character then attribute: column 3 of row 2 on an 80-column screen is
    // at 2 * (80 + 2) = 164.
    return VideoMemory[2 * ((row - 1) * VideoColumns() + column - 1)];
}

uint8_t MemoryDevice::AttrAt(int column, int row) const {
    if (column < 1 || column > VideoColumns() || row < 1 || row > VideoRows()) return 0;
    return VideoMemory[2 * ((row - 1) * VideoColumns() + column - 1) + 1];
}

std::string MemoryDevice::RowText(int row, int column, int count) const {
    std::string text;
    if (row < 1 || row > VideoRows() || column < 1) return text;
    // A negative count means up to the end of the row. Ten cells from column 78 of 80 are clipped
    // to three.
    int last = count < 0 ? VideoColumns() : column + count - 1;
    if (last > VideoColumns()) last = VideoColumns();
    for (int c = column; c <= last; ++c) text += static_cast<char>(CharAt(c, row));
    return text;
}

std::string MemoryDevice::ScreenText() const {
    std::string text;
    for (int row = 1; row <= VideoRows(); ++row) text += RowText(row) + "\n";
    return text;
}

void MemoryDevice::Present(const uint8_t* /*cells*/, int /*columns*/, int /*rows*/,
                           const CursorView& cursor) {
    cursor_ = cursor;
    ++presents_;
}

void MemoryDevice::Append(Entry entry) {
    // A wait added to an empty script must count from now, not from when the previous front entry
    // got there.
    if (script_.empty()) frontSince_ = now_;
    script_.push_back(std::move(entry));
}

void MemoryDevice::PopFront() {
    script_.pop_front();
    frontSince_ = now_;
}

bool MemoryDevice::Due() {
    while (!script_.empty()) {
        Entry& front = script_.front();
        if (front.kind == Entry::Kind::Event) return true;
        if (front.kind == Entry::Kind::Call) {
            // The call leaves the script before it runs, since the action may itself append
            // entries or poll.
            std::function<void()> action = std::move(front.action);
            PopFront();
            if (action) action();
            continue;
        }
        if (now_ - frontSince_ < static_cast<uint64_t>(front.waitMs)) return false;
        // The next entry starts when this wait ended, not when that was noticed: with two waits of
        // 10 ms and a jump of 25 ms, both are over.
        frontSince_ += static_cast<uint64_t>(front.waitMs);
        script_.pop_front();
    }
    return false;
}

bool MemoryDevice::PollInput(InputEvent& event) {
    // Time moves before the script is looked at, so polling alone can bring a wait to its end.
    now_ += static_cast<uint64_t>(pollCost_ > 0 ? pollCost_ : 0);
    if (Due()) {
        event = script_.front().event;
        PopFront();
        emptyPolls_ = 0;
        idleWithInput_ = 0;
        return true;
    }
    if (++emptyPolls_ >= EmptyPollLimit)
        Fail(script_.empty() ? "the program polls for input with the script used up"
                             : "the program polls for input but the clock does not advance");
    return false;
}

void MemoryDevice::WaitForInput(int milliseconds) {
    emptyPolls_ = 0;
    // Input is waiting, yet the program keeps idling without taking it (a key it does not
    // read holds the script back): fail rather than spin for ever.
    if (Due()) {
        if (++idleWithInput_ >= EmptyPollLimit)
            Fail("the program idles while scripted input waits that it never takes");
        return;
    }
    // Due returned false, so a front entry, if there is one, is an unfinished wait and `remaining`
    // below is at least 1.
    if (script_.empty()) Fail("the program waits for input with the script used up");
    // A wait is at the front: let time pass towards its end.
    uint64_t remaining = static_cast<uint64_t>(script_.front().waitMs) - (now_ - frontSince_);
    // Zero or less still moves the clock by 1 ms, so an idle loop gets on. The step stops at the
    // end of the wait: with 10 ms remaining, a step of 50 adds 10.
    uint64_t step = milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 1;
    now_ += step < remaining ? step : remaining;
}

bool MemoryDevice::MayPollWhileKeyWaits() {
    return !script_.empty() && script_.front().kind == Entry::Kind::Event &&
           script_.front().event.kind == InputEvent::Kind::Mouse;
}

WallClock MemoryDevice::Now() {
    int64_t startDays = DaysFromCivil(start_.year, start_.month, start_.day);
    uint64_t startMs =
        ((static_cast<uint64_t>(start_.hour) * 60 + start_.minute) * 60 + start_.second) * 1000 +
        static_cast<uint64_t>(start_.hundredths) * 10;
    // Counted from midnight of the start day, so a late start carries over: 23:59:59 plus 2000 ms
    // is 86,401,000, one day and one second.
    uint64_t total = startMs + now_;
    int64_t days = startDays + static_cast<int64_t>(total / 86'400'000);
    uint64_t inDay = total % 86'400'000;
    WallClock clock;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    clock.year = static_cast<uint16_t>(year);
    clock.month = static_cast<uint8_t>(month);
    clock.day = static_cast<uint8_t>(day);
    // 1 January 1970 was a Thursday (4).
    clock.dayOfWeek = static_cast<uint8_t>(((days % 7) + 11) % 7);
    clock.hour = static_cast<uint8_t>(inDay / 3'600'000);
    clock.minute = static_cast<uint8_t>(inDay / 60'000 % 60);
    clock.second = static_cast<uint8_t>(inDay / 1000 % 60);
    clock.hundredths = static_cast<uint8_t>(inDay / 10 % 100);
    return clock;
}

void MemoryDevice::Sleep(int milliseconds) {
    emptyPolls_ = 0;
    if (milliseconds > 0) now_ += static_cast<uint64_t>(milliseconds);
}

void MemoryDevice::ToneOn(int hertz) {
    // Ending the previous tone first keeps at most one tone open, and that one last in tones_,
    // where ToneOff looks for it.
    ToneOff();
    tones_.push_back(Tone{hertz, now_, 0});
    toneOn_ = true;
}

void MemoryDevice::ToneOff() {
    if (!toneOn_) return;
    tones_.back().endMs = now_;
    toneOn_ = false;
}

[[noreturn]] void MemoryDevice::Fail(const std::string& why) {
    // The counters are cleared first because the handler may throw, and the device can then be
    // used further.
    emptyPolls_ = 0;
    idleWithInput_ = 0;
    if (failure_) failure_(why);
    std::fprintf(stderr, "memory device: %s\n", why.c_str());
    _exit(86);
}
