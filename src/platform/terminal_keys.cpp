// The key decoder: terminal input as curses delivers it, turned into PC BIOS key events
// (character, scan code, shift flags), as the enhanced keyboard BIOS reports them.
//
// Terminals send Alt with a key as Esc followed by the key. Curses waits the escape delay after
// a lone Esc, so an Esc with nothing behind it is the Esc key, and an Esc with a key behind it
// (already read by curses) is Alt with that key. Escape sequences curses does not know (its
// terminal description lacks them) arrive as Esc, "[" or "O" and the rest as characters; they are
// decoded here for the common keys and otherwise dropped whole, so they never type text.
#include <curses.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform_state.h"
#include "platform/terminal_device.h"

namespace {

enum class PcKey : uint8_t {
    None,
    Character,
    Function,  // F1 to F12
    Home,
    Up,
    PgUp,
    Left,
    Right,
    End,
    Down,
    PgDn,
    Ins,
    Del,
    Enter,
    Esc,
    Backspace,
    Tab,
};

struct Key {
    PcKey id = PcKey::None;
    uint8_t code = 0;  // the code page 437 character, or the function key's number
    uint8_t shift = 0;
};

constexpr uint8_t Shift = ShiftLeft;

Key Make(PcKey id, uint8_t shift = 0, uint8_t code = 0) {
    return Key{id, code, shift};
}

// Scan codes of the extended keys: plain (also with Shift), with Ctrl, with Alt.
struct ExtendedScans {
    uint8_t plain, shift, ctrl, alt;
};

ExtendedScans ScansOf(const Key& key) {
    switch (key.id) {
        case PcKey::Function:
            if (key.code == 11) return {0x85, 0x87, 0x89, 0x8B};
            if (key.code == 12) return {0x86, 0x88, 0x8A, 0x8C};
            return {static_cast<uint8_t>(0x3A + key.code), static_cast<uint8_t>(0x53 + key.code),
                    static_cast<uint8_t>(0x5D + key.code), static_cast<uint8_t>(0x67 + key.code)};
        case PcKey::Home:
            return {0x47, 0x47, 0x77, 0x97};
        case PcKey::Up:
            return {0x48, 0x48, 0x8D, 0x98};
        case PcKey::PgUp:
            return {0x49, 0x49, 0x84, 0x99};
        case PcKey::Left:
            return {0x4B, 0x4B, 0x73, 0x9B};
        case PcKey::Right:
            return {0x4D, 0x4D, 0x74, 0x9D};
        case PcKey::End:
            return {0x4F, 0x4F, 0x75, 0x9F};
        case PcKey::Down:
            return {0x50, 0x50, 0x91, 0xA0};
        case PcKey::PgDn:
            return {0x51, 0x51, 0x76, 0xA1};
        case PcKey::Ins:
            return {0x52, 0x52, 0x92, 0xA2};
        case PcKey::Del:
            return {0x53, 0x53, 0x93, 0xA3};
        default:
            return {0, 0, 0, 0};
    }
}

// The BIOS character and scan code of a key with its shift state.
void CodesOf(const Key& key, uint8_t& character, uint8_t& scan) {
    bool ctrl = key.shift & ShiftCtrl, alt = key.shift & ShiftAlt, shift = key.shift & Shift;
    character = 0;
    switch (key.id) {
        case PcKey::Enter:
            scan = 0x1C;
            character = ctrl ? 0x0A : alt ? 0x00 : 0x0D;
            return;
        case PcKey::Esc:
            scan = 0x01;
            character = alt ? 0x00 : 0x1B;
            return;
        case PcKey::Backspace:
            scan = 0x0E;
            character = ctrl ? 0x7F : alt ? 0x00 : 0x08;
            return;
        case PcKey::Tab:
            scan = ctrl ? 0x94 : alt ? 0xA5 : 0x0F;
            character = (ctrl || alt || shift) ? 0x00 : 0x09;
            return;
        case PcKey::Character:
            scan = KeyScanCode(key.code);
            if (alt && scan != 0 && key.code != ' ') {
                // Alt with the digit row gives 78h-83h; Alt with a letter or a punctuation key
                // gives that key's scan code.
                if (scan <= 0x0D) scan = static_cast<uint8_t>(scan + 0x76);
            } else {
                character = ctrl ? static_cast<uint8_t>(key.code & 0x1F) : key.code;
            }
            return;
        default: {
            ExtendedScans scans = ScansOf(key);
            scan = ctrl ? scans.ctrl : alt ? scans.alt : shift ? scans.shift : scans.plain;
            return;
        }
    }
}

InputEvent EventOf(const Key& key) {
    InputEvent event;
    if (key.id == PcKey::None) return event;
    event.kind = InputEvent::Kind::Key;
    event.shift = key.shift;
    CodesOf(key, event.character, event.scan);
    return event;
}

// A character from the terminal: control codes are Ctrl with the key of code + 40h, except the
// keys that have their own codes. Backspace arrives as 08h or 7Fh, whichever the terminal sends.
Key FromCharacter(char32_t c) {
    switch (c) {
        case 0x0D:
            return Make(PcKey::Enter);
        case 0x09:
            return Make(PcKey::Tab);
        case 0x08:
        case 0x7F:
            return Make(PcKey::Backspace);
        case 0x1B:
            return Make(PcKey::Esc);
        default:
            break;
    }
    if (c < 0x20) return Make(PcKey::Character, ShiftCtrl, static_cast<uint8_t>(c + 0x40));
    if (c < 0x7F) return Make(PcKey::Character, 0, static_cast<uint8_t>(c));
    int code = UnicodeToCp437(c);
    if (code < 0) return Key{};
    return Make(PcKey::Character, 0, static_cast<uint8_t>(code));
}

// The shift state of an xterm modifier parameter (2 Shift, 3 Alt, 5 Ctrl, and their sums).
uint8_t ModifierShift(int parameter) {
    if (parameter < 2) return 0;
    int bits = parameter - 1;
    uint8_t shift = 0;
    if (bits & 1) shift |= Shift;
    if (bits & 2) shift |= ShiftAlt;
    if (bits & 4) shift |= ShiftCtrl;
    return shift;
}

// Modified cursor keys the terminal description defines under names such as "kUP5".
Key FromKeyName(const char* name) {
    struct Named {
        const char* prefix;
        PcKey id;
    };
    static constexpr Named Names[] = {
        {"kUP", PcKey::Up},    {"kDN", PcKey::Down}, {"kLFT", PcKey::Left}, {"kRIT", PcKey::Right},
        {"kHOM", PcKey::Home}, {"kEND", PcKey::End}, {"kPRV", PcKey::PgUp}, {"kNXT", PcKey::PgDn},
        {"kIC", PcKey::Ins},   {"kDC", PcKey::Del},
    };
    for (const Named& named : Names) {
        size_t length = std::strlen(named.prefix);
        if (std::strncmp(name, named.prefix, length) != 0) continue;
        const char* rest = name + length;
        if (*rest == 0) return Make(named.id, Shift);
        if (rest[0] >= '2' && rest[0] <= '8' && rest[1] == 0)
            return Make(named.id, ModifierShift(rest[0] - '0'));
    }
    return Key{};
}

Key FromKeyCode(const KeyToken& token) {
    int code = token.value;
    if (code > KEY_F0 && code <= KEY_F0 + 63) {
        // Curses numbers modified function keys on: F13-F24 Shift, F25 Ctrl, F37 Ctrl-Shift,
        // F49 Alt, F61 Alt-Shift.
        static constexpr uint8_t Shifts[] = {
            0, Shift, ShiftCtrl, ShiftCtrl | Shift, ShiftAlt, ShiftAlt | Shift};
        int index = code - KEY_F0 - 1;
        return Make(PcKey::Function, Shifts[index / 12], static_cast<uint8_t>(index % 12 + 1));
    }
    switch (code) {
        case KEY_HOME:
        case KEY_A1:
        case KEY_FIND:
            return Make(PcKey::Home);
        case KEY_END:
        case KEY_C1:
        case KEY_SELECT:
            return Make(PcKey::End);
        case KEY_PPAGE:
        case KEY_A3:
            return Make(PcKey::PgUp);
        case KEY_NPAGE:
        case KEY_C3:
            return Make(PcKey::PgDn);
        case KEY_UP:
            return Make(PcKey::Up);
        case KEY_DOWN:
            return Make(PcKey::Down);
        case KEY_LEFT:
            return Make(PcKey::Left);
        case KEY_RIGHT:
            return Make(PcKey::Right);
        case KEY_IC:
            return Make(PcKey::Ins);
        case KEY_DC:
            return Make(PcKey::Del);
        case KEY_ENTER:
            return Make(PcKey::Enter);
        case KEY_BACKSPACE:
            return Make(PcKey::Backspace);
        case KEY_BTAB:
            return Make(PcKey::Tab, Shift);
        case KEY_SR:
            return Make(PcKey::Up, Shift);
        case KEY_SF:
            return Make(PcKey::Down, Shift);
        case KEY_SLEFT:
            return Make(PcKey::Left, Shift);
        case KEY_SRIGHT:
            return Make(PcKey::Right, Shift);
        case KEY_SHOME:
            return Make(PcKey::Home, Shift);
        case KEY_SEND:
            return Make(PcKey::End, Shift);
        case KEY_SPREVIOUS:
            return Make(PcKey::PgUp, Shift);
        case KEY_SNEXT:
            return Make(PcKey::PgDn, Shift);
        case KEY_SIC:
            return Make(PcKey::Ins, Shift);
        case KEY_SDC:
            return Make(PcKey::Del, Shift);
        default:
            return FromKeyName(token.name);
    }
}

bool IsCharacter(const KeyToken& token) {
    return token.kind == KeyToken::Kind::Character;
}

// The key of an SS3 sequence (Esc O and one final character).
Key FromSs3(char32_t final) {
    switch (final) {
        case 'A':
            return Make(PcKey::Up);
        case 'B':
            return Make(PcKey::Down);
        case 'C':
            return Make(PcKey::Right);
        case 'D':
            return Make(PcKey::Left);
        case 'H':
            return Make(PcKey::Home);
        case 'F':
            return Make(PcKey::End);
        case 'M':
            return Make(PcKey::Enter);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Make(PcKey::Function, 0, static_cast<uint8_t>(final - 'P' + 1));
        default:
            return Key{};
    }
}

// The key of a CSI sequence: Esc [, parameters, a final character. `parameters` holds the
// parameter characters (digits and ';', or a private marker such as '<' or '?').
Key FromCsi(const char* parameters, char32_t final) {
    if (parameters[0] != 0 && (parameters[0] < '0' || parameters[0] > ';')) return Key{};
    int first = std::atoi(parameters);
    const char* semicolon = std::strchr(parameters, ';');
    uint8_t shift = semicolon ? ModifierShift(std::atoi(semicolon + 1)) : 0;
    Key key;
    switch (final) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'F':
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            key = FromSs3(final);
            break;
        case 'Z':
            return Make(PcKey::Tab, Shift);
        case '~': {
            static constexpr struct {
                int number;
                PcKey id;
                uint8_t function;
            } Tilde[] = {
                {1, PcKey::Home, 0},       {2, PcKey::Ins, 0},        {3, PcKey::Del, 0},
                {4, PcKey::End, 0},        {5, PcKey::PgUp, 0},       {6, PcKey::PgDn, 0},
                {7, PcKey::Home, 0},       {8, PcKey::End, 0},        {11, PcKey::Function, 1},
                {12, PcKey::Function, 2},  {13, PcKey::Function, 3},  {14, PcKey::Function, 4},
                {15, PcKey::Function, 5},  {17, PcKey::Function, 6},  {18, PcKey::Function, 7},
                {19, PcKey::Function, 8},  {20, PcKey::Function, 9},  {21, PcKey::Function, 10},
                {23, PcKey::Function, 11}, {24, PcKey::Function, 12},
            };
            for (const auto& entry : Tilde)
                if (entry.number == first) key = Make(entry.id, 0, entry.function);
            break;
        }
        default:
            return Key{};
    }
    key.shift = static_cast<uint8_t>(key.shift | shift);
    return key;
}

int Finish(const Key& key, int used, InputEvent& event) {
    event = EventOf(key);
    return used;
}

// Esc [ at tokens[0..1]: decodes the sequence, or asks for more while it may still arrive.
int DecodeCsi(const KeyToken* tokens, int count, bool complete, InputEvent& event) {
    char parameters[16] = {};
    int length = 0;
    int i = 2;
    while (i < count && IsCharacter(tokens[i]) && tokens[i].value >= 0x30 &&
           tokens[i].value <= 0x3F) {
        if (length < 15) parameters[length++] = static_cast<char>(tokens[i].value);
        ++i;
    }
    while (i < count && IsCharacter(tokens[i]) && tokens[i].value >= 0x20 &&
           tokens[i].value <= 0x2F)
        ++i;
    bool ended =
        i < count && IsCharacter(tokens[i]) && tokens[i].value >= 0x40 && tokens[i].value <= 0x7E;
    if (!ended) {
        if (i == count && !complete) return 0;
        // Nothing after Esc [: Alt with "[". Otherwise a broken sequence, dropped.
        if (i == 2) return Finish(Make(PcKey::Character, ShiftAlt, '['), 2, event);
        return Finish(Key{}, i, event);
    }
    char32_t final = static_cast<char32_t>(tokens[i].value);
    int used = i + 1;
    if (final == 'M' && length == 0) {
        // An X10 mouse report curses did not take: three bytes follow; drop them with it.
        for (int extra = 0; extra < 3 && used < count && IsCharacter(tokens[used]); ++extra) ++used;
        return Finish(Key{}, used, event);
    }
    return Finish(FromCsi(parameters, final), used, event);
}

}  // namespace

KeyToken CharToken(char32_t character) {
    KeyToken token;
    token.kind = KeyToken::Kind::Character;
    token.value = static_cast<int32_t>(character);
    return token;
}

KeyToken KeyCodeToken(int32_t code, const char* name) {
    KeyToken token;
    token.kind = KeyToken::Kind::KeyCode;
    token.value = code;
    if (name) {
        std::strncpy(token.name, name, sizeof token.name - 1);
        token.name[sizeof token.name - 1] = 0;
    }
    return token;
}

int DecodeKey(const KeyToken* tokens, int count, bool complete, InputEvent& event) {
    event = InputEvent{};
    if (count <= 0) return 0;
    const KeyToken& first = tokens[0];
    if (first.kind == KeyToken::Kind::KeyCode) return Finish(FromKeyCode(first), 1, event);
    if (first.kind != KeyToken::Kind::Character) return 1;
    if (first.value != 0x1B || count == 1) return Finish(FromCharacter(first.value), 1, event);

    const KeyToken& next = tokens[1];
    if (next.kind == KeyToken::Kind::KeyCode) {
        Key key = FromKeyCode(next);
        if (key.id == PcKey::None) return Finish(Make(PcKey::Esc), 1, event);
        key.shift |= ShiftAlt;
        return Finish(key, 2, event);
    }
    if (!IsCharacter(next) || next.value == 0x1B) return Finish(Make(PcKey::Esc), 1, event);
    if (next.value == '[') return DecodeCsi(tokens, count, complete, event);
    if (next.value == 'O') {
        if (count == 2 && !complete) return 0;
        // Esc O and a known final is a key; otherwise Alt with "O", the rest typed after it.
        if (count > 2 && IsCharacter(tokens[2])) {
            Key key = FromSs3(static_cast<char32_t>(tokens[2].value));
            if (key.id != PcKey::None) return Finish(key, 3, event);
        }
    }
    Key key = FromCharacter(next.value);
    if (key.id == PcKey::None) return Finish(Make(PcKey::Esc), 1, event);
    key.shift |= ShiftAlt;
    return Finish(key, 2, event);
}
