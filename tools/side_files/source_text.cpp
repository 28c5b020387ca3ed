// UTF-8 source lines, code page 437 conversion and the small parsers of the side-file compilers.
#include "source_text.h"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace side_files {

namespace {

// Unicode code points of code page 437 bytes 80h to FFh.
const uint16_t HighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The glyphs of code page 437 bytes 01h to 1Fh (smileys, card suits, arrows) and 7Fh.
const uint16_t LowGlyphs[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Byte 7Fh lies between the ranges of the two tables, 01h to 1Fh and 80h to FFh, so its glyph has
// a constant of its own.
constexpr uint16_t HouseGlyph = 0x2302;

// Appends to `lines` without clearing it, numbering from 1 at every call, so the caller passes an
// empty vector.
bool ReadLines(const std::string& path, std::vector<SourceLine>& lines) {
    // Binary mode hands over line ends unchanged on every platform; the loop then drops the CR of
    // a CR LF pair itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back({++number, text});
    }
    // The loop ends with the fail bit set at the normal end of the file too, so only the bad bit
    // tells a read error from success.
    return !in.bad();
}

// Writes a temporary file beside `path` and renames it over `path`.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
    // The temporary file lies in the same directory as `path`, so the rename does not have to move
    // data to another file system. Until the rename, `path` keeps its old content.
    std::string temporary = path + ".part";
    {
        // The inner block closes the stream before the rename; some platforms refuse to rename a
        // file that is still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Counts the fault and returns, so a compiler can go on and report several faults in one run; it
// must test `count` itself before it writes.
void Diagnostics::Error(int line, const std::string& message) {
    ++count;
    std::cerr << file << ':' << line << ": " << message << '\n';
}

// A failure here is not counted in any Diagnostics, so the caller has to act on the result.
bool ReadSourceLines(const std::string& path, std::vector<SourceLine>& lines) {
    if (ReadLines(path, lines)) return true;
    std::cerr << path << ": cannot be read\n";
    return false;
}

// Printable ASCII maps to itself; the other characters are searched in the tables, and the index
// found gives the byte. U+2665 is entry 3 of LowGlyphs and gives 03h; U+00E9 is entry 2 of
// HighHalf and gives 82h.
std::optional<uint8_t> Cp437Byte(uint32_t codePoint) {
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<uint8_t>(codePoint);
    if (codePoint == HouseGlyph) return uint8_t{0x7F};
    // Entry 0 is only a filler. Starting at 1 keeps code point 0 from matching it and coming out
    // as a 0 byte.
    for (int i = 1; i < 32; ++i)
        if (LowGlyphs[i] == codePoint) return static_cast<uint8_t>(i);
    // FFh (no-break space) is left out: it starts an escape in a coded text.
    for (int i = 0; i < 127; ++i)
        if (HighHalf[i] == codePoint) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

// Each character becomes exactly one byte, so callers can use the size of the result as its width
// in characters. It stops at the first fault, so a text gives at most one message. An empty text
// gives an empty string, not none.
std::optional<std::string> ToCp437(const std::string& utf8, int line, Diagnostics& diagnostics) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<uint8_t>(utf8[i]);
        // The top bits of the lead byte tell how many bytes follow: 0 for ASCII, 1 for 110, 2 for
        // 1110, 3 for 11110. A continuation byte in the lead position, or F8h and above, gives -1.
        int extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : -1;
        // The last byte of the sequence is at i + extra, so this also refuses a sequence cut off
        // by the end of the text. The test for -1 comes first, before the cast to an unsigned
        // type.
        if (extra < 0 || i + static_cast<size_t>(extra) >= utf8.size()) {
            diagnostics.Error(line, "the text is not valid UTF-8");
            return std::nullopt;
        }
        // The shifted mask keeps the payload bits of the lead byte: 1Fh, 0Fh or 07h for 1, 2 or 3
        // following bytes.
        uint32_t codePoint = extra == 0 ? lead : (lead & (0x3Fu >> extra));
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                diagnostics.Error(line, "the text is not valid UTF-8");
                return std::nullopt;
            }
            // Each following byte adds six bits. For C3h A9h the lead leaves 3, and 3 * 64 + 29h
            // gives U+00E9.
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        std::optional<uint8_t> byte = Cp437Byte(codePoint);
        if (!byte) {
            // Three following bytes give at most 21 bits, so "U+", six hex digits and the final 0
            // fit easily.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codePoint));
            diagnostics.Error(line, "character " + utf8.substr(i, static_cast<size_t>(extra) + 1) +
                                        " (" + code + ") is not in code page 437");
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*byte));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// After an opening quote that is never closed, a "#" counts as text and stays, so the missing
// quote is left for QuotedText to find.
std::string StripComment(const std::string& text) {
    // A quote opens a text, the next lone quote closes it; "" inside a text is one quote.
    size_t hash = std::string::npos;
    bool inText = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            if (inText && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
            else
                inText = !inText;
        } else if (text[i] == '#' && !inText) {
            hash = i;
            break;
        }
    }
    // With no comment `hash` is still npos, and substr then takes the whole line.
    std::string result = text.substr(0, hash);
    size_t begin = result.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    size_t end = result.find_last_not_of(" \t");
    return result.substr(begin, end - begin + 1);
}

// Gives an empty word when nothing is left, which ParseNumber refuses, so callers need no separate
// test for a missing number. Quotes mean nothing here: a quoted text with blanks would be split.
std::string NextWord(std::string& rest) {
    size_t begin = rest.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        rest.clear();
        return "";
    }
    size_t end = rest.find_first_of(" \t", begin);
    std::string word = rest.substr(begin, end == std::string::npos ? end : end - begin);
    // The blank after the word stays in `rest`; NextWord, QuotedText and StripComment skip leading
    // blanks themselves.
    rest = end == std::string::npos ? "" : rest.substr(end);
    return word;
}

// `rest` changes only on success. From "a""b" 7 the result is a"b, and a blank and the 7 stay in
// `rest`.
std::optional<std::string> QuotedText(std::string& rest) {
    size_t begin = rest.find_first_not_of(" \t");
    if (begin == std::string::npos || rest[begin] != '"') return std::nullopt;
    std::string text;
    for (size_t i = begin + 1; i < rest.size(); ++i) {
        if (rest[i] != '"') {
            text.push_back(rest[i]);
        } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
            text.push_back('"');
            ++i;
        } else {
            rest = rest.substr(i + 1);
            return text;
        }
    }
    return std::nullopt;  // no closing quote
}

// A minus sign goes with decimal only: in -0x10 the x is not a decimal digit, so the word is
// refused.
std::optional<long> ParseNumber(const std::string& word) {
    if (word.empty()) return std::nullopt;
    int base = 10;
    size_t start = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        start = 2;
    } else if (word[0] == '-') {
        start = 1;
    }
    // Only a lone minus sign gets here without a digit.
    if (start >= word.size()) return std::nullopt;
    long value = 0;
    for (size_t i = start; i < word.size(); ++i) {
        int digit = -1;
        char c = word[i];
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
        // Testing after each digit keeps the value small: the largest step is 1000000 * 16 + 15,
        // which fits a 32-bit long however long the word is.
        if (value > 1000000) return std::nullopt;
    }
    return word[0] == '-' ? -value : value;
}

bool WriteOutput(const std::string& path, const std::string& bytes) {
    if (WriteReplacing(path, bytes)) return true;
    std::cerr << path << ": cannot be written\n";
    return false;
}

}  // namespace side_files
