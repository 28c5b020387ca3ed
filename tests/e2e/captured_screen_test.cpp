// The capture parser: SGR state to PC attributes, carried across lines; glyphs by character.
#include "captured_screen.h"

#include <gtest/gtest.h>

TEST(CapturedScreen, SgrSequencesGivePcAttributes) {
    struct Case {
        const char* output;
        int column, row;
        char32_t glyph;
        uint8_t attribute;
    } cases[] = {
        {"ab", 2, 1, U'b', 0x07},                               // terminal default: grey on black
        {"\033[97m\033[44mA", 1, 1, U'A', 0x1F},                // bright white on blue (16 colours)
        {"\033[93m\033[44m\xe2\x94\x8c\nB", 1, 2, U'B', 0x1E},  // state carries to the next line
        {"\033[90m\033[40m ", 1, 1, U' ', 0x08},                // a shadow cell
        {"\033[30m\033[47mX", 1, 1, U'X', 0x70},                // a highlight bar
        {"\033[1;33;41mZ", 1, 1, U'Z', 0x4E},                   // 8 colours: bold is bright
        {"\033[5;37;40mZ", 1, 1, U'Z', 0x87},                   // 8 colours: blink is bit 7
        {"\033[107mZ", 1, 1, U'Z', 0xF7},                       // bright background is bit 7
        {"\033[38;5;12;48;5;4mZ", 1, 1, U'Z', 0x19},            // palette numbers below 16
        {"\033[31;44mR\033[0mZ", 2, 1, U'Z', 0x07},             // reset
        {"\033[31;44mR\033[mZ", 2, 1, U'Z', 0x07},              // reset with no parameter
        {"\033[31;44mR\033[39;49mZ", 2, 1, U'Z', 0x07},         // default colours back
        {"\033[7mZ", 1, 1, U'Z', 0x70},                         // reverse video
        {"\033[1;31mR\033[22mZ", 2, 1, U'Z', 0x04},             // bold off
        {"x\n\ny", 1, 3, U'y', 0x07},                           // an empty line is a row
        {"x", 1, 2, U' ', 0x07},                                // rows past the output are blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        CapturedScreen screen = ParseCapture(c.output, 80, 25);
        EXPECT_EQ(screen.At(c.column, c.row).glyph, c.glyph);
        EXPECT_EQ(screen.At(c.column, c.row).attribute, c.attribute);
    }
}

TEST(CapturedScreen, ColumnsCountCharactersNotBytes) {
    // A frame corner and line (3 bytes each), then text; a row longer than the screen is cut.
    CapturedScreen screen = ParseCapture("\xe2\x94\x8c\xe2\x94\x80*.BLF\n0123456789", 8, 3);
    int column = 0, row = 0;
    ASSERT_TRUE(screen.Find("*.BLF", column, row));
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(screen.At(1, 1).glyph, U'\u250C');
    EXPECT_EQ(screen.RowText(1), "\xe2\x94\x8c\xe2\x94\x80*.BLF");
    EXPECT_EQ(screen.RowText(2), "01234567");
    EXPECT_FALSE(screen.Contains("89"));
    EXPECT_EQ(screen.Text(7, 1, 3), "F  ");
    EXPECT_FALSE(screen.IsBlank());
    EXPECT_TRUE(ParseCapture("\033[44m   \n", 8, 3).IsBlank());
}
