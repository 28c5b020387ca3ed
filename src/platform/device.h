// The device seam: the one narrow interface between the emulated PC and the outside world.
// The platform presents its video memory and cursor through it, takes input events from it,
// and reads time, sleeps and sounds tones through it. Two devices exist: the terminal device
// (ncursesw) and the memory device (headless, scripted, for tests).
#pragma once

#include <cstdint>

// Shift-flag bits as the BIOS keeps them (int 16h function 02h).
enum ShiftFlag : uint8_t {
    ShiftRight = 0x01,
    ShiftLeft = 0x02,
    ShiftCtrl = 0x04,
    ShiftAlt = 0x08,
};

struct InputEvent {
    // HangUp: the terminal is gone (its input ended or failed, or SIGHUP came). Quit: the
    // operator asked to quit while the screen could not be shown. No input follows either.
    enum class Kind : uint8_t { None, Key, Mouse, HangUp, Quit };
    Kind kind = Kind::None;
    // Key: the BIOS character and scan code (character 0 for an extended key), and the shift
    // flags held with it.
    uint8_t character = 0;
    uint8_t scan = 0;
    uint8_t shift = 0;
    // Mouse: the buttons now down (bit 0 left, 1 right, 2 middle) and the movement in text
    // cells since the last mouse event.
    uint8_t buttons = 0;
    int16_t dx = 0, dy = 0;
};

struct CursorView {
    bool visible = false;
    uint8_t row = 1, column = 1;          // 1-based
    uint8_t startLine = 6, endLine = 7;   // the BIOS shape
};

struct WallClock {
    uint16_t year = 2000;
    uint8_t month = 1, day = 1, dayOfWeek = 6;
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The host's local date and time, for the devices that run on the host's clock.
WallClock HostWallClock();

class Device {
public:
    virtual ~Device() = default;
    // Shows `rows` x `columns` cells (character, attribute pairs, row-major) and the cursor.
    virtual void Present(const uint8_t* cells, int columns, int rows, const CursorView& cursor) = 0;
    // The next input event, or false when none is waiting. Never blocks.
    virtual bool PollInput(InputEvent& event) = 0;
    // Waits until input may be waiting or `milliseconds` passed (an idle program's time slice).
    virtual void WaitForInput(int milliseconds) = 0;
    // Milliseconds on a monotonic clock.
    virtual uint64_t Milliseconds() = 0;
    virtual WallClock Now() = 0;
    virtual void Sleep(int milliseconds) = 0;
    // The speaker: a tone of `hertz` starts; ToneOff stops it.
    virtual void ToneOn(int hertz) = 0;
    virtual void ToneOff() = 0;
    // Called once when the program ends, after the exit steps, before the process exits.
    virtual void Shutdown() {}
    // Whether the platform may take the next event while a key waits unread in the keyboard
    // buffer. The terminal's input comes as the user types it, so always; the memory device
    // only when a mouse event is next in its script, so that scripted keys and calls are taken
    // in the order the program reads keys while the mouse stays live.
    virtual bool MayPollWhileKeyWaits() { return true; }
};

// The device in use; the platform starts with a memory device with an empty script.
Device& CurrentDevice();
void SetDevice(Device* device);

// Presents the video memory and cursor when 30 ms passed since the last present (`force`
// presents now). Called by the platform on every poll, before every wait and sleep.
void PresentScreen(bool force);
