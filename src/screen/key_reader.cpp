// The key reader: keyboard and mouse behind one-byte key codes, the idle hook, and start-up.
#include "screen/key_reader.h"

#include "platform/console.h"
#include "platform/device.h"
#include "platform/dos_system.h"
#include "platform/pc_input.h"

bool EnhancedKeyboard = false;
bool MousePresent = false;
uint8_t ExtendedKey = 0;
bool CtrlDown = false;
bool AltDown = false;
IdleProcedure IdleHook = nullptr;
bool RestartIdleTimer = true;

namespace {

// True while IdleHook runs, so that a hook reading keys does not call itself again.
bool hookRunning = false;
// The last key the mouse produced; after Left or Right a movement is tested on the columns first.
KeyCode lastMouseKey = 0;

// The mouse rests at this text cell; any other position is a movement.
constexpr int CentreColumn = 40;
constexpr int CentreRow = 13;
constexpr uint16_t ButtonBits = 0x07;

// The driver works in pixels, 8 per cell: a pixel p lies in cell (p + 4) div 8 + 1, and a cell
// c is reached by setting the pixel 8c - 5.
int CellOfPixel(int pixel) {
    return (pixel + 4) / 8 + 1;
}
int16_t PixelOfCell(int cell) {
    return static_cast<int16_t>(8 * cell - 5);
}

struct MouseSample {
    uint16_t buttons;
    int column, row;
};

// Takes waiting device events first: the driver's state changes only as events are pumped.
MouseSample ReadMouse() {
    PumpInput();
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    MouseRead(buttons, x, y);
    return {static_cast<uint16_t>(buttons & ButtonBits), CellOfPixel(x), CellOfPixel(y)};
}

void CentreMouse() {
    MouseSetPosition(PixelOfCell(CentreColumn), PixelOfCell(CentreRow));
}

struct HookGuard {
    HookGuard() { hookRunning = true; }
    ~HookGuard() { hookRunning = false; }
};

void RunIdleHook() {
    if (IdleHook == nullptr || hookRunning) return;
    HookGuard guard;
    IdleHook();
}

bool KeyboardKeyWaiting() {
    if (EnhancedKeyboard) {
        uint16_t key = 0;
        return BiosKeyAvailable(key);
    }
    return KeyPressed();
}

// KeyWaiting with the mouse optionally ignored (ReadKeyCode's mouse loop asks for the keyboard).
bool InputWaiting(bool withMouse) {
    RunIdleHook();
    bool waiting = false;
    if (withMouse && MousePresent) {
        MouseSample mouse = ReadMouse();
        waiting = mouse.buttons != 0 || mouse.column != CentreColumn || mouse.row != CentreRow;
    }
    if (!waiting) waiting = KeyboardKeyWaiting();
    if (waiting) RestartIdleTimer = true;
    return waiting;
}

struct MouseKey {
    KeyCode key;
    uint8_t extended;
};

// Left button Enter, right button Esc, any other combination F1.
MouseKey KeyOfButtons(uint16_t mask) {
    if (mask == 1) return {KeyEnter, 0};
    if (mask == 2) return {KeyEsc, 0};
    return {KeyF1, 1};
}

// A mouse away from the centre gives an arrow key. After a Left or Right the columns are tested
// first, so that a diagonal push keeps going the way the mouse last went.
bool KeyOfMovement(const MouseSample& mouse, MouseKey& result) {
    bool horizontal = mouse.column != CentreColumn;
    bool vertical = mouse.row != CentreRow;
    if (!horizontal && !vertical) return false;
    KeyCode columnKey = mouse.column > CentreColumn ? KeyRight : KeyLeft;
    KeyCode rowKey = mouse.row > CentreRow ? KeyDown : KeyUp;
    bool columnsFirst = lastMouseKey == KeyLeft || lastMouseKey == KeyRight;
    if (columnsFirst)
        result = {horizontal ? columnKey : rowKey, 1};
    else
        result = {vertical ? rowKey : columnKey, 1};
    return true;
}

void WaitForButtonsUp() {
    while (ReadMouse().buttons != 0) ReleaseTimeSlice();
}

// Polls the mouse until it gives an event (true, `result` set) or a keyboard key is waiting
// (false).
bool PollMouse(MouseKey& result) {
    for (;;) {
        bool event = false;
        MouseSample mouse = ReadMouse();
        if (mouse.buttons != 0) {
            // A second button pressed within 50 ms makes a combination; a click released
            // within them still counts with the buttons first seen.
            uint16_t first = mouse.buttons;
            Delay(50);
            uint16_t now = ReadMouse().buttons;
            result = KeyOfButtons(now == 0 ? first : now);
            WaitForButtonsUp();
            event = true;
        } else {
            event = KeyOfMovement(mouse, result);
        }
        bool keyWaiting = InputWaiting(false);
        if (event) return true;
        if (keyWaiting) return false;
        ReleaseTimeSlice();
    }
}

// Byte pairs of the code page 437 upper-case table between 80h and A5h.
constexpr uint8_t AccentedPairs[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

}  // namespace

void StartKeyboard() {
    SetCheckBreak(false);
    ExtendedKey = 0;
    CtrlDown = false;
    AltDown = false;
    hookRunning = false;
    IdleHook = nullptr;
    lastMouseKey = 0;

    // The enhanced BIOS answers function 12h with the shift flags in AL, whatever AL held.
    uint8_t flags = BiosShiftFlags();
    EnhancedKeyboard = BiosEnhancedShiftQuery(static_cast<uint8_t>(flags ^ 0xFF)) == flags;

    if (SwitchGiven("K")) EnhancedKeyboard = false;

    uint16_t buttons = 0;
    MousePresent = MouseVectorOffset() != 0 && MouseReset(buttons) != 0;
    if (MousePresent) {
        MouseSetSensitivity(40, 40);
        CentreMouse();
    }
}

bool KeyWaiting() {
    return InputWaiting(true);
}

KeyCode ReadKeyCode() {
    while (!KeyWaiting()) ReleaseTimeSlice();
    ExtendedKey = 0;

    if (MousePresent) {
        MouseKey mouse{};
        if (PollMouse(mouse)) {
            CentreMouse();
            ExtendedKey = mouse.extended;
            lastMouseKey = mouse.key;
            return mouse.key;
        }
    }

    CtrlDown = ShiftState(ShiftCtrl) != 0;
    AltDown = ShiftState(ShiftAlt) != 0;

    if (EnhancedKeyboard) {
        uint16_t key = BiosReadKey();
        uint8_t character = static_cast<uint8_t>(key & 0xFF);
        uint8_t scan = static_cast<uint8_t>(key >> 8);
        // The grey cursor keys come with E0h; a character E0h typed on the numeric pad has scan
        // code 0 and stays a character.
        if (character == 0 || (character == 0xE0 && scan != 0)) {
            ExtendedKey = static_cast<uint8_t>(scan | 0x80);
            return ExtendedKey;
        }
        return character;
    }

    uint8_t character = ReadKey();
    if (character != 0) return character;
    ExtendedKey = 1;
    return static_cast<KeyCode>(ReadKey() | 0x80);
}

uint8_t ShiftState(uint8_t mask) {
    return BiosShiftFlags() & mask;
}

namespace {

// The upper case of every character, worked out once: keys are upper-cased character by
// character for every record of a rebuild.
struct UpperCase {
    uint8_t of[256];
    constexpr UpperCase() : of() {
        for (int c = 0; c < 256; ++c) {
            of[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            if (c >= 'a' && c <= 'z') continue;
            for (const auto& pair : AccentedPairs) {
                if (pair[0] == c) {
                    of[c] = pair[1];
                    break;
                }
            }
        }
    }
};
constexpr UpperCase upperCase;

}  // namespace

uint8_t UpCaseChar(uint8_t c) {
    if (ExtendedKey != 0) return c;
    return upperCase.of[c];
}

Text UpCaseText(const Text& s) {
    ExtendedKey = 0;
    Text result = s;
    for (int i = 1; i <= result.Length(); ++i) result.Set(i, UpCaseChar(result.At(i)));
    return result;
}

void UpCaseBytes(const uint8_t* from, size_t count, uint8_t* to) {
    for (size_t i = 0; i < count; ++i) to[i] = upperCase.of[from[i]];
}

bool SwitchGiven(const char* name) {
    for (int i = 1; i <= ParamCount(); ++i) {
        Text parameter = UpCaseText(ParamStr(i));
        bool isSwitch = parameter.At(1) == '-' || parameter.At(1) == '/';
        if (isSwitch && parameter.Copy(2, 255) == name) return true;
    }
    return false;
}
