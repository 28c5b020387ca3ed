// The screen saver (the key reader's idle hook and the wandering clock) and the time texts.
#include "dialogs/screen_saver.h"

#include <cstring>
#include <vector>

#include "dialogs/text_helpers.h"
#include "dialogs/utilities.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

int16_t ScreenSaverDelay = 150;
ScreenSaverProcedure ScreenSaverDisplay = ScreenSaverClock;
double IdleStart = 0;

namespace {

constexpr double SecondsPerDay = 24 * 3600.0;

constexpr uint8_t ClockFill = 0x1F;   // white on blue
constexpr uint8_t ClockFrame = 0x1E;  // yellow on blue
// Messages of UtilMessages shown on the clock's three rows; the first is replaced by the time.
constexpr int FirstClockMessage = 13;
constexpr int ClockRows = 3;

Text TwoPlaces(int value) {
    return IntToText(value, 2);
}

Text TwoDigits(int value) {
    Text digits;
    digits.Append(static_cast<uint8_t>('0' + value / 10 % 10));
    digits.Append(static_cast<uint8_t>('0' + value % 10));
    return digits;
}

// Moves the box |distance| single steps, one way or the other, pausing after each.
void MoveBox(Window* box, int distance, uint8_t forward, uint8_t back, int pauseMs) {
    uint8_t direction = distance > 0 ? forward : back;
    for (int step = distance > 0 ? distance : -distance; step > 0; --step) {
        MoveWindowStep(direction, box);
        Delay(pauseMs);
    }
}

}  // namespace

double SecondsSinceMidnight() {
    DosDateTime now = DosGetDateTime();
    return now.hour * 3600.0 + now.minute * 60.0 + now.second + now.hundredths / 100.0;
}

ShortStr<11> TimeText(uint8_t style) {
    DosDateTime now = DosGetDateTime();
    int hour = now.hour;
    Text text = TwoPlaces(hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
    if (style == 1) text.Truncate(5);
    if (style != 0) {
        text.Append(hour < 12 ? " am" : " pm");
        if (hour > 12) text = TwoPlaces(hour - 12) + text.Copy(3, 255);
    }
    if (style != 2) text.Truncate(8);
    return text;
}

void ScreenSaverCheck() {
    if (ScreenSaverDisplay == nullptr || ScreenSaverDelay < 1) return;
    if (RestartIdleTimer) {
        RestartIdleTimer = false;
        IdleStart = SecondsSinceMidnight();
        return;
    }
    // Idle time counts on across midnight, where the time of day starts again from 0.
    double idle = SecondsSinceMidnight() - IdleStart;
    if (idle < 0) idle += SecondsPerDay;
    if (idle <= ScreenSaverDelay) return;

    size_t bytes = static_cast<size_t>(ScreenColumns) * ScreenRows * 2;
    if (LargestFreeBlock() <= bytes) return;

    CursorState cursor;
    ReadCursor(cursor);
    std::vector<uint8_t> screen(ScreenMemory, ScreenMemory + bytes);
    ClrScr();

    ScreenSaverDisplay();

    // The key that wakes the screen is not passed on.
    RestartIdleTimer = true;
    ReadKeyCode();

    ClrScr();
    std::memcpy(ScreenMemory, screen.data(), bytes);
    SetCursorPosition(cursor);
    SetCursorShape(cursor);
}

void ScreenSaverClock() {
    int textWidth = 0;
    for (int i = 0; i < ClockRows; ++i) {
        int length = UtilMessages.Message(FirstClockMessage + i).Length();
        if (length > textWidth) textWidth = length;
    }
    int boxWidth = textWidth + 2;
    if (boxWidth > ScreenColumns) return;
    if (!OpenWindow(0, 2, 2, static_cast<uint8_t>(boxWidth), ClockRows, ClockFill, ClockFrame, 0,
                    SingleLineFrame, 1, ""))
        return;
    Window* box = TopWindow;

    // The screen behind the box is blank, not the composite: what the box uncovers is blanked.
    RestoreFromComposite = false;
    for (int i = 0; i < ClockRows; ++i)
        WriteWindowText(
            CentreText(UtilMessages.Message(FirstClockMessage + i), static_cast<int16_t>(boxWidth)),
            ClockFill, 1, static_cast<uint8_t>(i + 1), box);
    box->shown = 1;
    RefreshWindow(box);

    Randomize();
    do {
        int column = Random(ScreenColumns - boxWidth - 3) + 2;
        int row = Random(ScreenRows - ClockRows - 3) + 2;
        MoveBox(box, column - box->x, MoveRight, MoveLeft, 5);
        MoveBox(box, row - box->y, MoveDown, MoveUp, 20);
        // About five seconds in one place, the time renewed every 100 ms.
        for (int pass = 0; pass < 50 && !KeyWaiting(); ++pass) {
            Text time = CentreText(TimeText(2), static_cast<int16_t>(boxWidth));
            time.Truncate(80);
            WriteWindowText(time, ClockFill, 1, 1, box);
            Delay(100);
        }
    } while (!KeyWaiting());

    RestoreFromComposite = true;
    CloseWindow(box);
}
