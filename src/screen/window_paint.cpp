// Painting windows with their frames and shadows, composing the composite, and restoring the
// screen under a window.
#include "screen/cursor.h"
#include "screen/video.h"
#include "screen/window_manager.h"

namespace {
constexpr uint8_t BlankAttr = 0x0F;

// The attribute a window part is written in: translated only for video memory.
uint8_t AttrFor(const uint8_t* target, uint8_t attr) {
    return IsVideoMemory(target) ? MapAttribute(attr) : attr;
}

// The coded text that writes `count` copies of `ch` (character 0: recolour only).
CodedText RepeatText(int count, uint8_t ch) {
    CodedText text;
    const uint8_t bytes[4] = {CodedEscape, EscapeRepeat, static_cast<uint8_t>(count), ch};
    text.Assign(bytes, 4);
    return text;
}

// A line is drawn only if its own column or row is on the screen, so a window partly outside loses
// just the sides that fall off. With outer.x = 0 the left line is skipped while the top line
// starts with its second character.
void DrawFrame(uint8_t* target, const Window* win) {
    CodedText top, bottom, right, left;
    BuildFrameLines(win, top, bottom, right, left);
    const OuterRect outer = OuterRectangle(win);
    const ClippedArea seen = ClipToScreen(outer.x, outer.y, outer.w, outer.h);
    if (!seen.Visible()) return;
    const uint8_t attr = AttrFor(target, win->frameAttr);
    const int lastCol = outer.x + outer.w - 1;
    const int lastRow = outer.y + outer.h - 1;
    // Frame cells beyond an edge are left out; the lines are clipped cell by cell so that
    // escapes in a title keep their meaning.
    auto column = [&](int col, const CodedText& line) {
        if (col < 1 || col > ScreenColumns) return;
        // The skip is the number of leading line cells above the screen: outer.y = -1 gives
        // seen.row 1 and a skip of 2.
        WriteCodedTextClipped(static_cast<uint8_t>(col), static_cast<uint8_t>(seen.row), attr,
                              CellDirection::DownColumn, ScreenColumns, ScreenAreaBytes, target,
                              line, seen.row - outer.y, seen.height);
    };
    auto row = [&](int r, const CodedText& line) {
        if (r < 1 || r > ScreenRows) return;
        WriteCodedTextClipped(static_cast<uint8_t>(seen.col), static_cast<uint8_t>(r), attr,
                              CellDirection::AlongRow, ScreenColumns, ScreenAreaBytes, target, line,
                              seen.col - outer.x, seen.width);
    };
    column(outer.x, left);
    column(lastCol, right);
    row(outer.y, top);
    row(lastRow, bottom);
}
}  // namespace

// Position and count are narrowed to bytes, so callers clip first. The composite has the shape of
// the screen, which lets one position serve as both source and destination.
void RestoreScreenRun(int col, int row, int count, CellDirection direction, uint8_t blank) {
    if (RestoreFromComposite && Background.cells) {
        CopyCellRun(static_cast<uint8_t>(col), static_cast<uint8_t>(row),
                    static_cast<uint8_t>(count), direction, ScreenMemory, Background.cells);
    } else {
        WriteCodedText(static_cast<uint8_t>(col), static_cast<uint8_t>(row),
                       MapAttribute(BlankAttr), direction, ScreenColumns, ScreenAreaBytes,
                       ScreenMemory, RepeatText(count, blank));
    }
}

// Does not test `shown`; callers decide that. It serves the Background as well, whose cells are
// the composite itself. Because the cursor is applied even when the target is the composite, the
// window painted last determines it.
void PaintWindow(uint8_t* target, Window* win) {
    if (!win || !target || !win->cells) return;
    const ClippedArea seen = ClipToScreen(win->viewX, win->viewY, win->viewWidth, win->viewHeight);
    if (seen.Visible()) {
        const int skipRows = win->viewY < 1 ? 1 - win->viewY : 0;
        const int skipCols = win->viewX < 1 ? 1 - win->viewX : 0;
        // Starts at the first visible cell, two bytes per cell. With viewX = -2 and width 10,
        // three columns are skipped, so the start is 6 bytes into the row; seven cells are
        // visible, and the remaining three are passed below as the part of each buffer row that is
        // not copied.
        const uint8_t* first = win->cells + (skipRows * win->width + skipCols) * 2;
        CopyCellBlock(static_cast<uint8_t>(seen.col), static_cast<uint8_t>(seen.row),
                      static_cast<uint8_t>(seen.width), static_cast<uint8_t>(seen.height),
                      static_cast<uint8_t>(win->width - seen.width), target, first);
    }
    // Frame and shadow stay outside the visibility test because they reach past the content and
    // may be on the screen when no content cell is.
    if (win->frame[0] != 0) DrawFrame(target, win);
    if (win->shadowAttr != 0) DrawShadow(1, win, target);
    SetCursorShape(win->cursor);
    SetCursorPosition(win->cursor);
}

void DrawShadow(uint8_t mode, Window* win, uint8_t* target) {
    if (!win || win->shadowAttr == 0) return;
    const OuterRect outer = OuterRectangle(win);
    // The outer rectangle moved one cell right and down: its rows give the shadow column, its
    // columns the shadow row.
    const ClippedArea moved = ClipToScreen(outer.x + 1, outer.y + 1, outer.w, outer.h);
    // An outer rectangle of x = 5, w = 10 covers columns 5 to 14, so the shadow column is 15 and
    // the shadow row runs over columns 6 to 15. The corner cell belongs to both runs, which is
    // harmless because they use the same attribute.
    const int shadowCol = outer.x + outer.w;
    const int shadowRow = outer.y + outer.h;
    const bool columnSeen = shadowCol >= 1 && shadowCol <= ScreenColumns && moved.height > 0;
    const bool rowSeen = shadowRow >= 1 && shadowRow <= ScreenRows && moved.width > 0;

    if (mode == 1) {
        if (!target) return;
        // The runs below use character 0, so the text under a shadow stays readable and only its
        // colour changes.
        const uint8_t attr = AttrFor(target, win->shadowAttr);
        if (columnSeen)
            WriteCodedText(static_cast<uint8_t>(shadowCol), static_cast<uint8_t>(moved.row), attr,
                           CellDirection::DownColumn, ScreenColumns, ScreenAreaBytes, target,
                           RepeatText(moved.height, 0));
        if (rowSeen)
            WriteCodedText(static_cast<uint8_t>(moved.col), static_cast<uint8_t>(shadowRow), attr,
                           CellDirection::AlongRow, ScreenColumns, ScreenAreaBytes, target,
                           RepeatText(moved.width, 0));
        return;
    }
    // Erasing ignores `target` and works on the screen. It relies on the window's position being
    // unchanged since the shadow was drawn.
    if (columnSeen)
        RestoreScreenRun(shadowCol, moved.row, moved.height, CellDirection::DownColumn, 0);
    if (rowSeen) RestoreScreenRun(moved.col, shadowRow, moved.width, CellDirection::AlongRow, 0);
}

void ComposeBelowTop() {
    if (!Background.cells) return;
    FillCells(ScreenAreaCells, BackgroundChar, BackgroundAttr, Background.cells);
    // Walking upwards lets each higher window paint over the lower ones. The walk stops at
    // TopWindow, so change the stack links and `shown` flags before calling this.
    for (Window* w = BottomWindow; w && w != TopWindow; w = w->next)
        if (w->shown) PaintWindow(Background.cells, w);
}

// Uses the window's current position, so it must run before a move, and copies whatever the
// composite holds, so the composite must be up to date. It also overwrites any part of TopWindow
// lying there; callers paint that again.
void RestoreWindowArea(Window* win) {
    if (!win) return;
    const OuterRect outer = OuterRectangle(win);
    const ClippedArea seen = ClipToScreen(outer.x, outer.y, outer.w, outer.h);
    if (!seen.Visible()) return;
    if (win->shadowAttr) DrawShadow(0, win, ScreenMemory);
    // Blank is a space here, not 0: without the composite the window's own characters must go, not
    // just their colour.
    for (int r = seen.row; r < seen.row + seen.height; ++r)
        RestoreScreenRun(seen.col, r, seen.width, CellDirection::AlongRow, ' ');
}
