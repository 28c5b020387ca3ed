// The key reader: key codes from the keyboard and the mouse, the idle hook, upper-casing.
#include "screen/key_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/memory_device.h"
#include "platform/pc_input.h"
#include "platform/platform_start.h"

namespace {

class KeyReader : public testing::Test {
  protected:
    MemoryDevice device;

    // Starts the platform with the command line `args` (after the program) and the key reader.
    void Start(std::vector<const char*> args = {}, bool mouse = true) {
        std::vector<const char*> argv{"kvfix"};
        argv.insert(argv.end(), args.begin(), args.end());
        StartPlatformForTests(static_cast<int>(argv.size()), argv.data(), "C=/", device);
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        SetMouseEnabled(mouse);
        StartKeyboard();
    }

    void MouseCell(int& column, int& row) {
        uint16_t buttons = 0;
        int16_t x = 0, y = 0;
        MouseRead(buttons, x, y);
        column = (x + 4) / 8 + 1;
        row = (y + 4) / 8 + 1;
    }
};

struct KeyCase {
    const char* name;
    std::function<void(MemoryDevice&)> press;
    KeyCode code;
    bool extended;
    bool ctrl;
};

const std::vector<KeyCase>& KeyCases() {
    static const std::vector<KeyCase> cases = {
        {"a", [](MemoryDevice& d) { d.Text("a"); }, 'a', false, false},
        {"Enter", [](MemoryDevice& d) { d.Enter(); }, KeyEnter, false, false},
        {"Esc", [](MemoryDevice& d) { d.Esc(); }, KeyEsc, false, false},
        {"Backspace", [](MemoryDevice& d) { d.Backspace(); }, KeyBackspace, false, false},
        {"Ctrl-D", [](MemoryDevice& d) { d.Ctrl('D'); }, 4, false, true},
        {"F1", [](MemoryDevice& d) { d.F(1); }, KeyF1, true, false},
        {"F2", [](MemoryDevice& d) { d.F(2); }, KeyF2, true, false},
        {"F10", [](MemoryDevice& d) { d.F(10); }, KeyF10, true, false},
        {"Home", [](MemoryDevice& d) { d.Home(); }, KeyHome, true, false},
        {"Up", [](MemoryDevice& d) { d.Up(); }, KeyUp, true, false},
        {"PgUp", [](MemoryDevice& d) { d.PgUp(); }, KeyPgUp, true, false},
        {"Left", [](MemoryDevice& d) { d.Left(); }, KeyLeft, true, false},
        {"Right", [](MemoryDevice& d) { d.Right(); }, KeyRight, true, false},
        {"End", [](MemoryDevice& d) { d.End(); }, KeyEnd, true, false},
        {"Down", [](MemoryDevice& d) { d.Down(); }, KeyDown, true, false},
        {"PgDn", [](MemoryDevice& d) { d.PgDn(); }, KeyPgDn, true, false},
        {"Alt-X", [](MemoryDevice& d) { d.Extended(0x2D, ShiftAlt); }, 0xAD, true, false},
    };
    return cases;
}

void ExpectKeys(MemoryDevice& device, bool enhanced) {
    for (const KeyCase& c : KeyCases()) {
        c.press(device);
        EXPECT_EQ(ReadKeyCode(), c.code) << c.name;
        EXPECT_EQ(ExtendedKey != 0, c.extended) << c.name;
        // The enhanced path keeps the code itself as the flag, the console path 1.
        if (c.extended) {
            EXPECT_EQ(ExtendedKey, enhanced ? c.code : 1) << c.name;
        }
        EXPECT_EQ(CtrlDown, c.ctrl) << c.name;
    }
}

}  // namespace

TEST_F(KeyReader, EnhancedKeyboardGivesCodes) {
    Start({}, false);
    ASSERT_TRUE(EnhancedKeyboard);
    EXPECT_FALSE(MousePresent);
    ExpectKeys(device, true);
    device.Extended(0x2D, ShiftAlt);
    ReadKeyCode();
    EXPECT_TRUE(AltDown);

    // Grey cursor keys arrive with E0h and give the numeric pad's codes; E0h typed as a
    // character (scan code 0) stays a character.
    device.Key(0xE0, 0x48);
    EXPECT_EQ(ReadKeyCode(), KeyUp);
    device.Key(0xE0, 0x00);
    EXPECT_EQ(ReadKeyCode(), 0xE0);
    EXPECT_EQ(ExtendedKey, 0);
}

TEST_F(KeyReader, SwitchKSelectsConsoleKeys) {
    for (const char* k : {"/K", "-k"}) {
        Start({"C:\\DATA", k}, false);
        EXPECT_FALSE(EnhancedKeyboard) << k;
        ExpectKeys(device, false);
    }
    Start({"-KX", "K"}, false);  // neither is the switch K
    EXPECT_TRUE(EnhancedKeyboard);
}

TEST_F(KeyReader, UpCaseTable) {
    Start({}, false);
    const uint8_t cases[][2] = {
        {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {'`', '`'},   {'5', '5'},
        {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
        {0x94, 0x99}, {0xA4, 0xA5}, {0x83, 0x83}, {0xA0, 0xA0}, {0xA5, 0xA5}, {0xE1, 0xE1},
    };
    ExtendedKey = 0;
    for (const auto& c : cases) EXPECT_EQ(UpCaseChar(c[0]), c[1]) << int(c[0]);

    // After an extended key nothing is a character; UpCaseText clears the flag first.
    device.F(1);
    ASSERT_EQ(ReadKeyCode(), KeyF1);
    EXPECT_EQ(UpCaseChar(KeyF1), KeyF1);
    EXPECT_EQ(UpCaseChar('a'), 'a');
    EXPECT_EQ(UpCaseText("\x84x-\x94").Str(), "\x8EX-\x99");
    EXPECT_EQ(ExtendedKey, 0);
    device.Text("a");
    ReadKeyCode();
    EXPECT_EQ(UpCaseChar('a'), 'A');
}

TEST_F(KeyReader, StartUpCentresTheMouse) {
    Start();
    ASSERT_TRUE(MousePresent);
    int column = 0, row = 0;
    MouseCell(column, row);
    EXPECT_EQ(column, 40);
    EXPECT_EQ(row, 13);
    Start({}, false);
    EXPECT_FALSE(MousePresent);
}

TEST_F(KeyReader, MouseButtons) {
    Start();
    struct Case {
        const char* name;
        std::function<void(MemoryDevice&)> script;
        KeyCode code;
        bool extended;
        uint64_t releasedAt;  // ms after the start of the read when the last button goes up
    } cases[] = {
        {"short left click", [](MemoryDevice& d) { d.Mouse(1), d.Wait(10), d.Mouse(0); }, KeyEnter,
         false, 10},
        {"right held", [](MemoryDevice& d) { d.Mouse(2), d.Wait(400), d.Mouse(0); }, KeyEsc, false,
         400},
        {"second button within 50 ms",
         [](MemoryDevice& d) { d.Mouse(1), d.Wait(20), d.Mouse(3), d.Wait(100), d.Mouse(0); },
         KeyF1, true, 120},
        {"second button after 50 ms",
         [](MemoryDevice& d) { d.Mouse(1), d.Wait(80), d.Mouse(3), d.Wait(100), d.Mouse(0); },
         KeyEnter, false, 180},
        {"middle", [](MemoryDevice& d) { d.Mouse(4), d.Wait(5), d.Mouse(0); }, KeyF1, true, 5},
    };
    for (const Case& c : cases) {
        c.script(device);
        uint64_t start = device.Milliseconds();
        EXPECT_EQ(ReadKeyCode(), c.code) << c.name;
        EXPECT_EQ(ExtendedKey != 0, c.extended) << c.name;
        EXPECT_GE(device.Milliseconds() - start, c.releasedAt) << c.name;
        uint16_t buttons = 0;
        int16_t x = 0, y = 0;
        MouseRead(buttons, x, y);
        EXPECT_EQ(buttons, 0) << c.name;
    }
}

TEST_F(KeyReader, MouseMovementAxisOrder) {
    Start();
    struct Step {
        int dx, dy;
        KeyCode code;
    } steps[] = {
        {1, 1, KeyDown},   // before any mouse key: rows first
        {0, -2, KeyUp},    //
        {3, 4, KeyDown},   // after Up: rows first
        {-1, 0, KeyLeft},  //
        {1, 1, KeyRight},  // after Left: columns first
        {0, -1, KeyUp},    // no column movement: the row decides
        {-2, -2, KeyUp},   // after Up: rows first again
    };
    int column = 0, row = 0;
    for (const Step& s : steps) {
        device.Mouse(0, s.dx, s.dy);
        EXPECT_EQ(ReadKeyCode(), s.code) << s.dx << "," << s.dy;
        EXPECT_NE(ExtendedKey, 0);
        MouseCell(column, row);  // put back to the centre after each movement
        EXPECT_EQ(column, 40);
        EXPECT_EQ(row, 13);
    }
}

TEST_F(KeyReader, KeyboardBesideTheMouse) {
    Start();
    // A key with the mouse at rest is found and left in the buffer by KeyWaiting.
    device.Text("x");
    device.Wait(5);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyCode(), 'x');
    EXPECT_FALSE(KeyWaiting());

    // A key typed while a movement is being read stays waiting for the next read.
    device.Mouse(0, 2, 0);
    device.Text("y");
    device.Wait(5);
    EXPECT_EQ(ReadKeyCode(), KeyRight);
    EXPECT_EQ(ReadKeyCode(), 'y');
}

namespace {
int hookCalls = 0;
int hookDepth = 0;
int hookDeepest = 0;
KeyCode keyReadInHook = 0;

// Polls and reads keys itself, as the screen saver does.
void ReadingHook() {
    ++hookCalls;
    ++hookDepth;
    if (hookDepth > hookDeepest) hookDeepest = hookDepth;
    if (hookCalls == 3) {
        KeyWaiting();
        keyReadInHook = ReadKeyCode();
    }
    --hookDepth;
}
}  // namespace

TEST_F(KeyReader, IdleHookIsNeverReEntered) {
    Start();
    hookCalls = hookDepth = hookDeepest = 0;
    keyReadInHook = 0;
    IdleHook = ReadingHook;
    RestartIdleTimer = false;

    device.Wait(10);
    device.Text("a");
    device.Wait(10);
    device.Text("b");
    EXPECT_EQ(ReadKeyCode(), 'b');
    EXPECT_EQ(keyReadInHook, 'a');
    EXPECT_EQ(hookDeepest, 1);
    EXPECT_TRUE(RestartIdleTimer);

    // The hook runs on every poll; once it has returned it runs again.
    int before = hookCalls;
    KeyWaiting();
    KeyWaiting();
    EXPECT_EQ(hookCalls, before + 2);
}
