// The emulated PC text display: video memory, the BIOS video services the program uses
// (cursor shape and position, video state) and the CGA status port.
#pragma once

#include <cstddef>
#include <cstdint>

// Up to 127 columns and 4000 cells; each cell is a character byte then an attribute byte.
constexpr int VideoMemoryBytes = 8000;
extern uint8_t VideoMemory[VideoMemoryBytes];
// Stores `count` cells of `ch` in `attr` from `cells` on, in video memory or any area of cells.
void FillCellPairs(uint8_t* cells, size_t count, uint8_t ch, uint8_t attr);

// The text mode: 3 (80 x 25 colour) or 7 (monochrome), with 100h for the 8 x 8 font (50 rows).
constexpr uint16_t Font8x8 = 0x100;
uint16_t VideoMode();
int VideoColumns();
int VideoRows();
// The start-up mode: 3, or 7 when the terminal has fewer than 8 colours or NO_COLOR is set
// (the device decides at start-up through SetStartupVideoMode).
void SetStartupVideoMode(uint16_t mode);

// Int 10h function 0Fh: the active display page (always 0).
uint8_t BiosActivePage();
// Int 10h function 01h: cursor start line (with its control bits) and end line.
void BiosSetCursorShape(uint8_t startLine, uint8_t endLine);
// Int 10h function 03h: shape and 0-based position of the cursor on `page`.
void BiosReadCursor(uint8_t page, uint8_t& startLine, uint8_t& endLine, uint8_t& row,
                    uint8_t& column);
// Int 10h function 02h: 0-based position.
void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column);
// True when the display answers the EGA/VGA font query (always, on the host).
bool BiosHasEgaVga();

// The CGA status port 3DAh: bit 0 toggles on every read, as a retrace would come and go.
uint8_t ReadVideoStatusPort();
// Number of status-port reads so far (tests check that synchronised stores wait).
uint64_t VideoStatusPortReads();
