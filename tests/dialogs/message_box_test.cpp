// Message boxes, beeps and the timed key wait, on the memory device's virtual clock.
#include "dialogs/message_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/text_helpers.h"
#include "platform/dos_system.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_manager.h"
#include "screen_cells.h"

namespace {

// Checks message boxes, error boxes, beeps and timed waits by scripting the memory device first
// and then making the blocking call. Queued keys, waits and callbacks play back while that call
// runs, so a callback can look at the box while it is up, and the tests check the screen and the
// virtual clock after the call returns. SetUp starts the platform before the cursor, keyboard and
// video units that run on it.
class MessageBox : public testing::Test, protected ScreenCells {
  protected:
    MemoryDevice device;

    void SetUp() override {
        const char* argv[] = {"kvfix"};
        StartPlatformForTests(1, argv, "C=/", device);
        // A device failure becomes an exception, which Google Test reports against the running
        // test.
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        StartCursorUnit();
        StartKeyboard();
        StartVideo();
        RedrawScreen();  // the screen shows the composite, as after any window operation
        // Whole polls and sleeps only: elapsed time is then 100 ms per waiting step.
        device.SetPollCost(0);
    }

    // Starts from StartCursor so that the shape fields stay valid and the tests vary just the row.
    static void PutCursor(int row) {
        CursorState cursor = StartCursor;
        cursor.row = static_cast<uint8_t>(row);
        cursor.column = 10;
        SetCursorPosition(cursor);
    }
    uint64_t Elapsed(uint64_t since) { return device.Milliseconds() - since; }
};

}  // namespace

// With the cursor at row 20 the text lands two rows below it, at 22, with the frame on 21 to 23
// and the shadow on 24. From cursor row 21 on, the box moves to the top and the text is at row 3.
TEST_F(MessageBox, PlacedByTheCursorRow) {
    struct Case {
        int cursorRow;
        int contentRow;
    } cases[] = {{1, 3}, {20, 22}, {21, 3}, {25, 3}};
    for (const Case& c : cases) {
        PutCursor(c.cursorRow);
        std::vector<uint8_t> before = Screen();
        int row = c.contentRow;
        bool seen = false;
        // Queued before the call because ShowMessageBox blocks; the Enter queued after it then
        // ends the wait.
        device.Call([&] {
            seen = true;
            EXPECT_EQ(Row(row, 2, 78), CentreText("Disk full", 78).Str()) << c.cursorRow;
            EXPECT_EQ(Attr(2, row), 0x4F);
            EXPECT_EQ(Char(1, row - 1), 0xDA);  // top-left corner
            EXPECT_EQ(Char(80, row + 1), 0xD9);
            // " Stop " centred in the 80-cell top line: (80 - 6 + 1) / 2 rounds to 38.
            EXPECT_EQ(Row(row - 1, 37, 8), "\xC4 Stop \xC4");
            EXPECT_EQ(Attr(3, row + 2), 0x08);  // shadow below the frame
        });
        device.Enter();
        ShowMessageBox("Stop", "Disk full", 4.0);
        // Without this check the test would pass even if the callback, and the expectations in it,
        // had not run.
        EXPECT_TRUE(seen);
        EXPECT_EQ(Screen(), before) << c.cursorRow;
    }
}

TEST_F(MessageBox, EmptyTitleLeavesTheFrameWhole) {
    PutCursor(5);
    // Cursor row 5 puts the text on row 7, so the top line of the frame is row 6.
    device.Call([&] { EXPECT_EQ(Row(6, 1, 80), "\xDA" + std::string(78, '\xC4') + "\xBF"); });
    device.Enter();
    ShowMessageBox("", "Notice", 4.0);
}

// No key is queued, so the timeout ends each wait. Time passes in 100 ms steps: 0.25 s ends with
// the third step, at 300 ms, and 0.01 s still takes one whole step.
TEST_F(MessageBox, TimedWaitsCountWholeSteps) {
    struct Case {
        double seconds;
        uint64_t milliseconds;
    } cases[] = {{4.0, 4000}, {0.25, 300}, {0.01, 100}, {1.0, 1000}};
    for (const Case& c : cases) {
        uint64_t start = device.Milliseconds();
        ShowMessageBox("", "Timed", c.seconds);
        EXPECT_EQ(Elapsed(start), c.milliseconds) << c.seconds;
        start = device.Milliseconds();
        WaitKeyOrTimeout(c.seconds);
        EXPECT_EQ(Elapsed(start), c.milliseconds) << c.seconds;
    }
}

TEST_F(MessageBox, KeyDuringATimedWaitIsConsumed) {
    device.Wait(1050);
    device.Text("k");
    device.Wait(10);
    device.Text("n");
    uint64_t start = device.Milliseconds();
    ShowMessageBox("", "Timed", 4.0);
    // The key due at 1050 ms is noticed when the eleventh step ends, at 1100 ms.
    EXPECT_EQ(Elapsed(start), 1100);
    EXPECT_EQ(ReadKeyCode(), 'n');

    // A key already waiting still costs the first step, and is consumed.
    device.Text("a");
    device.Text("b");
    start = device.Milliseconds();
    WaitKeyOrTimeout(4.0);
    EXPECT_EQ(Elapsed(start), 100);
    EXPECT_EQ(ReadKeyCode(), 'b');
}

TEST_F(MessageBox, UntimedBoxLeavesTheKeyWaiting) {
    // Zero and negative times both mean no timeout: the box stays until a key comes, but leaves
    // that key for the caller to read.
    for (double seconds : {0.0, -1.0}) {
        device.Wait(700);
        device.Text("k");
        std::vector<uint8_t> before = Screen();
        ShowMessageBox("", "Waiting", seconds);
        EXPECT_EQ(Screen(), before);
        EXPECT_TRUE(KeyWaiting());
        EXPECT_EQ(ReadKeyCode(), 'k');
    }
}

TEST_F(MessageBox, ErrorBoxBeepsAndReadsTheKey) {
    device.Wait(300);
    device.Esc();
    device.Text("n");
    ShowErrorBox("No such file");
    // Stops the test here if no tone was recorded, since the next line indexes the list.
    ASSERT_EQ(device.Tones().size(), 1u);
    EXPECT_EQ(device.Tones()[0].hertz, 897);
    EXPECT_EQ(ReadKeyCode(), 'n');
}

TEST_F(MessageBox, WithoutRoomTheTextGoesToTheConsole) {
    SetLargestFreeBlockForTests(100);
    uint64_t start = device.Milliseconds();
    ShowMessageBox("Stop", "Out of memory", 4.0);
    EXPECT_EQ(Elapsed(start), 0u);  // no wait
    EXPECT_EQ(Row(25, 2, 78), CentreText("Out of memory", 78).Str());
    EXPECT_EQ(Row(24, 1, 80), std::string(80, ' '));  // no frame, no title
    // The figure outlives the test, so it goes back to 0, the default.
    SetLargestFreeBlockForTests(0);
}

TEST_F(MessageBox, BeepKinds) {
    struct Case {
        uint8_t kind;
        int hertz;  // 0: silent
        uint64_t milliseconds;
    } cases[] = {{0, 897, 500}, {1, 897, 500}, {2, 200, 50}, {3, 3500, 25}, {4, 0, 0}, {255, 0, 0}};
    for (const Case& c : cases) {
        // Tones pile up in the device over the cases, so each case compares against the count
        // before its own beep.
        size_t before = device.Tones().size();
        uint64_t start = device.Milliseconds();
        Beep(c.kind);
        if (c.hertz == 0) {
            EXPECT_EQ(device.Tones().size(), before) << int(c.kind);
            EXPECT_EQ(Elapsed(start), 0u);
            continue;
        }
        ASSERT_EQ(device.Tones().size(), before + 1) << int(c.kind);
        const MemoryDevice::Tone& tone = device.Tones().back();
        EXPECT_EQ(tone.hertz, c.hertz);
        EXPECT_EQ(tone.endMs - tone.startMs, c.milliseconds) << int(c.kind);
    }
}
