// The terminal device: the emulated PC screen, keyboard, mouse, clock and speaker on a real
// terminal through ncursesw. CreateTerminalDevice (platform_start.h) starts it. This header holds
// the device's pure parts, so that they can be checked without a terminal: the code page 437
// glyph table, the mapping of PC attributes to curses colours, the key decoder (curses input to
// PC BIOS key events) and the mouse decoder (terminal reports to driver-style mouse events).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"

// Code page 437 glyphs.

// The Unicode character shown for a code page 437 byte; the control range 00h-1Fh and 7Fh have
// their PC glyphs, so no control byte ever reaches the terminal (00h shows as a blank).
char32_t Cp437ToUnicode(uint8_t code);
// The code page 437 byte of a typed character, or -1 when the code page lacks it. Only the
// printable range (20h-7Eh, 80h-FFh) is given: a typed glyph of the control range is no key.
int UnicodeToCp437(char32_t character);
// Appends the glyph of `code` to `out` in UTF-8.
void AppendGlyphUtf8(std::string& out, uint8_t code);
// The screen left behind by a program, as UTF-8 lines for the normal screen after the program
// has ended: every row that holds a non-blank character, trailing blanks cut, each ended by a
// newline. Empty when the whole screen is blank.
std::string ScreenTextForExit(const uint8_t* cells, int columns, int rows);

// Colours.

// What the terminal can show: attributes only (fewer than 8 colours, or NO_COLOR), 8 colours
// with bold for bright foregrounds and blink for bit 7, or 16 colours with a pair for each of
// the 256 attributes (bit 7 a bright background).
enum class ColourDepth : uint8_t { Monochrome, Eight, Full };
ColourDepth ChooseColourDepth(int colours, int colourPairs, const char* noColor);
// The text mode the program starts in: 7 on a monochrome terminal, else 3.
uint16_t TerminalStartupMode(ColourDepth depth);

// A PC colour (0-15: blue is 1, red 4) as a curses colour number (ANSI order: red 1, blue 4).
int16_t PcToCursesColour(uint8_t pcColour);

enum CellEffect : uint8_t {
    EffectBold = 0x01,
    EffectBlink = 0x02,
    EffectReverse = 0x04,
    EffectUnderline = 0x08,
    EffectDim = 0x10,
};
// How one PC attribute is drawn: a colour pair, effects, and whether the character is hidden
// (drawn as a blank, as a monochrome adapter hides it).
struct CellStyle {
    int16_t pair = 0;
    uint8_t effects = 0;
    bool hidden = false;
};
CellStyle StyleForAttribute(uint8_t attribute, ColourDepth depth);
// The pairs the device defines at start-up: numbers 1 to ColourPairsUsed - 1, each with the
// curses foreground and background ColoursOfPair gives. Pair 0 is grey on black.
int ColourPairsUsed(ColourDepth depth);
void ColoursOfPair(int pair, ColourDepth depth, int16_t& foreground, int16_t& background);

// Keys.

// One item of terminal input as curses delivers it (wget_wch): a character, a curses key code
// (KEY_UP, KEY_F(1), ...), or a mouse report standing in the input stream.
struct KeyToken {
    enum class Kind : uint8_t { Character, KeyCode, Mouse };
    Kind kind = Kind::Character;
    int32_t value = 0;
    // keyname() of a key code: terminals define modified keys (Ctrl-Up is "kUP5") at run time,
    // so those codes are known only by name.
    char name[16] = {};
};
KeyToken CharToken(char32_t character);
KeyToken KeyCodeToken(int32_t code, const char* name = nullptr);

// Decodes the PC key at the front of `tokens` (`count` of them, none of them a mouse report).
// Returns how many tokens it used: `event` is then a Key event, or None for input that gives no
// key (a character code page 437 lacks, an unknown escape sequence). Returns 0 when the front is
// an escape sequence that may still be arriving and `complete` is false; with `complete` true
// it always uses at least one token when count > 0.
int DecodeKey(const KeyToken* tokens, int count, bool complete, InputEvent& event);

// The mouse.

// One mouse report in cells (0-based) with the buttons that went down and up in it (bit 0
// left, 1 right, 2 middle), and the wheel.
struct MouseReport {
    int16_t column = 0, row = 0;
    uint8_t pressed = 0, released = 0;
    int8_t wheel = 0;  // -1 up, +1 down
};
// What the decoder remembers between reports: the buttons held and the last position.
struct MouseTracker {
    bool placed = false;
    int16_t column = 0, row = 0;
    uint8_t buttons = 0;
};
// Turns a report into a Mouse event (the buttons now down, the movement in cells since the
// last report; the wheel moves one row). False when the report changes nothing.
bool DecodeMouse(MouseTracker& tracker, const MouseReport& report, InputEvent& event);
// True only when the environment value of KVMOUSE asks for the mouse ("on", "yes", "1",
// "true", any case): left alone, the mouse keeps the terminal's own selection and copy.
bool MouseWanted(const char* kvmouse);

// The screen on a terminal of `lines` lines: all `rows` rows of `cells` when they fit, else the
// first rows - 1 (the least a terminal must hold, `ScreenLinesNeeded`), the last of them with
// the text of the last row laid over it: row 24 of an 80 x 25 screen gives up only the frame
// lines and shadows of row 25, and keeps what the program writes there (a console line, a
// notice) in the columns from its first written character to its last.
int ScreenLinesNeeded(int rows);
void ComposeShownRows(const uint8_t* cells, int columns, int rows, int lines,
                      std::vector<uint8_t>& shown);

// The device's own parts, shared between its files only.

// The presenter (curses must be running): defines the colour pairs of `depth`; draws the cells
// (only rows that changed since the last draw) and the cursor, or a notice while the terminal
// is smaller than the screen; redraws everything after a resize; the last screen's exit text.
void PresenterStart(ColourDepth depth);
void PresenterDraw(const uint8_t* cells, int columns, int rows, const CursorView& cursor);
void PresenterRedraw();
std::string PresenterExitText();
// True while the too-small notice stands in place of the screen: no key is taken then.
bool PresenterShowsNotice();

// Signals: SaveTerminalModes takes the terminal's modes before curses changes them;
// InstallTerminalSignals (curses running) catches every signal whose default action ends the
// process: its handler, on a stack of its own, puts the terminal back (modes, mouse reporting,
// the normal screen) and then lets the signal take its default action. SIGHUP instead only
// marks the terminal as gone (HangupSignalled), for the input path to end the run in order.
// TerminalRestored tells the handlers that the orderly end has put the terminal back itself.
void SaveTerminalModes();
void InstallTerminalSignals(bool mouseReporting);
void TerminalRestored();
bool HangupSignalled();
