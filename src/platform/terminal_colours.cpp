// PC text attributes as curses colour pairs and effects, for what the terminal can show.
//
// Attribute byte: bits 0-3 foreground (bit 3 bright), bits 4-6 background, bit 7 blink (or a
// bright background). PC colours number blue 1 and red 4; curses (ANSI) numbers red 1 and
// blue 4, so bits 0 and 2 swap.
#include "platform/terminal_device.h"

namespace {

constexpr int16_t CursesBlack = 0;
constexpr int16_t CursesWhite = 7;

// Eight colours give 64 pairs, 0 to 63. Pair 0 is fixed as grey on black, so the pair of a
// foreground and background is their index with grey on black (7) swapped for 0.
int16_t EightColourPair(int16_t foreground, int16_t background) {
    return static_cast<int16_t>((foreground | (background << 3)) ^ 7);
}

CellStyle EightColourStyle(uint8_t attribute) {
    CellStyle style;
    uint8_t fg = attribute & 0x0F;
    uint8_t bg = (attribute >> 4) & 0x07;
    int16_t foreground = PcToCursesColour(fg & 0x07);
    int16_t background = PcToCursesColour(bg);
    if ((fg & 0x08) && (fg & 0x07) == bg) {
        // A bright colour on its own dim colour: bold alone may not brighten it, so the text
        // would vanish. Dark grey on black becomes dim grey; the others take black or white.
        if (bg == 0) {
            foreground = CursesWhite;
            style.effects |= EffectDim;
        } else {
            foreground = bg == 7 ? CursesBlack : CursesWhite;
            if (foreground == CursesWhite) style.effects |= EffectBold;
        }
    } else if (fg & 0x08) {
        style.effects |= EffectBold;
    }
    if (attribute & 0x80) style.effects |= EffectBlink;
    style.pair = EightColourPair(foreground, background);
    return style;
}

// As a monochrome adapter shows an attribute: equal foreground and background hide the
// character (00h, 08h, 77h), a grey background or a black character on any background is
// reverse video, blue on black is underlined, bit 3 is bold and bit 7 blink.
CellStyle MonochromeStyle(uint8_t attribute) {
    CellStyle style;
    uint8_t fg = attribute & 0x07;
    uint8_t bg = (attribute >> 4) & 0x07;
    style.hidden = fg == bg && (bg == 0 || (attribute & 0x08) == 0);
    if (bg != 0 && (bg == 7 || fg == 0)) style.effects |= EffectReverse;
    if (bg == 0 && fg == 1 && !style.hidden) style.effects |= EffectUnderline;
    if ((attribute & 0x08) && !style.hidden) style.effects |= EffectBold;
    if (attribute & 0x80) style.effects |= EffectBlink;
    return style;
}

}  // namespace

ColourDepth ChooseColourDepth(int colours, int colourPairs, const char* noColor) {
    if (noColor && *noColor) return ColourDepth::Monochrome;
    if (colours >= 16 && colourPairs >= 257) return ColourDepth::Full;
    if (colours >= 8 && colourPairs >= 64) return ColourDepth::Eight;
    return ColourDepth::Monochrome;
}

uint16_t TerminalStartupMode(ColourDepth depth) {
    return depth == ColourDepth::Monochrome ? 7 : 3;
}

int16_t PcToCursesColour(uint8_t c) {
    return static_cast<int16_t>(((c & 1) << 2) | (c & 2) | ((c & 4) >> 2) | (c & 8));
}

CellStyle StyleForAttribute(uint8_t attribute, ColourDepth depth) {
    switch (depth) {
        case ColourDepth::Full: {
            CellStyle style;
            style.pair = static_cast<int16_t>(1 + attribute);
            return style;
        }
        case ColourDepth::Eight:
            return EightColourStyle(attribute);
        case ColourDepth::Monochrome:
            break;
    }
    return MonochromeStyle(attribute);
}

int ColourPairsUsed(ColourDepth depth) {
    switch (depth) {
        case ColourDepth::Full:
            return 257;
        case ColourDepth::Eight:
            return 64;
        case ColourDepth::Monochrome:
            break;
    }
    return 1;
}

void ColoursOfPair(int pair, ColourDepth depth, int16_t& foreground, int16_t& background) {
    foreground = CursesWhite;
    background = CursesBlack;
    if (pair <= 0 || pair >= ColourPairsUsed(depth)) return;
    if (depth == ColourDepth::Full) {
        uint8_t attribute = static_cast<uint8_t>(pair - 1);
        foreground = PcToCursesColour(attribute & 0x0F);
        background = PcToCursesColour(attribute >> 4);
    } else {
        int index = pair ^ 7;
        foreground = static_cast<int16_t>(index & 7);
        background = static_cast<int16_t>(index >> 3);
    }
}
