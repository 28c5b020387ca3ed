// The cell primitives: every character that reaches the text screen or an off-screen cell
// buffer is stored by one of these. They know nothing of windows; they work on cell areas given
// by a start address, a row width and a size limit.
//
// A cell is two bytes, the character then the attribute. The byte offset of 1-based
// (column, row) in an area of row width W cells is ((row - 1) * W + column - 1) * 2. A
// screen-shaped area has ScreenColumns cells per row: video memory and the composite.
//
// Attributes are translated through AttributeMap only on their way into video memory; the
// composite and the windows' own cells hold them as given.
//
// Coded text: the byte FFh starts an escape.
//   BYTES            MEANING
//   c (not FFh)      write c in the current attribute
//   FF 00 a          the current attribute becomes a (FF 02 a likewise)
//   FF 01 n c        write c n times (n = 0 writes nothing)
//   FF x (other x)   write x as an ordinary character (FF FF writes one FFh)
// An escape is honoured only when at least three bytes follow the FFh; with fewer left, writing
// stops at the FFh. Attributes inside the text are used as they stand.
//
// Transparent values: a cell written with attribute 0 stores only its character (even when the
// character is 0); one written with character 0 and a non-zero attribute stores only the
// attribute; any other cell is stored whole.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

using CodedText = ShortStr<255>;

constexpr uint8_t CodedEscape = 0xFF;
constexpr uint8_t EscapeAttribute = 0x00;
constexpr uint8_t EscapeRepeat = 0x01;
constexpr uint8_t EscapeAttributeAlt = 0x02;

// Every screen-shaped area (video memory, the composite) is this many bytes.
constexpr uint16_t ScreenAreaBytes = 8000;
constexpr int ScreenAreaCells = 4000;

enum class CellDirection : uint8_t {
    AlongRow,    // next cell to the right, continuing on the next row at the row's end
    DownColumn,  // next cell below in the same column
};

// Stores `count` cells (ch, attr) from `dest` on; no mapping, no retrace wait.
void FillCells(uint16_t count, uint8_t ch, uint8_t attr, uint8_t* dest);

// Copies `height` rows of `width` cells from `source` to the screen-shaped area `dest` at
// (col, row); after each row the source advances by width + sourceSkip cells.
void CopyCellBlock(uint8_t col, uint8_t row, uint8_t width, uint8_t height, uint8_t sourceSkip,
                   uint8_t* dest, const uint8_t* source);

// Copies `count` cells from (col, row) of the screen-shaped area `source` to the same cells of
// `dest`, along the row or down the column.
void CopyCellRun(uint8_t col, uint8_t row, uint8_t count, CellDirection direction, uint8_t* dest,
                 const uint8_t* source);

// Interprets coded `text` from (col, row) of an area of `rowWidth` cells per row and `limit`
// bytes, starting in attribute `attr` (given already mapped when `dest` is video memory).
// Writing stops at the end of the text or when the next cell would lie at or beyond `limit`.
void WriteCodedText(uint8_t col, uint8_t row, uint8_t attr, CellDirection direction,
                    uint8_t rowWidth, uint16_t limit, uint8_t* dest, const CodedText& text);

// The same, writing only the cells from the (skip + 1)th of the text on, and at most
// `maxCells` of them: a frame line clipped at the screen's edges. Escapes in the skipped part
// still take effect.
void WriteCodedTextClipped(uint8_t col, uint8_t row, uint8_t attr, CellDirection direction,
                           uint8_t rowWidth, uint16_t limit, uint8_t* dest, const CodedText& text,
                           int skip, int maxCells);

// The retrace-synchronised store of one cell, with the transparent-value rules.
void StoreCellSynchronised(uint8_t ch, uint8_t attr, uint8_t* address);

// True when `address` lies in video memory; stores there are mapped.
bool IsVideoMemory(const uint8_t* address);
// True when stores at `address` wait for the retrace: colour video memory with SnowCheck set.
bool StoresSynchronised(const uint8_t* address);
