// Parsing of tmux's capture-pane -e output into cells with PC attributes.
#include "captured_screen.h"

#include <cstddef>

namespace {

// ANSI colour order (red 1, blue 4) and PC order (blue 1, red 4) differ by swapping bits 0 and
// 2; the swap is its own inverse.
uint8_t AnsiToPc(int ansi) {
    // Bit 1 (green) and bit 3 (bright) stay in place: ANSI 3, yellow, gives 4 | 2 = 6, and bright
    // blue 12 gives 9.
    return static_cast<uint8_t>(((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8));
}

// Colours are kept in ANSI order, with bold and reverse as separate flags, and are combined only
// in Attribute(). That way codes 22 and 27 can undo a flag without losing the colour beneath it.
struct SgrState {
    int foreground = -1, background = -1;  // ANSI 0-15, -1 the default
    bool bold = false, blink = false, reverse = false;

    uint8_t Attribute() const {
        int fg = foreground < 0 ? 7 : foreground;
        int bg = background < 0 ? 0 : background;
        // On 8-colour terminals a bright foreground arrives as bold.
        if (bold && fg < 8) fg += 8;
        // Comes after the bold step, so it is the brightened foreground that moves to the
        // background: bold and reverse on default colours give 0xF0, reverse alone 0x70.
        if (reverse) {
            int swap = fg;
            fg = bg;
            bg = swap;
        }
        // Only three background bits fit here; a bright background goes into bit 7 below. With
        // 1;33;41 the foreground is 3 + 8 = 11, PC 14, and the background 1 becomes 4: 0x4E.
        uint8_t attribute = static_cast<uint8_t>((AnsiToPc(bg & 7) << 4) | AnsiToPc(fg));
        if (bg >= 8 || blink) attribute |= 0x80;
        return attribute;
    }

    // 38;5;n and 48;5;n give one of the 16 colours by number; other palette and direct colours
    // are outside what the program uses and read as the default.
    static size_t ExtendedColour(const std::vector<int>& params, size_t i, int& colour) {
        // The result is the index of the last parameter used, since the loop in Apply() adds one
        // more: in 38;5;12;48;5;4 it returns 2 and the loop goes on at the 48.
        if (i + 2 < params.size() && params[i + 1] == 5) {
            colour = params[i + 2] < 16 ? params[i + 2] : -1;
            return i + 2;
        }
        // Steps over the three colour components, which would otherwise be read as SGR codes of
        // their own.
        if (i + 4 < params.size() && params[i + 1] == 2) {
            colour = -1;
            return i + 4;
        }
        return i;
    }

    // Parameters act from left to right, so a 0 in the middle clears only what came before it:
    // 31;0;44 leaves just the blue background. Unlisted codes change nothing.
    void Apply(const std::vector<int>& params) {
        if (params.empty()) {
            *this = SgrState{};
            return;
        }
        for (size_t i = 0; i < params.size(); ++i) {
            int p = params[i];
            if (p == 0)
                *this = SgrState{};
            else if (p == 1)
                bold = true;
            else if (p == 5)
                blink = true;
            else if (p == 7)
                reverse = true;
            else if (p == 22)
                bold = false;
            else if (p == 25)
                blink = false;
            else if (p == 27)
                reverse = false;
            else if (p >= 30 && p <= 37)
                foreground = p - 30;
            else if (p == 38)
                i = ExtendedColour(params, i, foreground);
            else if (p == 39)
                foreground = -1;
            else if (p >= 40 && p <= 47)
                background = p - 40;
            else if (p == 48)
                i = ExtendedColour(params, i, background);
            else if (p == 49)
                background = -1;
            else if (p >= 90 && p <= 97)
                foreground = p - 90 + 8;
            else if (p >= 100 && p <= 107)
                background = p - 100 + 8;
        }
    }
};

// Decodes one UTF-8 character at `text[i]`, advancing `i`; a malformed byte gives U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // The lead byte is consumed before any check, so every call moves forward and the loop in
    // ParseCapture() ends even on malformed input. `i` must be inside `text` on entry.
    unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0) return U'\uFFFD';
    // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 following bytes. E2 94 8C builds
    // up as 0x2, 0x94, 0x250C.
    char32_t value = lead & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        // The offending byte is not consumed, so it is decoded next as a character of its own.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return U'\uFFFD';
        value = (value << 6) | (byte(i++) & 0x3F);
    }
    return value;
}

}  // namespace

std::string Utf8(char32_t glyph) {
    std::string out;
    if (glyph < 0x80) {
        out += static_cast<char>(glyph);
    } else if (glyph < 0x800) {
        out += static_cast<char>(0xC0 | (glyph >> 6));
        out += static_cast<char>(0x80 | (glyph & 0x3F));
    } else if (glyph < 0x10000) {
        out += static_cast<char>(0xE0 | (glyph >> 12));
        out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (glyph & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (glyph >> 18));
        out += static_cast<char>(0x80 | ((glyph >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (glyph & 0x3F));
    }
    return out;
}

CapturedScreen ParseCapture(std::string_view output, int columns, int rows) {
    CapturedScreen screen;
    screen.columns = columns;
    screen.rows = rows;
    screen.cells.assign(static_cast<size_t>(columns * rows), CapturedCell{});
    // Lives outside the loop and is not touched at a newline, which is what carries colours from
    // row to row.
    SgrState state;
    int row = 0, column = 0;
    size_t i = 0;
    while (i < output.size()) {
        char c = output[i];
        if (c == '\n') {
            ++row;
            column = 0;
            ++i;
            continue;
        }
        if (c == '\033') {
            ++i;
            if (i < output.size() && output[i] == '[') {
                ++i;
                std::vector<int> params;
                int value = 0;
                // Tells ESC[m, which passes an empty list, from a sequence with parameters.
                bool any = false;
                while (i < output.size() && ((output[i] >= '0' && output[i] <= '9') ||
                                             output[i] == ';' || output[i] == ':')) {
                    if (output[i] == ';' || output[i] == ':') {
                        // A parameter left out before a separator counts as 0.
                        params.push_back(value);
                        value = 0;
                    } else {
                        value = value * 10 + (output[i] - '0');
                    }
                    any = true;
                    ++i;
                }
                // The last number has no separator after it, so it is added here.
                if (any) params.push_back(value);
                // Other CSI sequences (none expected) are skipped up to their final byte.
                while (i < output.size() && (output[i] < 0x40 || output[i] > 0x7E)) ++i;
                if (i < output.size() && output[i] == 'm') state.Apply(params);
                ++i;
            } else if (i < output.size()) {
                ++i;
            }
            continue;
        }
        char32_t glyph = DecodeUtf8(output, i);
        // Characters past the right edge are dropped, not wrapped, though `column` still counts
        // them. Indices here are 0-based, unlike those of At().
        if (row < rows && column < columns)
            screen.cells[static_cast<size_t>(row * columns + column)] = {glyph, state.Attribute()};
        ++column;
    }
    return screen;
}

const CapturedCell& CapturedScreen::At(int column, int row) const {
    // Static because a reference to it is returned.
    static const CapturedCell blank{};
    if (column < 1 || column > columns || row < 1 || row > rows) return blank;
    return cells[static_cast<size_t>((row - 1) * columns + column - 1)];
}

// Reading through At() lets a count run past the right edge, where it yields blanks.
std::string CapturedScreen::Text(int column, int row, int count) const {
    std::string out;
    for (int k = 0; k < count; ++k) out += Utf8(At(column + k, row).glyph);
    return out;
}

// Only glyphs decide what is trimmed, so coloured blanks at the end go too; a blank row gives an
// empty string.
std::string CapturedScreen::RowText(int row) const {
    int last = columns;
    while (last > 0 && At(last, row).glyph == U' ') --last;
    return Text(1, row, last);
}

std::string CapturedScreen::AllText() const {
    std::string out;
    for (int row = 1; row <= rows; ++row) out += RowText(row) + "\n";
    return out;
}

bool CapturedScreen::Find(std::string_view text, int& column, int& row) const {
    for (int r = 1; r <= rows; ++r) {
        // Taken at full width, so a text ending in blanks can match. `column` and `row` keep their
        // values when nothing is found.
        std::string line = Text(1, r, columns);
        size_t at = line.find(text);
        if (at == std::string::npos) continue;
        // The byte offset back to a column: count the characters before it.
        int c = 1;
        // Continuation bytes are not counted: after two 3-byte frame characters a match at byte 6
        // is column 3.
        for (size_t k = 0; k < at; ++k)
            if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80) ++c;
        column = c;
        row = r;
        return true;
    }
    return false;
}

bool CapturedScreen::Contains(std::string_view text) const {
    int column = 0, row = 0;
    return Find(text, column, row);
}

// Attributes are ignored, so a screen of coloured blanks is blank.
bool CapturedScreen::IsBlank() const {
    for (const CapturedCell& cell : cells)
        if (cell.glyph != U' ') return false;
    return true;
}
