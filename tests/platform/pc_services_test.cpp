// The console over video memory, the BIOS keyboard buffer, the mouse and the exit chain.
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "platform/pc_input.h"
#include "platform/pc_video.h"
#include "platform_fixture.h"

namespace {

class PcServicesTest : public PlatformTest {};

TEST_F(PcServicesTest, ConsoleWritesWrapAndScroll) {
    TextAttr = 0x1E;
    ConsoleWriteLine("first");
    GotoXY(1, 25);
    ConsoleWrite("last\r\nnext");
    EXPECT_EQ(device.RowText(24, 1, 5), "last ");
    EXPECT_EQ(device.RowText(25, 1, 5), "next ");
    EXPECT_EQ(device.RowText(1, 1, 5), "     ");  // "first" scrolled off
    EXPECT_EQ(device.AttrAt(1, 25), 0x1E);
    EXPECT_EQ(device.AttrAt(80, 25), 0x1E);  // the new bottom row is cleared in TextAttr
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 25);

    // A write past column 80 wraps and scrolls; BS steps back; BEL sounds.
    GotoXY(79, 25);
    ConsoleWrite("XYZ\b\bQ\a");
    EXPECT_EQ(device.RowText(24, 79, 2), "XY");
    EXPECT_EQ(device.RowText(25, 1, 2), "Q ");
    EXPECT_EQ(device.Tones().size(), 1u);

    GotoXY(3, 25);
    ClrEol();
    EXPECT_EQ(device.RowText(25, 1, 3), "Q  ");
    GotoXY(81, 1);  // outside: ignored
    EXPECT_EQ(WhereX(), 3);

    TextMode(3 | Font8x8);
    EXPECT_EQ(VideoRows(), 50);
    EXPECT_EQ(WindowBottomEdge(), 49);
    EXPECT_EQ(WindowRightEdge(), 79);
    EXPECT_EQ(LastMode(), 3 | Font8x8);
    EXPECT_FALSE(CheckSnow);
    EXPECT_EQ(device.RowText(24, 1, 2), "  ");
    GotoXY(1, 50);
    ConsoleWriteLine("bottom");
    EXPECT_EQ(device.RowText(49, 1, 6), "bottom");
}

TEST_F(PcServicesTest, KeyboardBufferWithExtendedKeysAndShiftFlags) {
    device.F(1);
    device.Key('x');
    device.Ctrl('c');
    device.Extended(0x48, ShiftLeft);
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyPressed());  // the scan code is still to come
    EXPECT_EQ(ReadKey(), 0x3B);
    EXPECT_EQ(ReadKey(), 'x');
    // The flags read once a key is waiting, before it is taken, are the ones typed with it.
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(BiosShiftFlags(), ShiftCtrl);
    uint8_t flags = BiosShiftFlags();
    EXPECT_EQ(BiosEnhancedShiftQuery(static_cast<uint8_t>(flags ^ 0xFF)), flags);
    EXPECT_EQ(BiosReadKey(), 0x2E03);
    uint16_t key = 0;
    EXPECT_TRUE(BiosKeyAvailable(key));
    EXPECT_EQ(BiosShiftFlags(), ShiftLeft);
    EXPECT_EQ(key, 0x4800);
    EXPECT_EQ(BiosReadKey(), 0x4800);

    // Typed-ahead keys wait in the device while a key waits in the buffer, so none is lost
    // however long the script.
    device.Text("abcdefghijklmnopqrst");
    for (int i = 0; i < 30; ++i) PumpInput();
    std::string read;
    for (int i = 0; i < 20; ++i) read += static_cast<char>(BiosReadKey() & 0xFF);
    EXPECT_EQ(read, "abcdefghijklmnopqrst");
    // The buffer itself holds sixteen keys; a key stored beyond them is dropped.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(BiosStoreKey(static_cast<uint16_t>('A' + i)));
    EXPECT_FALSE(BiosStoreKey(0x1C0D));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(BiosReadKey(), 'A' + i);
    EXPECT_THROW(BiosReadKey(), DeviceFailure);
}

TEST_F(PcServicesTest, MouseInPixelsEightPerCell) {
    uint16_t buttons = 0;
    int16_t x, y;
    EXPECT_NE(MouseVectorOffset(), 0);
    EXPECT_EQ(MouseReset(buttons), 0xFFFF);
    MouseRead(buttons, x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 100);
    MouseSetPosition(315, 99);
    device.Mouse(1, 2, -1);
    device.Mouse(0, 500, 500);
    device.Mouse(5, -1000, -3);
    PumpInput();  // one event at a time: the press is seen before its release
    MouseRead(buttons, x, y);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(x, 331);
    EXPECT_EQ(y, 91);
    PumpInput();
    MouseRead(buttons, x, y);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(x, 639);  // clamped to the 80 x 25 screen
    EXPECT_EQ(y, 199);
    PumpInput();
    MouseRead(buttons, x, y);
    EXPECT_EQ(buttons, 5);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 175);
    MouseSetPosition(-5, 4000);
    MouseRead(buttons, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 199);

    SetMouseEnabled(false);
    EXPECT_EQ(MouseVectorOffset(), 0);
    EXPECT_EQ(MouseReset(buttons), 0);
    MouseRead(buttons, x, y);
    EXPECT_EQ(buttons, 0);
}

std::string Trace;

class ShutdownDevice : public MemoryDevice {
  public:
    void Shutdown() override { Trace += "shutdown;"; }
};

// Once the terminal is gone a key always waits: the keys typed before it first, then Esc for a
// reader that allows it (a bounded number, so no prompt spins on it), else the end of the
// program with the hang-up status.
TEST_F(PcServicesTest, TheTerminalGoneEndsEveryKeyWait) {
    device.Key('a');
    device.HangUp();
    uint16_t key = 0;
    EXPECT_EQ(BiosReadKey() & 0xFF, 'a');
    EXPECT_TRUE(BiosKeyAvailable(key));
    EXPECT_EQ(key, 0x011B);
    EXPECT_EQ(InputEnded(), InputEnd::HungUp);
    EXPECT_TRUE(KeyPressed());

    SetEndedInputGivesEsc(true);
    int escapes = 0;
    try {
        while (BiosReadKey() == 0x011B && escapes < 5000) ++escapes;
        ADD_FAILURE() << "the Esc keys never ran out";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.code, ExitHungUp);
    }
    EXPECT_GE(escapes, 100);
    EXPECT_LT(escapes, 5000);

    SetEndedInputGivesEsc(false);
    try {
        ReadKey();
        ADD_FAILURE() << "a key was read from a terminal that is gone";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.code, ExitHungUp);
    }
    EXPECT_TRUE(device.ScriptDone());
}

TEST_F(PcServicesTest, ExitChainRunsNewestFirstThenShutsTheDeviceDown) {
    ShutdownDevice ending;
    const char* argv[] = {"kvfix"};
    StartPlatformForTests(1, argv, ("C=" + root).c_str(), ending);
    Trace.clear();
    RegisterExitStep([] { Trace += "first;"; });
    RegisterExitStep([] { Trace += "second;"; });
    RegisterExitStep([] { Trace += "third;"; });
    try {
        EndProgram(7);
        ADD_FAILURE() << "EndProgram returned";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.code, 7);
    }
    EXPECT_EQ(Trace, "third;second;first;shutdown;");
    EXPECT_GE(ending.Presents(), 1);  // the last screen is shown before the device goes

    // Each step ran once: a second end runs none of them again.
    Trace.clear();
    EXPECT_THROW(EndProgram(0), ProgramEnded);
    EXPECT_EQ(Trace, "shutdown;");
}

}  // namespace
