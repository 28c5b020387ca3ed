// Fuzz target: the terminal key decoder (the mouse decoder has a target of its own). The input is
// read as curses would deliver terminal input: mostly characters (byte values, some of them above
// 7Fh as Unicode characters), some curses key codes with their key names, decoded the way the
// terminal device takes them up: first as input that may still be arriving, then as complete.
#include <curses.h>

#include "fuzz_support.h"
#include "platform/terminal_device.h"

namespace {

const char* const KeyNames[] = {"kUP5",  "kDN3", "kLFT", "kRIT7", "kHOM2", "kEND8", "kPRV",
                                "kNXT6", "kIC",  "kDC4", "kUP9",  "kUP",   "kxx",   ""};

std::vector<KeyToken> Tokens(const uint8_t* data, size_t size) {
    std::vector<KeyToken> tokens;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == 0xFF && i + 2 < size) {
            int code = KEY_MIN + data[i + 1] * 2 + (data[i + 2] & 1);
            tokens.push_back(KeyCodeToken(code, KeyNames[data[i + 2] % std::size(KeyNames)]));
            i += 2;
        } else if (b == 0xFE && i + 2 < size) {
            tokens.push_back(CharToken(static_cast<char32_t>(data[i + 1] << 8 | data[i + 2])));
            i += 2;
        } else {
            tokens.push_back(CharToken(b));
        }
    }
    return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<KeyToken> tokens = Tokens(data, size);
    const int count = static_cast<int>(tokens.size());
    int at = 0;
    while (at < count) {
        InputEvent event;
        int used = DecodeKey(tokens.data() + at, count - at, false, event);
        if (used == 0) used = DecodeKey(tokens.data() + at, count - at, true, event);
        if (used < 1 || used > count - at) FuzzFinding("the decoder used a wrong number of tokens");
        if (event.kind == InputEvent::Kind::Mouse) FuzzFinding("a key decoded as a mouse event");
        at += used;
    }

    return 0;
}
