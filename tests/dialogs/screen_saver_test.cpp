// The screen saver as the key reader's idle hook, its wandering clock, and the time texts.
#include "dialogs/screen_saver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/text_helpers.h"
#include "dialogs/utilities.h"
#include "platform/dos_system.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"
#include "screen_cells.h"

namespace {

// Seconds idle when the display procedure was called, or -1.
double idleAtStart = -1;
// Counts the calls of RecordingDisplay; SetUp and the individual cases reset it.
int displayRuns = 0;

// Takes the place of the clock display and returns at once, so a test can tell whether and when
// the saver started without drawing anything.
void RecordingDisplay() {
    ++displayRuns;
    idleAtStart = SecondsSinceMidnight() - IdleStart;
    // Across midnight the difference goes negative. Idle from 23:59:50 is second 86390; 150 s
    // later the clock reads 140, and 140 - 86390 + 86400 gives 150 again.
    if (idleAtStart < 0) idleAtStart += 24 * 3600;
}

// Installs the saver as the keyboard's idle hook, so it runs from inside ReadKeyCode while the
// scripted device waits. The hook, the display procedure and the delay are globals, which is why
// SetUp sets them afresh for each test.
class ScreenSaver : public testing::Test, protected ScreenCells {
  protected:
    MemoryDevice device;

    void SetUp() override {
        const char* argv[] = {"kvfix"};
        // Ten in the morning keeps the ordinary tests away from midnight, and the clock test
        // relies on it for its "am".
        device.SetClock(WallClock{2026, 12, 20, 0, 10, 0, 0, 0});
        StartPlatformForTests(1, argv, "C=/", device);
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        StartCursorUnit();
        StartKeyboard();
        StartVideo();
        // The longest of these texts has 11 characters, which gives the clock box its width of 13.
        UtilMessages.texts = {
            "",        "", "", "", "", "", "", "", "", "", "", "", "-- kvfix --", "Press a key",
            "to go on"};
        ScreenSaverDelay = 150;
        ScreenSaverDisplay = RecordingDisplay;
        // Makes the next check begin a new idle period instead of counting from a start time left
        // by an earlier test.
        RestartIdleTimer = true;
        IdleHook = ScreenSaverCheck;
        idleAtStart = -1;
        displayRuns = 0;
    }
    void TearDown() override {
        // Unhooked so that later tests that read keys do not run the saver.
        IdleHook = nullptr;
        ScreenSaverDisplay = ScreenSaverClock;
        SetLargestFreeBlockForTests(0);
    }
};

}  // namespace

TEST_F(ScreenSaver, StartsOnlyAfterTheDelay) {
    device.Wait(200000);
    device.Text("w");  // wakes the screen and is swallowed
    device.Text("n");
    EXPECT_EQ(ReadKeyCode(), 'n');
    EXPECT_EQ(displayRuns, 1);
    EXPECT_GT(idleAtStart, 150.0);
    // The saver starts once the idle time has passed 150 s, and within a tenth of a second of
    // that.
    EXPECT_LT(idleAtStart, 150.1);

    // A key pressed before the delay is over restarts the idle clock.
    displayRuns = 0;
    // The two waits add up to 200 s, more than the delay, but neither reaches it alone. The saver
    // would start during the second if the first key did not restart the count.
    device.Wait(100000);
    device.Text("a");
    device.Wait(100000);
    device.Text("b");
    EXPECT_EQ(ReadKeyCode(), 'a');
    EXPECT_EQ(ReadKeyCode(), 'b');
    EXPECT_EQ(displayRuns, 0);
}

TEST_F(ScreenSaver, IdleTimeRunsOnAcrossMidnight) {
    // Ten seconds before midnight, so the 150 s delay runs out at 00:02:20 on the next day.
    device.SetClock(WallClock{2026, 12, 20, 0, 23, 59, 50, 0});
    device.Wait(200000);
    device.Text("w");
    device.Text("n");
    EXPECT_EQ(ReadKeyCode(), 'n');
    EXPECT_EQ(displayRuns, 1);
    EXPECT_GT(idleAtStart, 150.0);
    EXPECT_LT(idleAtStart, 150.1);
}

// The saver needs more free memory than the 4000 bytes of the screen: 4000 is refused and 4001 is
// enough. A delay of 0 or a null display procedure switches it off.
TEST_F(ScreenSaver, SwitchedOffOrShortOfMemory) {
    struct Case {
        const char* name;
        int16_t delay;
        ScreenSaverProcedure display;
        uint32_t freeBytes;  // 0: the default figure
        int runs;
    } cases[] = {
        {"delay 0", 0, RecordingDisplay, 0, 0},
        {"no display", 150, nullptr, 0, 0},
        {"room for exactly the screen", 150, RecordingDisplay, 80 * 25 * 2, 0},
        {"one byte more", 150, RecordingDisplay, 80 * 25 * 2 + 1, 1},
    };
    for (const Case& c : cases) {
        ScreenSaverDelay = c.delay;
        ScreenSaverDisplay = c.display;
        SetLargestFreeBlockForTests(c.freeBytes);
        RestartIdleTimer = true;
        displayRuns = 0;
        device.Wait(160000);
        device.Text("x");
        // A running saver swallows the x, so a second key is needed to end the read. Queued in the
        // other cases, it would be left over for the next one.
        if (c.runs) device.Text("y");
        EXPECT_EQ(ReadKeyCode(), c.runs ? 'y' : 'x') << c.name;
        EXPECT_EQ(displayRuns, c.runs) << c.name;
    }
}

TEST_F(ScreenSaver, ClockWandersAndTheScreenComesBack) {
    ScreenSaverDisplay = ScreenSaverClock;
    ASSERT_TRUE(OpenWindow(0, 5, 4, 30, 6, 0x1F, 0x1E, 8,
                           {0xCD, 0xBB, 0xBA, 0xBC, 0xCD, 0xC8, 0xBA, 0xC9}, 1, "Files"));
    Window* win = TopWindow;
    SetWindowShown(1, win);
    WriteWindowText("ORDERS.BLF", 0x1F, 2, 3, win);
    // Written with no window, so this text belongs to no window's contents, yet it must come back
    // too.
    WriteWindowText("straight on the screen", 0x70, 1, 25, nullptr);
    CursorState cursor = StartCursor;
    cursor.row = 12;
    cursor.column = 33;
    SetCursorPosition(cursor);
    SetCursorShape(cursor);
    // Taken with the window, the loose text and the cursor in place; the screen must equal it
    // after the saver ends.
    std::vector<uint8_t> before = Screen();

    // Where the clock box is, and that nothing else is on the screen.
    int boxesSeen = 0;
    std::vector<std::pair<int, int>> places;
    auto inspect = [&] {
        // A failed ASSERT leaves just this lambda, not the test. The count of boxes at the end
        // then comes out short as well.
        ASSERT_NE(TopWindow, win);
        EXPECT_FALSE(RestoreFromComposite);
        const Window* box = TopWindow;
        EXPECT_EQ(box->width, 13);  // the longest message and a blank each side
        EXPECT_EQ(box->height, 3);
        EXPECT_EQ(Row(box->y + 1, box->x, 13), CentreText("Press a key", 13).Str());
        EXPECT_EQ(Row(box->y + 2, box->x, 13), CentreText("to go on", 13).Str());
        EXPECT_EQ(Attr(box->x, box->y + 1), 0x1F);
        // The window's x and y name its first content cell, so the frame lies one cell outside
        // them.
        EXPECT_EQ(Char(box->x - 1, box->y - 1), 0xDA);
        EXPECT_EQ(Attr(box->x - 1, box->y - 1), 0x1E);
        for (int row = 1; row <= ScreenRows; ++row)
            for (int column = 1; column <= ScreenColumns; ++column) {
                // The frame counts as part of the box: with x at 2 and width 13 this covers
                // columns 1 to 15.
                bool inBox = column >= box->x - 1 && column <= box->x + box->width &&
                             row >= box->y - 1 && row <= box->y + box->height;
                if (inBox) continue;
                EXPECT_EQ(Char(column, row), ' ') << column << "," << row;
                EXPECT_EQ(Attr(column, row), 0x0F) << column << "," << row;
            }
        // Target columns 2..80-13-3+1, rows 2..25-6+1.
        EXPECT_GE(box->x, 2);
        // At the far limits, x 65 and y 20, the frame ends at column 78 and row 23, still on the
        // screen.
        EXPECT_LE(box->x, 65);
        EXPECT_GE(box->y, 2);
        EXPECT_LE(box->y, 20);
        places.emplace_back(box->x, box->y);
        ++boxesSeen;
    };
    // Two seconds past the delay, so the first look finds the clock already up.
    device.Wait(152000);
    device.Call(inspect);
    device.Wait(3000);
    device.Call([&] {
        inspect();
        const Window* box = TopWindow;
        std::string time = Row(box->y, box->x, 13);
        EXPECT_NE(time, CentreText("-- kvfix --", 13).Str());
        // A time such as 10:02:35 am has 11 characters and starts at index 1 of the 13, which puts
        // the first colon at index 3 and " am" at index 9.
        EXPECT_EQ(time.substr(3, 1), ":");
        EXPECT_EQ(time.substr(9, 3), " am");  // 10 o'clock
    });
    for (int hop = 0; hop < 4; ++hop) {
        device.Wait(5300);
        device.Call(inspect);
    }
    device.Text("w");
    device.Text("n");

    EXPECT_EQ(ReadKeyCode(), 'n');
    // One look after the start, one at the time line and four in the loop.
    EXPECT_EQ(boxesSeen, 6);
    bool moved = false;
    // One place unlike the first is enough; the box need not have moved at every look.
    for (const auto& place : places) moved = moved || place != places.front();
    EXPECT_TRUE(moved);

    EXPECT_EQ(Screen(), before);
    CursorState after;
    ReadCursor(after);
    EXPECT_EQ(after.row, 12);
    EXPECT_EQ(after.column, 33);
    EXPECT_EQ(after.startLine, cursor.startLine);
    EXPECT_EQ(after.endLine, cursor.endLine);
    EXPECT_TRUE(RestoreFromComposite);
    EXPECT_EQ(TopWindow, win);
    CloseWindow(win);
}

// Style 0 is the 24-hour form; the others count from 1 again after noon, so 13 becomes " 1". Hour
// 0 stays " 0" in each style, and 12 counts as pm.
TEST_F(ScreenSaver, TimeTextStyles) {
    struct Case {
        uint8_t hour;
        const char* styles[4];
    } cases[] = {
        {0, {" 0:05:07", " 0:05 am", " 0:05:07 am", " 0:05:07"}},
        {9, {" 9:05:07", " 9:05 am", " 9:05:07 am", " 9:05:07"}},
        {12, {"12:05:07", "12:05 pm", "12:05:07 pm", "12:05:07"}},
        {13, {"13:05:07", " 1:05 pm", " 1:05:07 pm", " 1:05:07"}},
        {23, {"23:05:07", "11:05 pm", "11:05:07 pm", "11:05:07"}},
    };
    for (const Case& c : cases) {
        device.SetClock(WallClock{2026, 12, 20, 0, c.hour, 5, 7, 0});
        for (uint8_t style = 0; style < 4; ++style)
            EXPECT_EQ(TimeText(style).Str(), c.styles[style])
                << int(c.hour) << " style " << int(style);
        // A style beyond the table gives the same text as style 3.
        EXPECT_EQ(TimeText(255).Str(), c.styles[3]);
    }
    device.SetClock(WallClock{2026, 12, 20, 0, 10, 20, 30, 45});
    // 10 * 3600 + 20 * 60 + 30 is 37230, and the 45 hundredths add 0.45.
    EXPECT_NEAR(SecondsSinceMidnight(), 37230.45, 0.02);
}
