// JSON strings as the report writes them: compact, UTF-8 kept as it is, the escapes JSON needs
// and nothing more, and every byte sequence that is not UTF-8 replaced by U+FFFD, so that a file
// name of any bytes still gives valid JSON.
#include <array>
#include <cstdint>
#include <cstring>

#include "check/check.h"

namespace {

// The continuation bytes a UTF-8 sequence allows after its lead byte `lead`: how many, and the
// range of the first of them (the others are 80-BF). The narrower first ranges refuse overlong
// forms, the surrogates D800-DFFF and code points above 10FFFF. 0 for a byte that leads nothing.
int Continuations(uint8_t lead, uint8_t& low, uint8_t& high) {
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
        return 3;
    }
    return 0;
}

// Per byte: ASCII that a JSON string holds as it is (not a control character, the quote or the
// backslash). A table, so that a run of such bytes costs one test a byte.
constexpr std::array<bool, 256> PlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// True when none of the eight bytes at `at` needs attention (each is plain ASCII as above): one
// load and a few word operations instead of eight tests, for the long plain runs of a report.
bool EightPlain(const char* at) {
    constexpr uint64_t Ones = 0x0101010101010101u;
    constexpr uint64_t Highs = 0x8080808080808080u;
    uint64_t v;
    std::memcpy(&v, at, sizeof v);
    // Non-zero exactly when some byte of x is zero (a borrow may mark bytes above the first zero
    // byte, never a word without one); below20 likewise for a byte under 20h.
    auto hasZero = [](uint64_t x) { return (x - Ones) & ~x & Highs; };
    const uint64_t below20 = (v - 0x20 * Ones) & ~v & Highs;
    return ((v & Highs) | below20 | hasZero(v ^ ('"' * Ones)) | hasZero(v ^ ('\\' * Ones))) == 0;
}

void AppendAscii(std::string& out, char c) {
    static const char Hex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            if (static_cast<uint8_t>(c) < 0x20) {
                out += "\\u00";
                out += Hex[static_cast<uint8_t>(c) >> 4];
                out += Hex[c & 15];
            } else {
                out += c;
            }
    }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    // Bytes from `kept` on go into the output as they are (ASCII that needs no escape and whole
    // UTF-8 sequences); they are copied in one piece when an escape or a broken sequence ends them.
    size_t kept = 0, i = 0;
    while (i < text.size()) {
        while (text.size() - i >= 8 && EightPlain(text.data() + i)) i += 8;
        if (i == text.size()) break;
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (PlainBytes[lead]) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        bool whole = false;
        if (lead >= 0x80) {
            uint8_t low, high;
            const int need = Continuations(lead, low, high);
            whole = need > 0;
            for (int k = 0; k < need; ++k, ++end, low = 0x80, high = 0xBF) {
                if (end == text.size() || static_cast<uint8_t>(text[end]) < low ||
                    static_cast<uint8_t>(text[end]) > high) {
                    whole = false;
                    break;
                }
            }
            if (whole) {
                i = end;
                continue;
            }
        }
        out.append(text.data() + kept, i - kept);
        // An escape; or a broken sequence, which becomes one U+FFFD while the byte that broke it
        // starts what follows.
        if (lead < 0x80)
            AppendAscii(out, text[i]);
        else
            out += "\xEF\xBF\xBD";
        i = end;
        kept = i;
    }
    out.append(text.data() + kept, i - kept);
    out += '"';
}
