// The emulated BIOS keyboard buffer with its shift flags and the driver-style mouse, both fed
// from the device's input events by PumpInput.
#include "platform/pc_input.h"

#include "platform/device.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "platform/pc_video.h"
#include "platform/platform_state.h"

namespace {
// The BIOS type-ahead buffer: 16 keys; a key that finds it full is dropped. Each key keeps the
// shift flags that were held when it was typed, so the flags read before a key is taken are
// the ones that went with it.
constexpr int BufferKeys = 16;
uint16_t Keys[BufferKeys];
uint8_t KeyShift[BufferKeys];
int Head = 0;
int Count = 0;

bool MouseEnabled = true;
uint8_t MouseButtons = 0;
int MouseX = 320, MouseY = 100;

constexpr int IdleWaitMs = 10;

constexpr uint16_t EscKey = 0x011B;
// Esc keys given after the input ended, and how many at most: a loop that never accepts Esc
// (a prompt that wants a letter) must not run for ever.
constexpr int EndedEscLimit = 1000;
InputEnd Ended = InputEnd::None;
bool EndedGivesEsc = false;
int EndedEscGiven = 0;

int ClampPixel(int value, int cells) {
    int limit = cells * 8 - 1;
    return value < 0 ? 0 : (value > limit ? limit : value);
}

void CentreMouse() {
    MouseX = 320;
    MouseY = 100;
}

// Scan codes of the US layout for the printable ASCII characters (0 for none).
struct ScanTable {
    uint8_t scan[128] = {};
    constexpr void Row(const char* plain, const char* shifted, uint8_t first) {
        for (int i = 0; plain[i]; ++i) {
            scan[static_cast<uint8_t>(plain[i])] = static_cast<uint8_t>(first + i);
            scan[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(first + i);
        }
    }
    constexpr ScanTable() {
        Row("1234567890-=", "!@#$%^&*()_+", 0x02);
        Row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
        Row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
        Row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
        scan[' '] = 0x39;
    }
};
constexpr ScanTable Scans;

bool PushKey(uint16_t key, uint8_t shift) {
    if (Count == BufferKeys) return false;
    int slot = (Head + Count) % BufferKeys;
    Keys[slot] = key;
    KeyShift[slot] = shift;
    ++Count;
    return true;
}
}  // namespace

uint8_t KeyScanCode(uint8_t character) {
    return character < 128 ? Scans.scan[character] : 0;
}

void ResetInputState() {
    Head = 0;
    Count = 0;
    Ended = InputEnd::None;
    EndedGivesEsc = false;
    EndedEscGiven = 0;
    MouseEnabled = true;
    MouseButtons = 0;
    CentreMouse();
}

uint8_t BiosShiftFlags() {
    return Count > 0 ? KeyShift[Head] : 0;
}

uint8_t BiosEnhancedShiftQuery(uint8_t /*al*/) {
    return BiosShiftFlags();
}

bool BiosKeyAvailable(uint16_t& key) {
    PumpInput();
    if (Count == 0 && Ended != InputEnd::None) {
        key = EscKey;
        return true;
    }
    if (Count == 0) return false;
    key = Keys[Head];
    return true;
}

uint16_t BiosReadKey() {
    for (;;) {
        PumpInput();
        if (Count > 0) {
            uint16_t key = Keys[Head];
            Head = (Head + 1) % BufferKeys;
            --Count;
            return key;
        }
        if (Ended != InputEnd::None) {
            if (!EndedGivesEsc || ++EndedEscGiven > EndedEscLimit) EndForEndedInput();
            return EscKey;
        }
        ReleaseTimeSlice();
    }
}

bool BiosStoreKey(uint16_t key) {
    return PushKey(key, 0);
}

uint16_t MouseVectorOffset() {
    return MouseEnabled ? 0x0010 : 0;
}

uint16_t MouseReset(uint16_t& buttons) {
    if (!MouseEnabled) {
        buttons = 0;
        return 0;
    }
    MouseButtons = 0;
    CentreMouse();
    buttons = 3;
    return 0xFFFF;
}

void MouseRead(uint16_t& buttons, int16_t& x, int16_t& y) {
    buttons = MouseEnabled ? MouseButtons : 0;
    x = static_cast<int16_t>(MouseX);
    y = static_cast<int16_t>(MouseY);
}

void MouseSetPosition(int16_t x, int16_t y) {
    MouseX = ClampPixel(x, VideoColumns());
    MouseY = ClampPixel(y, VideoRows());
}

void MouseSetSensitivity(int16_t /*horizontal*/, int16_t /*vertical*/) {}

void SetMouseEnabled(bool enabled) {
    MouseEnabled = enabled;
    if (!enabled) MouseButtons = 0;
}

InputEnd InputEnded() {
    return Ended;
}

void SetEndedInputGivesEsc(bool on) {
    EndedGivesEsc = on;
}

void EndForEndedInput() {
    EndProgram(Ended == InputEnd::Quit ? ExitStopped : ExitHungUp);
}

void PumpInput() {
    PresentScreen(false);
    if (Ended != InputEnd::None) return;
    Device& device = CurrentDevice();
    if (Count > 0 && !device.MayPollWhileKeyWaits()) return;
    InputEvent event;
    if (!device.PollInput(event)) return;
    if (event.kind == InputEvent::Kind::HangUp || event.kind == InputEvent::Kind::Quit) {
        Ended = event.kind == InputEvent::Kind::Quit ? InputEnd::Quit : InputEnd::HungUp;
    } else if (event.kind == InputEvent::Kind::Key) {
        PushKey(static_cast<uint16_t>(event.scan << 8 | event.character), event.shift);
    } else if (event.kind == InputEvent::Kind::Mouse && MouseEnabled) {
        MouseButtons = event.buttons & 0x07;
        MouseX = ClampPixel(MouseX + event.dx * 8, VideoColumns());
        MouseY = ClampPixel(MouseY + event.dy * 8, VideoRows());
    }
}

void ReleaseTimeSlice() {
    PresentScreen(true);
    CurrentDevice().WaitForInput(IdleWaitMs);
}
