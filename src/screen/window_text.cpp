// Window text: coded text and raw cells into windows, and the flashed field.
#include "screen/window_text.h"

#include <algorithm>

#include "platform/pc_input.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_manager.h"

namespace {
// True when a shown window above `win` covers part of it (frame and shadow included).
bool CoveredFromAbove(const Window* win) {
    for (const Window* w = win->next; w; w = w->next)
        if (w->shown && WindowsOverlap(w, win)) return true;
    return false;
}

bool InsideWindow(const Window* win, uint8_t col, uint8_t row) {
    return col >= 1 && row >= 1 && col <= win->width && row <= win->height;
}
}  // namespace

void WriteWindowText(const CodedText& text, uint8_t attr, uint8_t col, uint8_t row, Window* win) {
    if (!win) {
        WriteCodedText(col, row, MapAttribute(attr), CellDirection::AlongRow, ScreenColumns,
                       ScreenAreaBytes, ScreenMemory, text);
        return;
    }
    if (!InsideWindow(win, col, row)) return;
    WriteCodedText(col, row, attr, CellDirection::AlongRow, win->width, win->cellBytes, win->cells,
                   text);
    if (!win->shown) return;

    // Text under a window above, or starting left of the screen, is repainted from the cells so
    // that the screen and the composite stay what the stack shows.
    const int screenCol = win->x + col - 1;
    const int screenRow = win->y + row - 1;
    if (CoveredFromAbove(win) || screenCol < 1) {
        RefreshWindow(win);
        return;
    }
    if (screenCol > ScreenColumns || screenRow < 1 || screenRow > ScreenRows) return;

    // The screen copy follows the screen row and ends at its last column.
    const int rest = ScreenColumns - screenCol + 1;
    const auto c = static_cast<uint8_t>(screenCol);
    const auto r = static_cast<uint8_t>(screenRow);
    WriteCodedTextClipped(c, r, MapAttribute(attr), CellDirection::AlongRow, ScreenColumns,
                          ScreenAreaBytes, ScreenMemory, text, 0, rest);
    if (win != TopWindow && Background.cells)
        WriteCodedTextClipped(c, r, attr, CellDirection::AlongRow, ScreenColumns, ScreenAreaBytes,
                              Background.cells, text, 0, rest);
}

void ReadWindowCells(uint8_t col, uint8_t row, uint8_t count, ShortStr<255>& chars,
                     ShortStr<255>& attrs, Window* win) {
    chars = ShortStr<255>();
    attrs = ShortStr<255>();
    if (!win || !InsideWindow(win, col, row)) return;
    const int cells = std::min(int{count}, win->width - col + 1);
    const uint8_t* cell = win->cells + ((row - 1) * win->width + col - 1) * 2;
    for (int i = 0; i < cells; ++i, cell += 2) {
        chars.Append(cell[0]);
        attrs.Append(cell[1]);
    }
}

void WriteWindowCells(uint8_t col, uint8_t row, uint8_t count, const ShortStr<255>& chars,
                      const ShortStr<255>& attrs, Window* win) {
    if (!win || !InsideWindow(win, col, row)) return;
    // Only cells both texts describe are stored.
    const int cells = std::min({int{count}, win->width - col + 1, chars.Length(), attrs.Length()});
    uint8_t* cell = win->cells + ((row - 1) * win->width + col - 1) * 2;
    for (int i = 0; i < cells; ++i, cell += 2) {
        cell[0] = chars.data[i];
        cell[1] = attrs.data[i];
    }
    if (win->shown) RefreshWindow(win);
}

void FlashField(uint8_t col, uint8_t row, uint8_t length, uint8_t attr, uint8_t fillChar,
                Window* win) {
    if (!win) return;
    CursorState at = win->cursor;
    const int screenCol = win->x + col - 1;
    const int screenRow = win->y + row - 1;
    if (screenCol >= 1 && screenCol <= 255 && screenRow >= 1 && screenRow <= 255) {
        at.column = static_cast<uint8_t>(screenCol);
        at.row = static_cast<uint8_t>(screenRow);
        SetCursorPosition(at);
    }

    ShortStr<255> chars, attrs;
    ReadWindowCells(col, row, length, chars, attrs, win);
    CodedText field = chars;
    if (fillChar != 0)
        for (int i = 1; i <= field.Length(); ++i) field.Set(i, fillChar);
    WriteWindowText(field, attr, col, row, win);

    // The wait gives the host the idle time, as every key wait does.
    while (!KeyWaiting()) ReleaseTimeSlice();
    WriteWindowCells(col, row, static_cast<uint8_t>(chars.Length()), chars, attrs, win);
}
