// The terminal device's tables: code page 437 glyphs, typed characters back to code page 437,
// the exit text, and PC attributes as curses colours on 256-colour, 8-colour and monochrome
// terminals.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal_device.h"

namespace {

TEST(TerminalGlyphs, ControlRangeAndSampleCodes) {
    struct Case {
        uint8_t code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'},      {0x10, U'►'},
        {0x11, U'◄'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'},      {0x7E, U'~'},
        {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'}, {0xB3, U'│'}, {0xC4, U'─'},      {0xC9, U'╔'},
        {0xDB, U'█'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp437ToUnicode(c.code), c.glyph) << "code " << int(c.code);
}

// No byte reaches the terminal as a control character, and no two codes share a glyph (which
// would show a typing slip in the table), apart from 00h drawn as a blank.
TEST(TerminalGlyphs, EveryCodeIsADistinctPrintableGlyph) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(code));
        EXPECT_GE(glyph, 0x20u) << code;
        EXPECT_FALSE(glyph >= 0x7F && glyph <= 0x9F) << code;
        EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph at " << code;
    }
}

// The printable range agrees with the C library's own code page 437 converter.
TEST(TerminalGlyphs, PrintableRangeAgreesWithTheSystemConverter) {
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
    for (int code = 0x20; code < 256; ++code) {
        if (code == 0x7F) continue;
        char in = static_cast<char>(code);
        unsigned char out[4] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = 4;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << code;
        char32_t expected = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t(out[3]) << 24);
        EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(code)), expected) << "code " << code;
    }
    iconv_close(cd);
}

TEST(TerminalGlyphs, TypedCharactersBackToCodePage437) {
    for (int code = 0x20; code < 256; ++code) {
        if (code == 0x7F) continue;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code);
    }
    struct Case {
        char32_t typed;
        int code;
    };
    const Case cases[] = {
        {U'é', 0x82},
        {U'Ñ', 0xA5},
        {U'β', 0xE1},
        {U'μ', 0xE6},
        // Glyphs of the control range are never typed as control codes.
        {U'☺', -1},
        {U'⌂', -1},
        {U'♪', -1},
        // Outside the code page, and the C1 controls.
        {U'€', -1},
        {U'ł', -1},
        {0x85, -1},
        {0x9B, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(UnicodeToCp437(c.typed), c.code) << int(c.typed);
}

std::vector<uint8_t> Screen(const std::vector<std::string>& rows, int columns) {
    std::vector<uint8_t> cells;
    for (const std::string& row : rows)
        for (int i = 0; i < columns; ++i) {
            cells.push_back(i < static_cast<int>(row.size()) ? static_cast<uint8_t>(row[i]) : ' ');
            cells.push_back(0x07);
        }
    return cells;
}

TEST(TerminalGlyphs, ExitTextKeepsNonBlankRowsAsUtf8) {
    std::string halt = "Disk read error \x82\xB3";
    std::string control = std::string("\x07\x1B") + std::string(1, '\0') + "x";
    auto cells = Screen({halt, "", std::string("\0\0 \xFF", 4), control}, 20);
    EXPECT_EQ(ScreenTextForExit(cells.data(), 20, 4),
              "Disk read error é│\n"
              "•← x\n");

    auto blank = Screen({"", "", std::string("\0\0", 2)}, 20);
    EXPECT_EQ(ScreenTextForExit(blank.data(), 20, 3), "");
}

TEST(TerminalColours, PcColoursSwapRedAndBlue) {
    const int16_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (uint8_t c = 0; c < 16; ++c) EXPECT_EQ(PcToCursesColour(c), expected[c]) << int(c);
}

TEST(TerminalColours, DepthAndStartupModeFromTheTerminal) {
    struct Case {
        int colours, pairs;
        const char* noColor;
        ColourDepth depth;
        uint16_t mode;
    };
    const Case cases[] = {
        {256, 65536, nullptr, ColourDepth::Full, 3},
        {16, 257, nullptr, ColourDepth::Full, 3},
        {256, 65536, "1", ColourDepth::Monochrome, 7},
        {256, 65536, "", ColourDepth::Full, 3},  // an empty NO_COLOR is unset
        {8, 64, nullptr, ColourDepth::Eight, 3},
        {16, 256, nullptr, ColourDepth::Eight, 3},  // too few pairs for one per attribute
        {8, 64, "yes", ColourDepth::Monochrome, 7},
        {8, 16, nullptr, ColourDepth::Monochrome, 7},
        {2, 0, nullptr, ColourDepth::Monochrome, 7},
        {-1, -1, nullptr, ColourDepth::Monochrome, 7},
    };
    for (const Case& c : cases) {
        ColourDepth depth = ChooseColourDepth(c.colours, c.pairs, c.noColor);
        EXPECT_EQ(depth, c.depth) << c.colours << " colours, " << c.pairs << " pairs";
        EXPECT_EQ(TerminalStartupMode(depth), c.mode);
    }
}

std::pair<int16_t, int16_t> PairColours(int pair, ColourDepth depth) {
    int16_t fg = -1, bg = -1;
    ColoursOfPair(pair, depth, fg, bg);
    return {fg, bg};
}

TEST(TerminalColours, FullDepthHasAPairForEveryAttribute) {
    for (int a = 0; a < 256; ++a) {
        CellStyle style = StyleForAttribute(static_cast<uint8_t>(a), ColourDepth::Full);
        EXPECT_EQ(style.pair, 1 + a);
        EXPECT_EQ(style.effects, 0);
        EXPECT_FALSE(style.hidden);
    }
    struct Case {
        uint8_t attribute;
        int16_t fg, bg;
    };
    const Case cases[] = {
        {0x07, 7, 0},   // grey on black
        {0x1E, 11, 4},  // yellow on blue
        {0x4F, 15, 1},  // white on red
        {0x30, 0, 6},   // black on cyan
        {0x8F, 15, 8},  // bit 7: a bright (dark grey) background
        {0xC1, 4, 9},   // blue on bright red
    };
    for (const Case& c : cases)
        EXPECT_EQ(PairColours(1 + c.attribute, ColourDepth::Full), std::make_pair(c.fg, c.bg))
            << std::hex << int(c.attribute);
    EXPECT_EQ(ColourPairsUsed(ColourDepth::Full), 257);
}

TEST(TerminalColours, EightColoursUseBoldAndBlinkAndStayReadable) {
    struct Case {
        uint8_t attribute;
        int16_t fg, bg;
        uint8_t effects;
    };
    const Case cases[] = {
        {0x07, 7, 0, 0},
        {0x1E, 3, 4, EffectBold},
        {0x4F, 7, 1, EffectBold},
        {0x70, 0, 7, 0},
        {0x8F, 7, 0, EffectBold | EffectBlink},
        {0xC1, 4, 1, EffectBlink},  // no bright background: bit 7 blinks
        // A bright colour on its own dim colour is given a contrasting one.
        {0x08, 7, 0, EffectDim},
        {0x19, 7, 4, EffectBold},
        {0x7F, 0, 7, 0},
        // Equal colours stay equal: the program hides text that way.
        {0x77, 7, 7, 0},
        {0x00, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CellStyle style = StyleForAttribute(c.attribute, ColourDepth::Eight);
        EXPECT_EQ(PairColours(style.pair, ColourDepth::Eight), std::make_pair(c.fg, c.bg))
            << std::hex << int(c.attribute);
        EXPECT_EQ(style.effects, c.effects) << std::hex << int(c.attribute);
    }
    EXPECT_EQ(StyleForAttribute(0x07, ColourDepth::Eight).pair, 0);

    // Every attribute whose colours differ stays readable, on the background it asks for.
    for (int a = 0; a < 256; ++a) {
        CellStyle style = StyleForAttribute(static_cast<uint8_t>(a), ColourDepth::Eight);
        ASSERT_GE(style.pair, 0);
        ASSERT_LT(style.pair, ColourPairsUsed(ColourDepth::Eight));
        auto [fg, bg] = PairColours(style.pair, ColourDepth::Eight);
        EXPECT_EQ(bg, PcToCursesColour((a >> 4) & 7)) << a;
        if ((a & 0x0F) != ((a >> 4) & 7)) {
            EXPECT_NE(fg, bg) << a;
        }
    }
    // The 64 pairs are 64 different combinations, pair 0 being grey on black.
    std::set<std::pair<int16_t, int16_t>> combinations;
    for (int p = 0; p < 64; ++p) combinations.insert(PairColours(p, ColourDepth::Eight));
    EXPECT_EQ(combinations.size(), 64u);
    EXPECT_EQ(PairColours(0, ColourDepth::Eight), std::make_pair(int16_t(7), int16_t(0)));
}

TEST(TerminalColours, MonochromeShowsAttributesAsAMonochromeAdapter) {
    struct Case {
        uint8_t attribute;
        uint8_t effects;
        bool hidden;
    };
    const Case cases[] = {
        {0x07, 0, false},
        {0x0F, EffectBold, false},
        {0x70, EffectReverse, false},
        {0x01, EffectUnderline, false},
        {0x09, EffectUnderline | EffectBold, false},
        {0x87, EffectBlink, false},
        {0x8F, EffectBold | EffectBlink, false},
        {0xF0, EffectReverse | EffectBlink, false},
        {0x1F, EffectBold, false},  // a colour background shows as normal
        {0x10, EffectReverse, false},
        {0x00, 0, true},
        {0x08, 0, true},
        {0x88, EffectBlink, true},
        {0x77, EffectReverse, true},  // a grey bar without its text
    };
    for (const Case& c : cases) {
        CellStyle style = StyleForAttribute(c.attribute, ColourDepth::Monochrome);
        EXPECT_EQ(style.effects, c.effects) << std::hex << int(c.attribute);
        EXPECT_EQ(style.hidden, c.hidden) << std::hex << int(c.attribute);
        EXPECT_EQ(style.pair, 0);
    }
}

// A terminal one line short of the screen shows the last row's written text over the row above
// it, from its first written character to its last; frame lines, shadows and blanks of that row
// are given up. Cells are (character, attribute) pairs of a 6 x 3 screen.
TEST(TerminalScreenFit, LastRowLaidOverTheRowAbove) {
    auto cells = [](const std::string& rows) {
        std::vector<uint8_t> out;
        for (char c : rows) {
            // "#" stands for a shadow cell: a blank in the shadow's colour.
            out.push_back(static_cast<uint8_t>(c == '#' ? ' ' : c));
            out.push_back(c == '#' ? 0x08 : 0x1F);
        }
        return out;
    };
    auto text = [](const std::vector<uint8_t>& shown) {
        std::string out;
        for (size_t i = 0; i < shown.size(); i += 2) out += static_cast<char>(shown[i]);
        return out;
    };
    const std::string frame(6, '\xCD');
    struct Case {
        std::string screen;  // three rows of six
        int lines;
        std::string shown;
    } cases[] = {
        {"top...middle" + frame, 3, "top...middle" + frame},           // it fits
        {"top...middle" + frame, 2, "top...middle"},                   // a frame line goes
        {"top...middle" + std::string(" ######"), 2, "top...middle"},  // a shadow goes
        {"top...middle" + std::string("\xCDno x\xCD"), 2, "top...mno xe"},
        {"top...middle" + std::string("\x10 hi\x11\xC4"), 2, "top...\x10 hi\x11" "e"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> screen = cells(c.screen), shown;
        ComposeShownRows(screen.data(), 6, 3, c.lines, shown);
        EXPECT_EQ(text(shown), c.shown) << c.screen;
    }
    EXPECT_EQ(ScreenLinesNeeded(25), 24);
    EXPECT_EQ(ScreenLinesNeeded(50), 49);

    // The attributes come with the characters that are laid over.
    std::vector<uint8_t> screen = cells(
                             "ab"
                             "cd"
                             "x\xC4"),
                         shown;
    screen[5] = 0x4F;
    screen[9] = 0x70;
    ComposeShownRows(screen.data(), 2, 3, 2, shown);
    EXPECT_EQ(text(shown), "abxd");
    EXPECT_EQ(shown[5], 0x70);
    EXPECT_EQ(shown[7], 0x1F);
}

}  // namespace
