// The line an interactive run writes to standard output for its data file once the program has
// ended, for the endings a terminal run cannot easily reach.
#include "platform/exit_status.h"
#include "program_fixture.h"
#include "support/file_set_release.h"

TEST_F(ProgramTest, AHaltWhileTheFileSetOpensStillNamesTheChosenFile) {
    WriteFileBytes(HostFile("ORDERS.BLF"), std::vector<uint8_t>(10, 0));  // no status record
    device.Enter();
    device.Wait(100);
    device.Key(' ');  // the halt screen's key
    testing::internal::CaptureStdout();
    Run();
    std::string out = testing::internal::GetCapturedStdout();
    ReleaseFileSet();  // what the halt left open

    EXPECT_EQ(exitCode, ExitHalted);
    EXPECT_EQ(out, HostPath("ORDERS.BLF") +
                       ": halted by a file error (logged in KVIOERR.OR); the data file is "
                       "unchanged\n");
}
