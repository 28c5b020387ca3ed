// The emulated text display: video memory, the text mode, the BIOS cursor and the CGA status port.
#include "platform/pc_video.h"

#include <algorithm>
#include <cstring>

#include "platform/platform_state.h"

// Keeps the display's state in file-level variables that the BIOS-style calls read and change,
// beside a global cell array open to direct writes. Selecting a mode derives the columns and rows
// from it and pulls the cursor inside them. The reset blanks the cells, homes the cursor, selects
// mode 3 and restarts the status port and its read count.
uint8_t VideoMemory[VideoMemoryBytes];

namespace {
uint16_t Mode = 3;
int Columns = 80;
int Rows = 25;
uint8_t CursorStart = 6, CursorEnd = 7;
uint8_t CursorRow = 0, CursorColumn = 0;
uint8_t StatusPort = 0;
uint64_t StatusReads = 0;
}  // namespace

void SelectVideoMode(uint16_t mode) {
    // The low byte picks the mode, with 3 for an unknown one, and only the font bit survives from
    // the rest: 102h gives 80 x 50.
    uint16_t base = mode & 0xFF;
    if (base != 0 && base != 1 && base != 2 && base != 3 && base != 7) base = 3;
    Mode = static_cast<uint16_t>(base | (mode & Font8x8));
    Columns = base <= 1 ? 40 : 80;
    Rows = (mode & Font8x8) ? 50 : 25;
    // Going from 50 rows to 25 moves a cursor on row 40 to row 24.
    if (CursorRow >= Rows) CursorRow = static_cast<uint8_t>(Rows - 1);
    if (CursorColumn >= Columns) CursorColumn = static_cast<uint8_t>(Columns - 1);
}

void FillCellPairs(uint8_t* cells, size_t count, uint8_t ch, uint8_t attr) {
    if (count == 0) return;
    cells[0] = ch;
    cells[1] = attr;
    // The cells stored so far are copied after themselves: a whole screen in a dozen moves.
    const size_t total = count * 2;
    // No copy exceeds what is already filled, so source and destination never overlap, as memcpy
    // requires. For 8000 bytes the last copy starts at 4096 and takes 3904.
    for (size_t filled = 2; filled < total; filled *= 2)
        std::memcpy(cells + filled, cells, std::min(filled, total - filled));
}

void ResetVideoState() {
    FillCellPairs(VideoMemory, VideoMemoryBytes / 2, ' ', 0x07);
    CursorStart = 6;
    CursorEnd = 7;
    CursorRow = 0;
    CursorColumn = 0;
    SelectVideoMode(3);
    StatusPort = 0;
    StatusReads = 0;
}

uint16_t VideoMode() {
    return Mode;
}
int VideoColumns() {
    return Columns;
}
int VideoRows() {
    return Rows;
}
void SetStartupVideoMode(uint16_t mode) {
    SelectVideoMode(mode);
}

uint8_t BiosActivePage() {
    return 0;
}

void BiosSetCursorShape(uint8_t startLine, uint8_t endLine) {
    CursorStart = startLine;
    CursorEnd = endLine;
}

// The page is ignored: every page reports the one cursor.
void BiosReadCursor(uint8_t /*page*/, uint8_t& startLine, uint8_t& endLine, uint8_t& row,
                    uint8_t& column) {
    startLine = CursorStart;
    endLine = CursorEnd;
    row = CursorRow;
    column = CursorColumn;
}

void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    // Only page 0 exists in the modes used.
    if (page != 0) return;
    CursorRow = row;
    CursorColumn = column;
}

bool BiosHasEgaVga() {
    return true;
}

uint8_t ReadVideoStatusPort() {
    ++StatusReads;
    // The first read after a reset gives 1, the next 0, so a loop waiting for either level ends
    // within two reads.
    StatusPort ^= 0x01;
    return StatusPort;
}

uint64_t VideoStatusPortReads() {
    return StatusReads;
}
