// The code page 437 glyph table: what the terminal shows for each byte of the emulated screen.
#include <string>

#include "platform/terminal_device.h"

namespace {

// One glyph per code. The control range shows the PC's glyphs (00h is blank) and FFh, a
// non-breaking blank on the PC, stays a blank.
// clang-format off
constexpr char32_t Glyphs[256] = {
    // 00h-1Fh
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 20h-7Fh
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 80h-FFh
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

// Characters typed that look like a code page 437 glyph under another code point.
struct Alias {
    char32_t character;
    uint8_t code;
};
constexpr Alias Aliases[] = {
    {U'β', 0xE1},  // beta for sharp s
    {U'μ', 0xE6},  // Greek mu for micro sign
    {U'Ω', 0xEA},  // ohm sign for omega
    {U'∑', 0xE4},  // n-ary sum for sigma
    {U'ϵ', 0xEE}, {U'∈', 0xEE},
};

bool IsBlankCode(uint8_t code) {
    return code == 0x00 || code == 0x20 || code == 0xFF;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
    return Glyphs[code];
}

int UnicodeToCp437(char32_t character) {
    if (character >= 0x20 && character <= 0x7E) return static_cast<int>(character);
    for (int code = 0x80; code <= 0xFF; ++code)
        if (Glyphs[code] == character) return code;
    for (const Alias& alias : Aliases)
        if (alias.character == character) return alias.code;
    return -1;
}

void AppendGlyphUtf8(std::string& out, uint8_t code) {
    char32_t c = Glyphs[code];
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ScreenTextForExit(const uint8_t* cells, int columns, int rows) {
    std::string out;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* line = cells + 2 * row * columns;
        int used = columns;
        while (used > 0 && IsBlankCode(line[2 * (used - 1)])) --used;
        if (used == 0) continue;
        for (int column = 0; column < used; ++column) AppendGlyphUtf8(out, line[2 * column]);
        out += '\n';
    }
    return out;
}
