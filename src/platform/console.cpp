// The language run time's console: a full-screen text window over video memory, with the BIOS
// cursor as its cursor, and key input over the BIOS keyboard buffer.
#include "platform/console.h"

#include <cstring>

#include "platform/device.h"
#include "platform/pc_input.h"
#include "platform/pc_video.h"
#include "platform/platform_state.h"

// Writes text straight into VideoMemory as pairs of character and attribute, counting rows and
// columns from 0 inside and from 1 in GotoXY, WhereX and WhereY. No cursor position is stored
// here: CursorAt reads it from the BIOS and PlaceCursor sets it there. ReadKey and KeyPressed
// share ScanPending and PendingScan, which carry the second half of an extended key from one call
// to the next.
bool CheckSnow = false;
uint8_t TextAttr = 0x07;

namespace {
uint16_t CurrentLastMode = 3;
// The scan code of an extended key whose 0 ReadKey has already given.
uint8_t PendingScan = 0;
bool ScanPending = false;

constexpr int BellHertz = 800;
constexpr int BellMs = 100;

uint8_t* Cell(int row, int column) {
    // Each cell takes two bytes: with 80 columns, row 1, column 2 starts at byte 2 * (80 + 2) =
    // 164.
    return VideoMemory + 2 * (row * VideoColumns() + column);
}

void FillCells(int row, int column, int count, uint8_t attribute) {
    // A negative count would turn into a huge size_t, so it is stopped here.
    if (count > 0) FillCellPairs(Cell(row, column), static_cast<size_t>(count), ' ', attribute);
}

void CursorAt(int& row, int& column) {
    uint8_t start, end, r, c;
    BiosReadCursor(0, start, end, r, c);
    // A cursor outside the screen is pulled to the edge, so cell addresses made from it stay on
    // the screen: row 40 of 25 becomes 24.
    row = r < VideoRows() ? r : VideoRows() - 1;
    column = c < VideoColumns() ? c : VideoColumns() - 1;
}

void PlaceCursor(int row, int column) {
    BiosSetCursorPosition(0, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void ScrollUp() {
    int rowBytes = 2 * VideoColumns();
    // The two areas overlap, which memmove allows and memcpy does not.
    std::memmove(VideoMemory, VideoMemory + rowBytes,
                 static_cast<size_t>(rowBytes * (VideoRows() - 1)));
    FillCells(VideoRows() - 1, 0, VideoColumns(), TextAttr);
}

void NextLine(int& row) {
    if (row + 1 < VideoRows()) {
        ++row;
    } else {
        // row stays on the last line, which the scroll has just emptied.
        ScrollUp();
    }
}
}  // namespace

void ResetConsoleState() {
    CheckSnow = false;
    TextAttr = 0x07;
    CurrentLastMode = VideoMode();
    // Otherwise the next ReadKey would give the scan code of a key read before the reset.
    ScanPending = false;
    PendingScan = 0;
}

void TextMode(uint16_t mode) {
    SelectVideoMode(mode);
    CurrentLastMode = VideoMode();
    // The test below looks at the low byte alone, so flag bits above it do not count.
    uint16_t base = VideoMode() & 0xFF;
    // Snow appears only on a colour adapter without an EGA/VGA BIOS.
    CheckSnow = !BiosHasEgaVga() && base <= 3;
    // Must come before ClrScr, which fills the screen with this attribute.
    TextAttr = 0x07;
    ClrScr();
}

uint16_t LastMode() {
    return CurrentLastMode;
}
uint8_t WindowRightEdge() {
    return static_cast<uint8_t>(VideoColumns() - 1);
}
uint8_t WindowBottomEdge() {
    return static_cast<uint8_t>(VideoRows() - 1);
}

void ClrScr() {
    // The rows follow one another in video memory: one fill from the first cell.
    FillCells(0, 0, VideoRows() * VideoColumns(), TextAttr);
    PlaceCursor(0, 0);
}

void ClrEol() {
    int row, column;
    CursorAt(row, column);
    FillCells(row, column, VideoColumns() - column, TextAttr);
}

void GotoXY(int column, int row) {
    if (column < 1 || column > VideoColumns() || row < 1 || row > VideoRows()) return;
    PlaceCursor(row - 1, column - 1);
}

int WhereX() {
    int row, column;
    CursorAt(row, column);
    return column + 1;
}

int WhereY() {
    int row, column;
    CursorAt(row, column);
    return row + 1;
}

void ConsoleWrite(const void* bytes, int count) {
    if (!bytes || count <= 0) return;
    const uint8_t* text = static_cast<const uint8_t*>(bytes);
    int row, column;
    CursorAt(row, column);
    for (int i = 0; i < count; ++i) {
        uint8_t ch = text[i];
        switch (ch) {
            case '\r':
                column = 0;
                break;
            case '\n':
                // The column is kept, so a new line at the left edge needs a carriage return too,
                // as ConsoleWriteLine sends.
                NextLine(row);
                break;
            case '\b':
                if (column > 0) --column;
                break;
            case 7: {
                Device& device = CurrentDevice();
                device.ToneOn(BellHertz);
                device.Sleep(BellMs);
                device.ToneOff();
                break;
            }
            default: {
                uint8_t* cell = Cell(row, column);
                cell[0] = ch;
                cell[1] = TextAttr;
                // The wrap comes as soon as the last column is filled, so a character in the
                // bottom right cell scrolls the screen at once.
                if (++column == VideoColumns()) {
                    column = 0;
                    NextLine(row);
                }
            }
        }
    }
    // The position is tracked in locals during the loop, and the BIOS cursor moves once at the
    // end.
    PlaceCursor(row, column);
}

void ConsoleWrite(const char* text) {
    if (text) ConsoleWrite(text, static_cast<int>(std::strlen(text)));
}

void ConsoleWriteLine(const char* text) {
    ConsoleWrite(text);
    ConsoleWrite("\r\n", 2);
}

uint8_t ReadKey() {
    if (ScanPending) {
        ScanPending = false;
        return PendingScan;
    }
    uint16_t key = BiosReadKey();
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    // F1 arrives as 3B00h: this call gives 0 and the next one 3Bh.
    if (character == 0) {
        PendingScan = static_cast<uint8_t>(key >> 8);
        ScanPending = true;
    }
    return character;
}

bool KeyPressed() {
    // The second half of an extended key is no longer in the BIOS buffer but still counts as
    // waiting.
    if (ScanPending) return true;
    uint16_t key;
    return BiosKeyAvailable(key);
}

void SetCheckBreak(bool /*on*/) {}

void Sound(int hertz) {
    CurrentDevice().ToneOn(hertz);
}
void NoSound() {
    CurrentDevice().ToneOff();
}

void Delay(int milliseconds) {
    // Presented before the sleep, so that output written so far is visible during the pause, and
    // even when the delay is 0.
    PresentScreen(true);
    if (milliseconds > 0) CurrentDevice().Sleep(milliseconds);
}
