// Window text: coded text into a window's cells and, when the window is shown, onto the screen
// (or straight onto the screen without a window); raw cell runs of a window; a field flashed in
// another colour until a key waits; and the notice bar, a one-row window in a screen corner.
//
// Positions are 1-based column and row in the window's content, or on the screen without a
// window. Video memory receives mapped attributes; the window's cells and the composite receive
// them as given. Attribute 0 keeps each cell's attribute.
#pragma once

#include <cstdint>

#include "platform/short_str.h"
#include "screen/cells.h"

struct Window;

// The notice bar on the screen, none when there is none.
extern Window* NoticeWindow;

// Writes coded `text` at (col, row) of the window in starting attribute `attr`; a text longer
// than the rest of the row continues on the window's next row and stops at its last cell.
// Without a window, straight onto the screen (the next restore from the composite covers it).
void WriteWindowText(const CodedText& text, uint8_t attr, uint8_t col, uint8_t row, Window* win);
// The characters and attributes of `count` cells of the window from (col, row), cut to the rest
// of the row; empty texts outside the window.
void ReadWindowCells(uint8_t col, uint8_t row, uint8_t count, ShortStr<255>& chars,
                     ShortStr<255>& attrs, Window* win);
// Stores `count` whole cells (character i of chars, attribute i of attrs) from (col, row), cut
// to the rest of the row and to the texts' lengths; repaints the window when shown.
void WriteWindowCells(uint8_t col, uint8_t row, uint8_t count, const ShortStr<255>& chars,
                      const ShortStr<255>& attrs, Window* win);
// Shows `length` cells from (col, row) in `attr` (filled with fillChar unless it is 0) until a
// key is waiting, then restores them; the key is left for the caller.
void FlashField(uint8_t col, uint8_t row, uint8_t length, uint8_t attr, uint8_t fillChar,
                Window* win);
// Replaces the notice bar with one showing `text` (cut to 76) in a corner that `avoid` does not
// reach; an empty text only removes the bar.
void ShowNotice(Window* avoid, const ShortStr<255>& text);
