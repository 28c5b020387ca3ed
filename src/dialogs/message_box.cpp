// Message boxes, speaker signals and the timed key wait.
#include "dialogs/message_box.h"

#include "dialogs/text_helpers.h"
#include "platform/console.h"
#include "platform/pc_input.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

namespace {

constexpr uint8_t BoxColour = 0x4F;  // white on red, fill and frame
constexpr uint8_t BoxColumn = 2;
constexpr uint8_t BoxWidth = 78;
constexpr uint8_t BoxShadow = 8;
constexpr uint8_t BoxTitlePlace = 1;  // centred in the top line
// The row of the plain console that takes the text when no box can be opened.
constexpr int FallbackRow = 25;

}  // namespace

void ShowMessageBox(const Text& title, const Text& text, double waitSeconds) {
    // Two rows below the cursor, or near the top when the cursor is within the last five rows.
    CursorState cursor;
    ReadCursor(cursor);
    int row = cursor.row;
    if (row > ScreenRows - 5) row = 1;

    Text framedTitle = title;
    if (!title.Empty()) framedTitle = " " + title + " ";

    if (!OpenWindow(0, BoxColumn, static_cast<int16_t>(row + 2), BoxWidth, 1, BoxColour, BoxColour,
                    BoxShadow, SingleLineFrame, BoxTitlePlace, framedTitle)) {
        GotoXY(BoxColumn, FallbackRow);
        ConsoleWrite(CentreText(text, BoxWidth));
        return;
    }
    Window* box = TopWindow;
    box->shown = 1;
    RefreshWindow(box);
    WriteWindowText(CentreText(text, BoxWidth), BoxColour, 1, 1, box);
    if (waitSeconds > 0) {
        WaitKeyOrTimeout(waitSeconds);
    } else {
        while (!KeyWaiting()) ReleaseTimeSlice();
    }
    CloseWindow(box);
}

void ShowErrorBox(const Text& text) {
    Beep(1);
    ShowMessageBox("", text, 0);
    ReadKeyCode();
}

void Beep(uint8_t kind) {
    switch (kind) {
        case 0:
        case 1:
            PlayTone(897, 0.5);
            break;
        case 2:
            PlayTone(200, 0.05);
            break;
        case 3:
            PlayTone(3500, 0.025);
            break;
        default:
            break;
    }
}

void PlayTone(uint16_t frequency, double seconds) {
    double milliseconds = seconds * 1000;
    Sound(frequency);
    if (milliseconds >= 1) Delay(static_cast<int>(milliseconds));
    NoSound();
}

void WaitKeyOrTimeout(double seconds) {
    // The first step always waits, even with a key already waiting.
    int steps = 0;
    do {
        Delay(100);
        ++steps;
        if (KeyWaiting()) break;
    } while (steps < seconds * 10);
    if (KeyWaiting()) ReadKeyCode();
}
