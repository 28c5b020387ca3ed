// Video set-up: mode, segment, attribute map and switches; the line switch; the exit step.
#include "screen/video.h"

#include <string>
#include <vector>

#include "screen_fixture.h"

namespace {

// Tests here feed a video mode and program arguments into the start-up, then read back the globals
// it leaves: the attribute map, the segment, SnowCheck, the screen size and the background cells.
// The later tests also run EndProgram to see what the exit step puts back.
class Video : public ScreenTest {
  protected:
    // Emptied on purpose: a test that needs a screen starts it itself, with its own arguments and
    // mode.
    void SetUp() override {}
};

struct StartCase {
    const char* name;
    uint16_t mode;
    std::vector<const char*> args;
    bool monochromeMap;
    uint16_t segment;
    bool snow;
};

TEST_F(Video, StartChoosesMapSegmentAndSwitches) {
    // A switch needs a leading / or -, matches in either letter case and must be the whole name,
    // so LCDX, CSS, a lone dash and a bare LCD change nothing. Mode 7 and mode 2 choose the
    // monochrome map without a switch, but of these rows only mode 7 changes the segment.
    const std::vector<StartCase> cases = {
        {"colour", 3, {}, false, ColourSegment, false},
        {"monochrome mode", 7, {}, true, MonochromeSegment, false},
        {"lcd switch", 3, {"/lcd"}, true, ColourSegment, false},
        {"cs switch", 3, {"-CS"}, false, ColourSegment, true},
        {"both, with a directory", 3, {"C:\\DATA", "-Lcd", "/cS"}, true, ColourSegment, true},
        {"no switch character", 3, {"LCD", "CS"}, false, ColourSegment, false},
        {"longer names", 3, {"/LCDX", "-CSS", "-"}, false, ColourSegment, false},
        {"mode 2", 2, {}, true, ColourSegment, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.args, c.mode);
        EXPECT_EQ(AttributeMap, c.monochromeMap ? MonochromeAttributes : IdentityAttributes);
        EXPECT_EQ(ScreenMemorySegment, c.segment);
        EXPECT_EQ(SnowCheck, c.snow);
        EXPECT_EQ(ScreenColumns, 80);
        EXPECT_EQ(ScreenRows, 25);
        EXPECT_EQ(TextAttr, 0x0F);
        EXPECT_EQ(TopWindow, nullptr);
        EXPECT_EQ(Background.cells[0], ' ');
        // Cells are pairs of character and attribute, so the last byte of the area is an
        // attribute; the two checks sample both ends of the fill.
        EXPECT_EQ(Background.cells[ScreenAreaBytes - 1], 0x0F);
        // Ends this row's screen before the next Start. The framework calls TearDown once more
        // after the test, so it must stand a second call.
        TearDown();
    }
}

// The monochrome table, derived from its rules in words.
TEST_F(Video, MonochromeTableFollowsItsRules) {
    for (int a = 0; a < 256; ++a) {
        // Bits 4 to 6 are the background, the low four the foreground and bit 7 the blink: 0x9E is
        // background 1, foreground 14, blinking.
        int background = (a >> 4) & 7, foreground = a & 0x0F;
        bool blink = a & 0x80;
        int want;
        if (background == 0) {
            want = foreground == 0 ? 0x00 : foreground < 8 ? 0x07 : 0x0F;
        } else if (background == 7) {
            want = foreground == 7 ? 0x77 : 0x70;
        } else {
            // On backgrounds 1 to 6, black text turns to reverse video and text in its own
            // background colour to 0x08; the rest goes as on black, so 0x4F becomes 0x0F.
            want = foreground == 0            ? 0x70
                   : foreground == background ? 0x08
                   : foreground < 8           ? 0x07
                                              : 0x0F;
        }
        // Blink is added after the colours are chosen: 0x9E gives 0x0F, then 0x8F. Black on black
        // is the exception, with 0x88 in place of 0x80.
        if (blink) want = (background == 0 && foreground == 0) ? 0x88 : want | 0x80;
        EXPECT_EQ(MonochromeAttributes[a], want) << "attribute " << a;
        EXPECT_EQ(IdentityAttributes[a], a);
    }
}

TEST_F(Video, LcdTranslatesWhatReachesTheScreen) {
    Start({"/lcd"});
    WriteWindowText("ab", 0x1E, 1, 1, nullptr);
    WriteWindowText("cd", 0x17, 1, 2, nullptr);
    Window* win = Open(10, 10, 5, 1, false, 0, 0x4F);
    WriteWindowText("ef", 0, 1, 1, win);
    EXPECT_EQ(ScreenAttr(1, 1), 0x0F);
    EXPECT_EQ(ScreenAttr(1, 2), 0x07);
    EXPECT_EQ(ScreenAttr(10, 10), 0x0F);
    // The window's own cells keep the attribute as given.
    EXPECT_EQ(win->cells[1], 0x4F);
}

TEST_F(Video, LineSwitchRedrawsAndExitPutsTheModeBack) {
    // The start-up steps are run by hand because TextAttr has to hold a known value before
    // StartVideo; 0x1E is what the exit must put back.
    const char* argv[] = {"kvfix", "-cs"};
    StartPlatformForTests(2, argv, "C=/", device);
    started = true;
    TextAttr = 0x1E;
    StartCursorUnit();
    StartKeyboard();
    StartVideo();
    Window* win = Open(3, 5, 10, 2);
    WriteWindowText("hello", 0, 1, 1, win);
    SwitchScreenLines();
    EXPECT_EQ(ScreenRows, 50);
    EXPECT_EQ(ScreenColumns, 80);
    EXPECT_TRUE(SnowCheck);
    // The text was written before the switch, so finding it here shows that the windows were drawn
    // again on the 50-line screen.
    EXPECT_EQ(ScreenRowText(5, 3, 5), "hello");
    EXPECT_EQ(InvariantBreak(), "");

    CloseWindow(win);
    // EndProgram leaves by throwing ProgramEnded, and catching it lets the test look at the state
    // after the exit steps.
    try {
        EndProgram(0);
    } catch (const ProgramEnded&) {
    }
    EXPECT_EQ(LastMode(), 3);
    EXPECT_EQ(TextAttr, 0x1E);
    EXPECT_EQ(Background.cells, nullptr);
}

TEST_F(Video, ExitKeepsTheModeWhenUnchanged) {
    Start({}, 7);
    ScreenMemory[0] = 'k';
    try {
        EndProgram(0);
    } catch (const ProgramEnded&) {
    }
    EXPECT_EQ(LastMode(), 7);
    EXPECT_EQ(TextAttr, 0x07);
    EXPECT_EQ(ScreenMemory[0], 'k');  // no mode set, so no clearing
}

}  // namespace
