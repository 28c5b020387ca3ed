// The window stack: opening, closing, showing, hiding, raising, refreshing, clearing and moving
// windows. Each operation repaints only what it changes and leaves the composite invariant
// (window_manager.h) true.
#include "platform/dos_system.h"
#include "screen/cursor.h"
#include "screen/video.h"
#include "screen/window_manager.h"

Window* BottomWindow = nullptr;
Window* TopWindow = nullptr;
// Its cells start as nullptr, which is why the composite operations test for them.
Window Background;
uint8_t BackgroundChar = ' ';
bool RestoreFromComposite = true;

namespace {
// Record, cells and 16 bytes of alignment slack.
constexpr uint32_t WindowOverheadBytes = 105;

bool TopShownOver(const Window* win) {
    return TopWindow && TopWindow->shown && WindowsOverlap(TopWindow, win);
}

// Takes the window out of the stack. When it was the top, the window below becomes the top and
// leaves the composite.
void Unlink(Window* win) {
    if (win == BottomWindow) {
        BottomWindow = win->next;
        if (BottomWindow) {
            BottomWindow->prev = nullptr;
        } else {
            TopWindow = nullptr;
        }
    } else {
        // Not the bottom window, so prev is set.
        win->prev->next = win->next;
        if (win == TopWindow) {
            TopWindow = win->prev;
            // Must follow the change of TopWindow, since composing stops at that window; otherwise
            // the new top would remain in the composite.
            ComposeBelowTop();
        } else {
            win->next->prev = win->prev;
        }
    }
    win->next = nullptr;
    win->prev = nullptr;
}

// Leaves the composite alone. The former top now belongs in it, and the callers see to that:
// OpenWindow beforehand, BringWindowToTop afterwards.
void LinkOnTop(Window* win) {
    win->prev = TopWindow;
    win->next = nullptr;
    if (TopWindow) {
        TopWindow->next = win;
    } else {
        BottomWindow = win;
    }
    TopWindow = win;
}

// Where the top window was, the one row or column it leaves behind on a move goes back from the
// composite (or is blanked).
void RestoreLeftStrip(Window* win, uint8_t direction) {
    DrawShadow(0, win, ScreenMemory);
    const OuterRect outer = OuterRectangle(win);
    const ClippedArea seen = ClipToScreen(outer.x, outer.y, outer.w, outer.h);
    if (!seen.Visible()) return;
    const bool alongRow = direction == MoveUp || direction == MoveDown;
    int line = 0;
    switch (direction) {
        case MoveUp:
            line = outer.y + outer.h - 1;
            break;
        case MoveDown:
            line = outer.y;
            break;
        case MoveLeft:
            line = outer.x + outer.w - 1;
            break;
        default:
            line = outer.x;
            break;
    }
    // A trailing edge already off the screen uncovers nothing.
    if (line < 1 || line > (alongRow ? ScreenRows : ScreenColumns)) return;
    const int col = alongRow ? seen.col : line;
    const int row = alongRow ? line : seen.row;
    const int count = alongRow ? seen.width : seen.height;
    const CellDirection dir = alongRow ? CellDirection::AlongRow : CellDirection::DownColumn;
    RestoreScreenRun(col, row, count, dir, ' ');
}
}  // namespace

bool OpenWindow(uint8_t tag, int16_t x, int16_t y, uint8_t width, uint8_t height, uint8_t fillAttr,
                uint8_t frameAttr, uint8_t shadowAttr, const FrameChars& frame, uint8_t titlePlace,
                const ShortStr<40>& title) {
    if (width == 0 || width > ScreenColumns || height == 0 || height > ScreenRows) return false;
    const uint16_t cellBytes = static_cast<uint16_t>(width * height * 2);
    if (LargestFreeBlock() < cellBytes + WindowOverheadBytes) return false;

    // The present top window is about to become part of the composite.
    if (TopWindow && TopWindow->shown) PaintWindow(Background.cells, TopWindow);

    Window* win = new Window;
    win->cellBytes = cellBytes;
    win->cellBlock = new uint8_t[cellBytes + 16];
    win->cells = ParagraphStart(win->cellBlock);

    // A window wholly off the screen starts at its first column or row instead.
    if (x + width - 1 < 1 || x > ScreenColumns) x = 1;
    // Height 3 at y = -2 ends on row 0 and is moved to row 1; at y = -1 its last row is visible,
    // so y is kept.
    if (y + height - 1 < 1 || y > ScreenRows) y = 1;
    win->tag = tag;
    win->x = win->viewX = x;
    win->y = win->viewY = y;
    win->width = win->viewWidth = width;
    win->height = win->viewHeight = height;
    win->fillAttr = fillAttr;
    win->frameAttr = frameAttr;
    win->shadowAttr = shadowAttr;
    win->frame = frame;
    win->titlePlace = titlePlace;
    win->title = title;
    FillCells(static_cast<uint16_t>(cellBytes / 2), ' ', fillAttr, win->cells);

    LinkOnTop(win);
    win->shown = 0;
    win->cursor = HiddenCursor;
    // The cursor is kept in screen coordinates, not window ones, so MoveWindowStep has to shift it
    // along with the window.
    win->cursor.row = static_cast<uint8_t>(y);
    win->cursor.column = static_cast<uint8_t>(x);
    return true;
}

void CloseWindow(Window*& win) {
    // `win` may be TopWindow or NoticeWindow itself: work on a copy of the reference.
    Window* closing = win;
    if (!closing) return;
    // Hiding comes first, while the links and cells still exist, so that the screen and composite
    // are put right before the record is freed.
    if (closing->shown) SetWindowShown(0, closing);
    delete[] closing->cellBlock;
    closing->cellBlock = nullptr;
    closing->cells = nullptr;
    Unlink(closing);
    delete closing;
    // When the caller passed TopWindow itself, Unlink has already set it to the window below, and
    // clearing it here would lose the rest of the stack.
    if (win == closing) win = nullptr;
    if (TopWindow) SetCursorPosition(TopWindow->cursor);
}

void SetWindowShown(uint8_t shown, Window* win) {
    if (!win) return;
    shown = shown ? 1 : 0;
    if (win->shown == shown) return;
    // Set before any repainting, because RefreshWindow and ComposeBelowTop read the flag.
    win->shown = shown;
    if (shown) {
        RefreshWindow(win);
    } else if (win == TopWindow) {
        // The composite never contains the top window, so copying from it is enough. A lower
        // window has to be composed out first.
        RestoreWindowArea(win);
        SetCursorShape(HiddenCursor);
    } else {
        ComposeBelowTop();
        RestoreWindowArea(win);
        if (TopShownOver(win)) PaintWindow(ScreenMemory, TopWindow);
    }
}

// After relinking, the former top must enter the composite. RedrawScreen does this when the raised
// window is shown; otherwise refreshing the former top, now an ordinary window, recomposes. If
// that one is hidden too, nothing visible has changed.
void BringWindowToTop(Window* win) {
    if (!win || win == TopWindow) return;
    Window* formerTop = TopWindow;
    Unlink(win);
    LinkOnTop(win);
    if (win->shown) {
        RedrawScreen();
    } else {
        RefreshWindow(formerTop);
    }
}

void RefreshWindow(Window* win) {
    if (!win || !win->shown) return;
    if (win == TopWindow) {
        PaintWindow(ScreenMemory, win);
        return;
    }
    // A lower window is not painted directly, as that would cover the windows above it. Its area
    // is copied from the rebuilt composite, and the top window is repainted only if it overlaps.
    ComposeBelowTop();
    RestoreWindowArea(win);
    if (TopShownOver(win)) PaintWindow(ScreenMemory, TopWindow);
}

void ClearWindow(Window* win) {
    if (!win) return;
    FillCells(static_cast<uint16_t>(win->cellBytes / 2), ' ', win->fillAttr, win->cells);
    if (win->shown) RefreshWindow(win);
}

void MoveWindowStep(uint8_t direction, Window* win) {
    if (!win || !win->shown) return;
    bool allowed = false;
    switch (direction) {
        case MoveUp:
            // The last row must be below row 1: y = -1 with height 3 ends on row 1 and may not go
            // higher. An unknown direction leaves `allowed` false.
            allowed = win->y + win->height - 1 > 1;
            break;
        case MoveDown:
            allowed = win->y < ScreenRows;
            break;
        case MoveLeft:
            allowed = win->x + win->width - 1 > 1;
            break;
        case MoveRight:
            allowed = win->x < ScreenColumns;
            break;
    }
    if (!allowed) return;

    const bool top = win == TopWindow;
    if (top) {
        RestoreLeftStrip(win, direction);
    } else {
        // A lower window is hidden at its old place and shown at the new one; both steps
        // recompose, and its place in the stack is kept.
        SetWindowShown(0, win);
    }
    switch (direction) {
        case MoveUp:
            --win->y;
            --win->cursor.row;
            break;
        case MoveDown:
            ++win->y;
            ++win->cursor.row;
            break;
        case MoveLeft:
            --win->x;
            --win->cursor.column;
            break;
        case MoveRight:
            ++win->x;
            ++win->cursor.column;
            break;
    }
    // Painting and clipping read the view fields, so they must follow before the repaint.
    win->viewX = win->x;
    win->viewY = win->y;
    if (top) {
        RefreshWindow(win);
    } else {
        SetWindowShown(1, win);
    }
}

// The Background's cells are the composite, so painting it copies the composite to the screen. The
// top window comes last, as the composite lacks it; a hidden or absent one is skipped.
void RedrawScreen() {
    ComposeBelowTop();
    PaintWindow(ScreenMemory, &Background);
    RefreshWindow(TopWindow);
}
