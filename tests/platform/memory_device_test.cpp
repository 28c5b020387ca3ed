// The memory device: scripted input on a virtual clock, the out-of-script failure, tones,
// paced presentation.
#include "platform/memory_device.h"

#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/pc_input.h"
#include "platform/pc_video.h"
#include "platform_fixture.h"

namespace {

class MemoryDeviceTest : public PlatformTest {};

TEST_F(MemoryDeviceTest, ScriptedKeysArriveAsTheVirtualClockAdvances) {
    bool called = false;
    device.Text("ab");
    device.Wait(500);
    device.Call([&] { called = true; });
    device.Enter();
    EXPECT_EQ(BiosReadKey(), 0x1E61);  // 'a' with its scan code
    EXPECT_EQ(BiosReadKey(), 0x3062);
    uint64_t afterB = device.Milliseconds();
    uint16_t key;
    EXPECT_FALSE(BiosKeyAvailable(key));  // held back by the wait
    EXPECT_FALSE(called);
    EXPECT_EQ(BiosReadKey(), 0x1C0D);  // idles through the wait on the virtual clock
    EXPECT_TRUE(called);
    EXPECT_GE(device.Milliseconds(), afterB + 500);
    EXPECT_LT(device.Milliseconds(), afterB + 600);
    EXPECT_TRUE(device.ScriptDone());

    // A delay lets a wait run out without any poll.
    device.Wait(1000);
    device.Key('z');
    Delay(1000);
    EXPECT_TRUE(BiosKeyAvailable(key));
    EXPECT_EQ(key & 0xFF, 'z');
}

TEST_F(MemoryDeviceTest, ScriptIsTakenInTheOrderTheProgramReadsKeys) {
    bool called = false;
    device.Key('a');
    device.Mouse(1, 1, 0);
    device.Call([&] { called = true; });
    device.Key('b');
    for (int i = 0; i < 5; ++i) PumpInput();
    // The mouse stays live beside an unread key; the call and the next key wait for the read.
    uint16_t buttons;
    int16_t x, y;
    MouseRead(buttons, x, y);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(x, 328);
    EXPECT_FALSE(called);
    EXPECT_EQ(BiosReadKey() & 0xFF, 'a');
    EXPECT_FALSE(called);
    EXPECT_EQ(BiosReadKey() & 0xFF, 'b');
    EXPECT_TRUE(called);
}

TEST_F(MemoryDeviceTest, WaitingOnAnEmptyScriptFailsInsteadOfHanging) {
    device.Key('q');
    EXPECT_EQ(ReadKey(), 'q');
    EXPECT_FALSE(KeyPressed());  // a mere poll is no failure
    EXPECT_THROW(ReadKey(), DeviceFailure);

    // A busy loop that never sleeps fails the same way, even when polls cost no time.
    device.SetPollCost(0);
    device.Wait(10);
    EXPECT_THROW(for (;;) KeyPressed(), DeviceFailure);

    // So does a program that idles while a key it never reads holds the script back.
    device.SetPollCost(1);
    device.Key('k');
    device.Key('l');
    Delay(20);  // the wait left from above runs out
    EXPECT_TRUE(KeyPressed());
    EXPECT_THROW(for (;;) ReleaseTimeSlice(), DeviceFailure);
}

TEST_F(MemoryDeviceTest, ClockTonesAndPresents) {
    device.SetClock({2026, 12, 31, 4, 23, 59, 59, 50});
    DosDateTime start = DosGetDateTime();
    EXPECT_EQ(start.hundredths, 50);
    Sound(440);
    Delay(700);
    NoSound();
    Delay(20);
    Sound(880);
    DosDateTime later = DosGetDateTime();
    EXPECT_EQ(later.year, 2027);
    EXPECT_EQ(later.month, 1);
    EXPECT_EQ(later.day, 1);
    EXPECT_EQ(later.dayOfWeek, 5);  // a Friday
    EXPECT_EQ(later.hour, 0);
    EXPECT_EQ(later.second, 0);
    EXPECT_EQ(later.hundredths, 22);
    ASSERT_EQ(device.Tones().size(), 2u);
    EXPECT_EQ(device.Tones()[0].hertz, 440);
    EXPECT_EQ(device.Tones()[0].endMs - device.Tones()[0].startMs, 700u);
    EXPECT_EQ(device.Tones()[1].endMs, 0u);  // still sounding

    // Polls present at most every 30 ms; a delay presents at once with the cursor's state.
    int presents = device.Presents();
    for (int i = 0; i < 60; ++i) PumpInput();
    EXPECT_EQ(device.Presents() - presents, 2);
    BiosSetCursorShape(0x20, 7);
    BiosSetCursorPosition(0, 4, 9);
    Delay(1);
    EXPECT_FALSE(device.Cursor().visible);
    EXPECT_EQ(device.Cursor().row, 5);
    EXPECT_EQ(device.Cursor().column, 10);
    BiosSetCursorShape(6, 7);
    Delay(1);
    EXPECT_TRUE(device.Cursor().visible);
}

}  // namespace
