// The presenter: copies the emulated screen into curses and has curses send it. It keeps the
// cells it presented last, so only rows that changed are copied, and a resize can redraw the
// whole screen without waiting for the program. A terminal one line short of the screen (80 x
// 24 for 80 x 25) shows it with its last row laid over the row above (ComposeShownRows).
#include <curses.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal_device.h"

namespace {

ColourDepth Depth = ColourDepth::Full;
std::vector<uint8_t> Last;  // the cells presented last, row-major (character, attribute)
int LastColumns = 0, LastRows = 0;
std::vector<uint8_t> Shown;  // what curses holds: Last as ComposeShownRows gave it
int ShownLines = 0;
CursorView LastCursor;
bool InCurses = false;     // curses holds exactly the cells of Last
bool NoticeShown = false;  // the too-small notice is on the terminal instead
int CursorMode = -1;       // what curs_set was last given

attr_t CursesEffects(uint8_t effects) {
    attr_t attrs = A_NORMAL;
    if (effects & EffectBold) attrs |= A_BOLD;
    if (effects & EffectBlink) attrs |= A_BLINK;
    if (effects & EffectReverse) attrs |= A_REVERSE;
    if (effects & EffectUnderline) attrs |= A_UNDERLINE;
    if (effects & EffectDim) attrs |= A_DIM;
    return attrs;
}

void DrawRow(int y, const uint8_t* cells, int columns) {
    cchar_t row[128];
    columns = std::min(columns, 128);
    for (int x = 0; x < columns; ++x) {
        uint8_t character = cells[2 * x], attribute = cells[2 * x + 1];
        CellStyle style = StyleForAttribute(attribute, Depth);
        wchar_t glyph[2] = {style.hidden ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(character)),
                            0};
        setcchar(&row[x], glyph, CursesEffects(style.effects), style.pair, nullptr);
    }
    mvadd_wchnstr(y, 0, row, columns);
}

void CentreLine(int y, const std::string& text) {
    int length = std::min(static_cast<int>(text.size()), COLS);
    mvaddnstr(y, std::max(0, (COLS - length) / 2), text.c_str(), length);
}

// A plain notice in place of the screen while the terminal is too small to hold it. Keys are
// not taken meanwhile (TerminalDevice drops them), all but Ctrl-C, which quits.
void ShowNotice(int columns, int rows) {
    erase();
    attrset(A_NORMAL);
    std::string need = "kvfix needs " + std::to_string(columns) + " x " +
                       std::to_string(ScreenLinesNeeded(rows)) + "; this terminal is " +
                       std::to_string(COLS) + " x " + std::to_string(LINES) + ".";
    int top = std::max(0, LINES / 2 - 2);
    CentreLine(top, "The terminal window is too small.");
    if (top + 1 < LINES) CentreLine(top + 1, need);
    if (top + 2 < LINES)
        CentreLine(top + 2, "Make it larger to go on; keys typed now are dropped.");
    if (top + 3 < LINES) CentreLine(top + 3, "Ctrl-C quits (a rebuild stops, nothing changes).");
    if (CursorMode != 0) curs_set(0);
    CursorMode = 0;
    wnoutrefresh(stdscr);
    doupdate();
    NoticeShown = true;
}

// Keeps the cells and cursor just presented, and whether curses holds them.
void Remember(const uint8_t* cells, int columns, int rows, const CursorView& cursor,
              bool inCurses) {
    Last.assign(cells, cells + static_cast<size_t>(2 * columns * rows));
    LastColumns = columns;
    LastRows = rows;
    LastCursor = cursor;
    InCurses = inCurses;
}

// Box-drawing glyphs (B3h-DAh): frame lines.
bool IsFrameGlyph(uint8_t character) {
    return character >= 0xB3 && character <= 0xDA;
}

bool IsWritten(uint8_t character) {
    return character != 0x00 && character != ' ' && character != 0xFF && !IsFrameGlyph(character);
}

// The BIOS shape as a curses cursor (PresentScreen has decided whether it is visible): a block
// when it covers most of the cell, else the terminal's usual cursor.
void PlaceCursor(const CursorView& cursor) {
    int mode = 0;
    if (cursor.visible) mode = (cursor.endLine & 0x1F) - (cursor.startLine & 0x1F) >= 3 ? 2 : 1;
    if (mode != CursorMode) {
        // A terminal without a very visible cursor gets its usual one.
        if (curs_set(mode) == ERR && mode == 2) curs_set(1);
        CursorMode = mode;
    }
    leaveok(stdscr, cursor.visible ? FALSE : TRUE);
    int row = std::min<int>(cursor.row, ShownLines);
    if (cursor.visible) wmove(stdscr, row - 1, cursor.column - 1);
}

}  // namespace

int ScreenLinesNeeded(int rows) {
    return rows > 1 ? rows - 1 : rows;
}

void ComposeShownRows(const uint8_t* cells, int columns, int rows, int lines,
                      std::vector<uint8_t>& shown) {
    int kept = lines >= rows ? rows : ScreenLinesNeeded(rows);
    shown.assign(cells, cells + static_cast<size_t>(2 * columns * kept));
    if (kept == rows) return;
    const uint8_t* last = cells + 2 * columns * (rows - 1);
    int first = -1, end = -1;
    for (int x = 0; x < columns; ++x) {
        if (!IsWritten(last[2 * x])) continue;
        if (first < 0) first = x;
        end = x;
    }
    if (first < 0) return;
    uint8_t* target = shown.data() + 2 * columns * (kept - 1);
    std::memcpy(target + 2 * first, last + 2 * first, static_cast<size_t>(2 * (end - first + 1)));
}

void PresenterStart(ColourDepth depth) {
    Depth = depth;
    for (int pair = 1; pair < ColourPairsUsed(depth); ++pair) {
        int16_t foreground = 0, background = 0;
        ColoursOfPair(pair, depth, foreground, background);
        init_pair(static_cast<short>(pair), foreground, background);
    }
    Last.clear();
    LastColumns = LastRows = 0;
    Shown.clear();
    ShownLines = 0;
    InCurses = false;
    NoticeShown = false;
    CursorMode = -1;
}

void PresenterDraw(const uint8_t* cells, int columns, int rows, const CursorView& cursor) {
    if (columns <= 0 || rows <= 0) return;
    bool sameSize = columns == LastColumns && rows == LastRows;
    if (COLS < columns || LINES < ScreenLinesNeeded(rows)) {
        if (!NoticeShown || !sameSize) ShowNotice(columns, rows);
        Remember(cells, columns, rows, cursor, false);
        return;
    }
    static std::vector<uint8_t> composed;
    ComposeShownRows(cells, columns, rows, LINES, composed);
    int lines = static_cast<int>(composed.size()) / (2 * columns);
    bool whole = !InCurses || !sameSize || lines != ShownLines;
    if (whole) erase();
    for (int y = 0; y < lines; ++y) {
        const uint8_t* row = composed.data() + 2 * y * columns;
        if (whole || std::memcmp(row, Shown.data() + 2 * y * columns, 2 * columns) != 0)
            DrawRow(y, row, columns);
    }
    Shown.swap(composed);
    ShownLines = lines;
    Remember(cells, columns, rows, cursor, true);
    NoticeShown = false;
    PlaceCursor(cursor);
    wnoutrefresh(stdscr);
    doupdate();
}

void PresenterRedraw() {
    InCurses = false;
    NoticeShown = false;
    clearok(curscr, TRUE);
    if (Last.empty()) return;
    std::vector<uint8_t> cells = Last;
    PresenterDraw(cells.data(), LastColumns, LastRows, LastCursor);
}

bool PresenterShowsNotice() {
    return NoticeShown;
}

std::string PresenterExitText() {
    if (Last.empty()) return {};
    return ScreenTextForExit(Last.data(), LastColumns, LastRows);
}
