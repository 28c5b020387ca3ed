// The terminal device's input decoders: curses input to PC BIOS key events, and terminal
// mouse reports to driver-style mouse events.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal_device.h"

namespace {

using Tokens = std::vector<KeyToken>;

// Makes one token per code point, not per byte, so U"é" is a single token and the used counts in
// the tables count code points.
Tokens Chars(const std::u32string& text) {
    Tokens tokens;
    for (char32_t c : text) tokens.push_back(CharToken(c));
    return tokens;
}

// A null name leaves only the curses code to identify the key; the cases with codes from 600 up
// rely on the name instead.
Tokens Code(int code, const char* name = nullptr) {
    return {KeyCodeToken(code, name)};
}

constexpr uint8_t S = ShiftLeft, C = ShiftCtrl, A = ShiftAlt;

// An expected key in PC BIOS form. Character 0 with a scan code is an extended key, as F1 is 0 and
// 0x3B; a character outside ASCII has scan 0, as é is 0x82 and 0. The used field is how many
// tokens the key takes, which may be fewer than the case supplies.
struct KeyCase {
    const char* label;
    Tokens tokens;
    int used;
    uint8_t character, scan, shift;
};

// Passing complete as false says more input may follow, so an unfinished sequence can be held
// back; true makes the decoder settle for the tokens it has.
void CheckKeys(const std::vector<KeyCase>& cases, bool complete) {
    for (const KeyCase& c : cases) {
        InputEvent event;
        int used = DecodeKey(c.tokens.data(), static_cast<int>(c.tokens.size()), complete, event);
        EXPECT_EQ(used, c.used) << c.label;
        EXPECT_EQ(event.kind, InputEvent::Kind::Key) << c.label;
        EXPECT_EQ(event.character, c.character) << c.label;
        EXPECT_EQ(event.scan, c.scan) << c.label;
        EXPECT_EQ(event.shift, c.shift) << c.label;
    }
}

// Curses numbers modified function keys in blocks of twelve: 13 is Shift-F1, 25 is Ctrl-F1, and 58
// is 48 + 10, Alt-F10. In the named keys the final digit is one plus Shift 1, Alt 2 and Ctrl 4, so
// kEND6 is 1 + 1 + 4, Ctrl-Shift-End.
TEST(TerminalKeys, CursesKeyCodesGivePcScanCodes) {
    CheckKeys(
        {
            {"F1", Code(KEY_F(1)), 1, 0, 0x3B, 0},
            {"F10", Code(KEY_F(10)), 1, 0, 0x44, 0},
            {"F12", Code(KEY_F(12)), 1, 0, 0x86, 0},
            {"Shift-F1", Code(KEY_F(13)), 1, 0, 0x54, S},
            {"Ctrl-F1", Code(KEY_F(25)), 1, 0, 0x5E, C},
            {"Alt-F10", Code(KEY_F(58)), 1, 0, 0x71, A},
            {"Home", Code(KEY_HOME), 1, 0, 0x47, 0},
            {"Up", Code(KEY_UP), 1, 0, 0x48, 0},
            {"PgUp", Code(KEY_PPAGE), 1, 0, 0x49, 0},
            {"Left", Code(KEY_LEFT), 1, 0, 0x4B, 0},
            {"Right", Code(KEY_RIGHT), 1, 0, 0x4D, 0},
            {"End", Code(KEY_END), 1, 0, 0x4F, 0},
            {"Down", Code(KEY_DOWN), 1, 0, 0x50, 0},
            {"PgDn", Code(KEY_NPAGE), 1, 0, 0x51, 0},
            {"Ins", Code(KEY_IC), 1, 0, 0x52, 0},
            {"Del", Code(KEY_DC), 1, 0, 0x53, 0},
            {"Find as Home", Code(KEY_FIND), 1, 0, 0x47, 0},
            {"Select as End", Code(KEY_SELECT), 1, 0, 0x4F, 0},
            {"keypad Enter", Code(KEY_ENTER), 1, 0x0D, 0x1C, 0},
            {"Backspace key", Code(KEY_BACKSPACE), 1, 0x08, 0x0E, 0},
            {"Shift-Tab", Code(KEY_BTAB), 1, 0, 0x0F, S},
            {"Shift-Up", Code(KEY_SR), 1, 0, 0x48, S},
            // Modified keys the terminal description defines, known by name only.
            {"Ctrl-Up", Code(600, "kUP5"), 1, 0, 0x8D, C},
            {"Ctrl-Left", Code(601, "kLFT5"), 1, 0, 0x73, C},
            {"Ctrl-Right", Code(602, "kRIT5"), 1, 0, 0x74, C},
            {"Ctrl-Shift-End", Code(603, "kEND6"), 1, 0, 0x75, C | S},
            {"Alt-Down", Code(604, "kDN3"), 1, 0, 0xA0, A},
            {"Shift-PgDn", Code(605, "kNXT"), 1, 0, 0x51, S},
        },
        false);
}

// Control codes 1 to 26 are Ctrl letters, except that 0x08, 0x09 and 0x0D give Backspace, Tab and
// Enter without a Ctrl flag. Capitals carry no Shift flag, as a character alone does not tell. A
// lone Esc is returned at once even though complete is false. The Alt-1 literal is split because
// \x1B1 would be read as one hex escape.
TEST(TerminalKeys, CharactersGivePcCharacters) {
    CheckKeys(
        {
            {"Enter", Chars(U"\r"), 1, 0x0D, 0x1C, 0},
            {"Tab", Chars(U"\t"), 1, 0x09, 0x0F, 0},
            {"Backspace as DEL", Chars(U"\x7F"), 1, 0x08, 0x0E, 0},
            {"Backspace as BS", Chars(U"\b"), 1, 0x08, 0x0E, 0},
            {"lone Esc", Chars(U"\x1B"), 1, 0x1B, 0x01, 0},
            {"Ctrl-A", Chars(U"\x01"), 1, 0x01, 0x1E, C},
            {"Ctrl-Z", Chars(U"\x1A"), 1, 0x1A, 0x2C, C},
            {"Ctrl-J", Chars(U"\n"), 1, 0x0A, 0x24, C},
            {"a", Chars(U"a"), 1, 'a', 0x1E, 0},
            {"A", Chars(U"A"), 1, 'A', 0x1E, 0},
            {"?", Chars(U"?"), 1, '?', 0x35, 0},
            {"space", Chars(U" "), 1, ' ', 0x39, 0},
            {"e acute", Chars(U"é"), 1, 0x82, 0, 0},
            {"box line", Chars(U"│"), 1, 0xB3, 0, 0},
            // Alt with a key arrives as Esc and the key.
            {"Alt-X", Chars(U"\x1Bx"), 2, 0, 0x2D, A},
            {"Alt-1",
             Chars(U"\x1B"
                   U"1"),
             2, 0, 0x78, A},
            {"Alt-=", Chars(U"\x1B="), 2, 0, 0x83, A},
            {"Alt-Enter", Chars(U"\x1B\r"), 2, 0, 0x1C, A},
            {"Alt-Backspace", Chars(U"\x1B\x7F"), 2, 0, 0x0E, A},
            {"Ctrl-Alt-A", Chars(U"\x1B\x01"), 2, 0, 0x1E, C | A},
            {"Alt-space", Chars(U"\x1B "), 2, ' ', 0x39, A},
            {"Alt-Up", Tokens{CharToken(0x1B), KeyCodeToken(KEY_UP)}, 2, 0, 0x98, A},
            {"Esc Esc is Esc first", Chars(U"\x1B\x1B"), 1, 0x1B, 0x01, 0},
            {"Alt-O then x", Chars(U"\x1BOx"), 2, 0, 0x18, A},
        },
        false);
}

// Sequences curses leaves undecoded (its terminal description lacks them).
TEST(TerminalKeys, EscapeSequencesCursesMissedAreDecoded) {
    // The number after the semicolon is the modifier: in 1;5C the 5 is 1 + 4, Ctrl, and in 15;2~
    // the 2 is 1 + 1, Shift.
    CheckKeys(
        {
            {"CSI A", Chars(U"\x1B[A"), 3, 0, 0x48, 0},
            {"CSI H", Chars(U"\x1B[H"), 3, 0, 0x47, 0},
            {"CSI 1~", Chars(U"\x1B[1~"), 4, 0, 0x47, 0},
            {"CSI 4~", Chars(U"\x1B[4~"), 4, 0, 0x4F, 0},
            {"CSI 3~", Chars(U"\x1B[3~"), 4, 0, 0x53, 0},
            {"Ctrl-Right", Chars(U"\x1B[1;5C"), 6, 0, 0x74, C},
            {"Shift-F5", Chars(U"\x1B[15;2~"), 7, 0, 0x58, S},
            {"F12", Chars(U"\x1B[24~"), 5, 0, 0x86, 0},
            {"Shift-Tab", Chars(U"\x1B[Z"), 3, 0, 0x0F, S},
            {"SS3 F1", Chars(U"\x1BOP"), 3, 0, 0x3B, 0},
            {"SS3 Down", Chars(U"\x1BOB"), 3, 0, 0x50, 0},
        },
        false);
    // With nothing more to come, these prefixes are taken as Alt with the second character. With
    // complete false, Esc O gives 0 tokens used instead.
    CheckKeys(
        {
            {"Esc [ alone", Chars(U"\x1B["), 2, 0, 0x1A, A},
            {"Esc O alone", Chars(U"\x1BO"), 2, 0, 0x18, A},
        },
        true);
}

// Dropped input still reports its length, so the caller skips it and no part of a report turns up
// as typed characters.
TEST(TerminalKeys, InputWithoutAKeyIsDroppedWhole) {
    struct Case {
        const char* label;
        Tokens tokens;
        bool complete;
        int used;  // 0: wait for the rest of the sequence
    };
    // The trailing x in both mouse cases must survive: the SGR report is 10 tokens up to its M,
    // and the X10 report is Esc [ M plus three more, 6. In the broken sequence only the 3 tokens
    // before KEY_UP go, leaving that key for the next call.
    const Case cases[] = {
        {"glyph of a control code", Chars(U"☺"), false, 1},
        {"outside code page 437", Chars(U"€"), false, 1},
        {"unknown key code", Code(KEY_B2), false, 1},
        {"unknown key name", Code(610, "kxyz5"), false, 1},
        {"SGR mouse report", Chars(U"\x1B[<0;10;5Mx"), false, 10},
        {"X10 mouse report", Chars(U"\x1B[M *%x"), false, 6},
        {"focus report", Chars(U"\x1B[I"), false, 3},
        {"unknown tilde key", Chars(U"\x1B[99~"), false, 5},
        {"sequence still arriving", Chars(U"\x1B[1;5"), false, 0},
        {"Esc O still arriving", Chars(U"\x1BO"), false, 0},
        {"sequence cut short", Chars(U"\x1B[1;5"), true, 5},
        {"sequence broken by a key",
         Tokens{CharToken(0x1B), CharToken('['), CharToken('2'), KeyCodeToken(KEY_UP)}, false, 3},
    };
    for (const Case& c : cases) {
        InputEvent event;
        // Preset to a wrong kind, so None below proves that DecodeKey set it, also when it returns
        // 0.
        event.kind = InputEvent::Kind::Mouse;
        int used = DecodeKey(c.tokens.data(), static_cast<int>(c.tokens.size()), c.complete, event);
        EXPECT_EQ(used, c.used) << c.label;
        EXPECT_EQ(event.kind, InputEvent::Kind::None) << c.label;
    }
}

// A run of input decodes key after key, each using its own tokens.
TEST(TerminalKeys, StreamDecodesKeyAfterKey) {
    Tokens tokens = Chars(U"\x1B[Ax\x1B[1;5D");
    tokens.push_back(KeyCodeToken(KEY_F(1)));
    for (KeyToken t : Chars(U"\x1B\x1B")) tokens.push_back(t);
    std::vector<uint8_t> scans;
    int at = 0;
    while (at < static_cast<int>(tokens.size())) {
        InputEvent event;
        // The decoder gets everything that remains, not one key's share, so a wrong used count
        // would shift each later key.
        int used = DecodeKey(tokens.data() + at, static_cast<int>(tokens.size()) - at, true, event);
        // A count of 0 would leave the position unchanged and loop forever, so this stops the
        // test.
        ASSERT_GT(used, 0);
        at += used;
        scans.push_back(event.scan);
    }
    // The 13 tokens give six keys; the closing Esc pair comes out as two separate Esc keys.
    EXPECT_EQ(scans, (std::vector<uint8_t>{0x48, 0x2D, 0x73, 0x3B, 0x01, 0x01}));
}

// Reports carry absolute cells and button changes, while events carry movement since the last
// position and the full set of held buttons. Bits are left 1, right 2, middle 4: pressing 4 while
// 2 is held gives 6, and releasing 7 clears them all.
TEST(TerminalMouse, ReportsBecomeButtonsAndRelativeMovement) {
    struct Step {
        MouseReport report;
        bool event;
        uint8_t buttons;
        int16_t dx, dy;
    };
    auto at = [](int16_t column, int16_t row, uint8_t pressed = 0, uint8_t released = 0) {
        MouseReport r;
        r.column = column;
        r.row = row;
        r.pressed = pressed;
        r.released = released;
        return r;
    };
    // The wheel report's own position, 30 and 20, must be ignored. The tracker stays at column 13,
    // so the next report at column 11 gives dx -2.
    MouseReport wheelDown = at(30, 20);
    wheelDown.wheel = 1;
    const Step steps[] = {
        {at(10, 5), false, 0, 0, 0},       // the first report only places the pointer
        {at(10, 5, 1), true, 1, 0, 0},     // left down
        {at(12, 4), true, 1, 2, -1},       // dragged
        {at(12, 4, 0, 1), true, 0, 0, 0},  // left up
        {at(12, 4), false, 0, 0, 0},       // nothing changed
        {at(13, 4, 2), true, 2, 1, 0},     // right down, moved
        {at(13, 4, 4), true, 6, 0, 0},     // middle down as well
        {wheelDown, true, 6, 0, 1},        // the wheel moves one row, the pointer stays
        {at(11, 4, 0, 7), true, 0, -2, 0},
    };
    // One tracker serves all the steps, so each expected value depends on the steps before it and
    // their order matters.
    MouseTracker tracker;
    for (size_t i = 0; i < std::size(steps); ++i) {
        InputEvent event;
        EXPECT_EQ(DecodeMouse(tracker, steps[i].report, event), steps[i].event) << "step " << i;
        // Without an event the remaining fields of the step are placeholders and are not compared.
        if (!steps[i].event) continue;
        EXPECT_EQ(event.kind, InputEvent::Kind::Mouse) << "step " << i;
        EXPECT_EQ(event.buttons, steps[i].buttons) << "step " << i;
        EXPECT_EQ(event.dx, steps[i].dx) << "step " << i;
        EXPECT_EQ(event.dy, steps[i].dy) << "step " << i;
    }
}

// The whole value must match: "ON" is accepted, but "onn" and " on" are not. Null and the empty
// string leave the mouse off.
TEST(TerminalMouse, OnlyKvmouseOnSwitchesTheMouseOn) {
    for (const char* value : {"on", "ON", "yes", "1", "true"})
        EXPECT_TRUE(MouseWanted(value)) << value;
    // The cast gives the braced list a single element type; a bare nullptr beside string literals
    // would not deduce. The message tests for null because streaming a null C string is undefined.
    for (const char* value : {(const char*)nullptr, "", "off", "0", "no", "onn", " on"})
        EXPECT_FALSE(MouseWanted(value)) << (value ? value : "(unset)");
}

}  // namespace
