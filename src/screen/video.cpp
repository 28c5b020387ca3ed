// Video start-up, the 8 x 8 font switch and the video exit step.
#include "screen/video.h"

#include "platform/exit_chain.h"
#include "platform/pc_video.h"
#include "screen/key_reader.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

uint8_t* ScreenMemory = VideoMemory;
uint16_t ScreenMemorySegment = ColourSegment;
uint8_t ScreenColumns = 80;
uint8_t ScreenRows = 25;
const uint8_t* AttributeMap = IdentityAttributes;
bool LcdSwitch = false;

namespace {
uint16_t SavedMode = 3;
uint8_t SavedAttr = 0x07;

void FreeBackground() {
    delete[] Background.cellBlock;
    Background.cellBlock = nullptr;
    Background.cells = nullptr;
}

// A start in a process that already ran the program (tests) releases what the earlier run left.
void ForgetEarlierRun() {
    for (Window* w = BottomWindow; w;) {
        Window* above = w->next;
        delete[] w->cellBlock;
        delete w;
        w = above;
    }
    FreeBackground();
}

// The mode goes back first, because setting a mode resets the console's text attribute.
void VideoExitStep() {
    if (LastMode() != SavedMode) TextMode(SavedMode);
    TextAttr = SavedAttr;
    FreeBackground();
}

}  // namespace

void StartVideo() {
    SavedMode = LastMode();
    SavedAttr = TextAttr;
    TextAttr = 0x0F;

    uint8_t low = static_cast<uint8_t>(SavedMode & 0xFF);
    AttributeMap = (low == 0 || low == 2 || low == 7) ? MonochromeAttributes : IdentityAttributes;
    ScreenMemory = VideoMemory;
    ScreenMemorySegment = SavedMode == 7 ? MonochromeSegment : ColourSegment;

    LcdSwitch = SwitchGiven("LCD");
    if (SwitchGiven("CS")) SnowCheck = true;
    if (LcdSwitch) AttributeMap = MonochromeAttributes;

    ForgetEarlierRun();
    NoticeWindow = nullptr;
    BottomWindow = nullptr;
    TopWindow = nullptr;

    ScreenColumns = static_cast<uint8_t>(WindowRightEdge() + 1);
    ScreenRows = static_cast<uint8_t>(WindowBottomEdge() + 1);

    // The background spans the composite: ScreenColumns cells per row (80 x 50 on the usual
    // screens), so that it and every screen-shaped area share one row width.
    Background = Window{};
    Background.width = ScreenColumns;
    Background.height = static_cast<uint8_t>(ScreenAreaCells / ScreenColumns);
    Background.viewWidth = Background.width;
    Background.viewHeight = Background.height;
    Background.fillAttr = 0x0F;
    Background.frameAttr = 0x0F;
    Background.shown = 1;
    Background.cellBytes = ScreenAreaBytes;
    Background.cursor = HiddenCursor;
    Background.cursor.row = 1;
    Background.cursor.column = 1;
    Background.cellBlock = new uint8_t[ScreenAreaBytes + 16];
    Background.cells = ParagraphStart(Background.cellBlock);
    BackgroundChar = ' ';
    FillCells(ScreenAreaCells, BackgroundChar, 0x0F, Background.cells);

    RegisterExitStep(VideoExitStep);
}

void SwitchScreenLines() {
    bool snow = SnowCheck;
    TextMode(static_cast<uint16_t>(LastMode() ^ Font8x8));
    ScreenRows = static_cast<uint8_t>(WindowBottomEdge() + 1);
    SnowCheck = snow;
    RedrawScreen();
}
