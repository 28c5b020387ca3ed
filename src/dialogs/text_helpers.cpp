// Text helpers on ShortStr texts and numbers.
#include "dialogs/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"

// Builds, pads and converts length-counted texts, handing each result back as a new value. Padding
// rests on RepeatChar: PadText puts its blanks on one side, and CentreText and IntToText get their
// layout through PadText. RemoveSpaces is the first step of both IsBlank and TextToInt, so "1 2"
// reads as 12.
uint8_t MaxByte(uint8_t a, uint8_t b) {
    return a > b ? a : b;
}

Text RepeatChar(int16_t count, uint8_t ch) {
    Text result;
    // The clamp comes before the fill and the byte-sized length: -3 gives 0, 300 gives 255.
    const int16_t length = std::clamp<int16_t>(count, 0, Text::Capacity);
    std::memset(result.data, ch, static_cast<size_t>(length));
    result.len = static_cast<uint8_t>(length);
    return result;
}

Text RemoveSpaces(const Text& s) {
    Text result;
    for (int i = 0; i < s.Length(); ++i)
        if (s[i] != ' ') result.Append(s[i]);
    return result;
}

Text PadText(const Text& s, int16_t width, int16_t padRight) {
    if (s.Length() >= width) return s;
    Text blanks = RepeatChar(static_cast<int16_t>(width - s.Length()), ' ');
    return padRight != 0 ? s + blanks : blanks + s;
}

Text CentreText(const Text& s, int16_t width) {
    if (s.Length() >= width) return s;
    // Length 5 in width 10 gives 2: padded on the right to 8, then on the left to 10, so the odd
    // blank falls after the text.
    int16_t before = static_cast<int16_t>((width - s.Length()) / 2);
    return PadText(PadText(s, static_cast<int16_t>(width - before), 1), width, 0);
}

CodedText Literal(const Text& s) {
    // Each run up to and including an escape byte, then the escape once more.
    CodedText coded;
    const uint8_t* from = s.data;
    const uint8_t* end = s.data + s.len;
    while (from < end) {
        const void* escape = std::memchr(from, CodedEscape, static_cast<size_t>(end - from));
        const uint8_t* to = escape ? static_cast<const uint8_t*>(escape) + 1 : end;
        coded.Append(from, static_cast<size_t>(to - from));
        if (escape) coded.Append(CodedEscape);
        from = to;
    }
    return coded;
}

bool IsBlank(const Text& s) {
    return RemoveSpaces(s).Empty();
}

Text IntToText(int32_t value, int16_t width) {
    // The digits of printf's "%ld", padded on the left to `width`.
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    return PadText(Text(std::string_view(digits, static_cast<size_t>(end.ptr - digits))), width, 0);
}

int32_t TextToInt(const Text& s) {
    Text t = RemoveSpaces(s);
    int i = 0;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        i = 1;
    }
    // Catches an empty text and a lone sign.
    if (i >= t.Length()) return 0;
    int64_t value = 0;
    for (; i < t.Length(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        value = value * 10 + (t[i] - '0');
        // Checked per digit so that a long number cannot overflow `value`; 2147483648 itself
        // passes because it is valid after a minus, and the last range test refuses it without
        // one.
        if (value > 2147483648LL) return 0;  // outside the 32-bit range: not a valid integer
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return 0;
    return static_cast<int32_t>(value);
}

bool DirectoryExists(const PathText& path) {
    PathText pattern(path);
    pattern.Append(pattern.Last() == '\\' ? "*.*" : "\\*.*");
    DosSearchRec rec;
    int16_t code = DosFindFirst(pattern.Str().c_str(), AttrDirectory, rec);
    // DosNoMoreFiles also counts: the search ran but matched nothing.
    return code == DosOk || code == DosNoMoreFiles;
}
