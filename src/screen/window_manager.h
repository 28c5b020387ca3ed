// The window manager: overlapping text windows in a stack (bottom to top), each with its own
// cell buffer, an optional frame with a title set into it and an optional one-cell shadow.
// Nothing is saved under a window: one off-screen composite holds the background and every
// shown window except the top one, and the top window is painted straight onto the screen.
//
// Composite invariant, kept by every operation here and by window text output: the composite
// holds the background overlaid, bottom to top, by every shown window except TopWindow; the
// screen shows the composite with TopWindow (when shown) painted over it.
//
// Every operation given none (a null Window*) does nothing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/short_str.h"
#include "screen/cells.h"
#include "screen/cursor.h"

// Frame characters in the order below; a first character of 0 means no frame.
using FrameChars = std::array<uint8_t, 8>;
enum FramePlace : int {
    FrameTop = 0,
    FrameTopRight = 1,
    FrameRight = 2,
    FrameBottomRight = 3,
    FrameBottom = 4,
    FrameBottomLeft = 5,
    FrameLeft = 6,
    FrameTopLeft = 7,
};
constexpr FrameChars NoFrame = {0, 0, 0, 0, 0, 0, 0, 0};
// The single-line frame of the program's boxes.
constexpr FrameChars SingleLineFrame = {0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3, 0xDA};

// One window, a heap record. The fields from tag to title are the 60-byte window definition of
// the window definitions file.
struct Window {
    uint8_t tag = 0;  // the owner's; never read here
    int16_t x = 1;    // content's left column, 1-based (may be 0 or negative after moves)
    int16_t y = 1;    // content's top row
    uint8_t width = 1;
    uint8_t height = 1;
    uint8_t fillAttr = 0x0F;
    uint8_t frameAttr = 0x0F;
    uint8_t shadowAttr = 0;  // 0 = no shadow
    FrameChars frame = NoFrame;
    uint8_t titlePlace = 0;  // 0 to 11: line and place of the title
    ShortStr<40> title;
    // Displayed position and size; always equal to x, y, width and height.
    int16_t viewX = 1, viewY = 1;
    uint8_t viewWidth = 1, viewHeight = 1;
    uint16_t cellBytes = 0;        // width * height * 2
    uint8_t* cellBlock = nullptr;  // cellBytes + 16 bytes
    uint8_t* cells = nullptr;      // first 16-byte boundary inside cellBlock
    CursorState cursor;            // applied whenever the window is painted
    uint8_t shown = 0;             // 1 = shown
    Window* next = nullptr;        // the window above, none for the top
    Window* prev = nullptr;        // the window below, none for the bottom
};

// The ends of the stack; both none when no window exists.
extern Window* BottomWindow;
extern Window* TopWindow;

// The screen behind all windows (not in the stack): x = y = 1, ScreenColumns wide, shown, no
// frame; its cells are the composite (a screen-shaped area of ScreenAreaBytes).
extern Window Background;
inline uint8_t& BackgroundAttr = Background.fillAttr;
extern uint8_t BackgroundChar;

// When false, areas a hidden or moved window uncovers are blanked in 0Fh (shadow cells only
// recoloured) instead of copied from the composite. The screen saver clears it while the screen
// does not show the composite.
extern bool RestoreFromComposite;

// Creates a hidden window on top of the stack; false (nothing changed) when width or height is
// 0 or beyond the screen, or memory is short. On success the new window is TopWindow.
bool OpenWindow(uint8_t tag, int16_t x, int16_t y, uint8_t width, uint8_t height, uint8_t fillAttr,
                uint8_t frameAttr, uint8_t shadowAttr, const FrameChars& frame, uint8_t titlePlace,
                const ShortStr<40>& title);
// Hides, unlinks and frees the window; win becomes none.
void CloseWindow(Window*& win);
// Shows (1) or hides (0) the window; nothing when it is already so.
void SetWindowShown(uint8_t shown, Window* win);
void BringWindowToTop(Window* win);
// Repaints a shown window (hidden: nothing).
void RefreshWindow(Window* win);
// Blanks the window's cells in its fill attribute; repaints when shown.
void ClearWindow(Window* win);
// Moves a shown window by one cell while one row or column of it stays on the screen.
enum MoveDirection : uint8_t { MoveUp = 0, MoveDown = 1, MoveLeft = 2, MoveRight = 3 };
void MoveWindowStep(uint8_t direction, Window* win);
// Rebuilds the composite and repaints the whole screen.
void RedrawScreen();

// Internal operations, shared with window text output.

// Paints the window, its frame and its shadow into `target` (ScreenMemory or the composite),
// then applies its cursor.
void PaintWindow(uint8_t* target, Window* win);
// Fills the composite with the background, then paints every shown window below TopWindow.
void ComposeBelowTop();
// Puts back on the screen what lies under the window's outer rectangle and shadow.
void RestoreWindowArea(Window* win);
// Mode 1: draws the shadow into `target`; mode 0: erases it from the screen.
void DrawShadow(uint8_t mode, Window* win, uint8_t* target);
// The four frame lines (coded texts) with the title set into one of them.
void BuildFrameLines(const Window* win, CodedText& top, CodedText& bottom, CodedText& right,
                     CodedText& left);
// True when the outer rectangles (grown by the shadow) share a cell.
bool WindowsOverlap(const Window* a, const Window* b);

// A rectangle clipped to the screen: start column and row, visible width and height (0 when
// nothing of it is on the screen).
struct ClippedArea {
    int col = 1, row = 1, width = 0, height = 0;
    bool Visible() const { return width > 0 && height > 0; }
};
ClippedArea ClipToScreen(int x, int y, int w, int h);
// The view rectangle grown by the frame.
struct OuterRect {
    int x, y, w, h;
};
OuterRect OuterRectangle(const Window* win);
// Puts `count` screen cells from (col, row) back from the composite, or, without
// RestoreFromComposite, writes `blank` over them in 0Fh (blank 0 only recolours).
void RestoreScreenRun(int col, int row, int count, CellDirection direction, uint8_t blank);
// The first 16-byte (paragraph) boundary inside a cell block.
uint8_t* ParagraphStart(uint8_t* block);
