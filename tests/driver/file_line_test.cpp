// The line an interactive run writes to standard output for its data file once the program has
// ended, for the endings a terminal run cannot easily reach.
#include "platform/exit_status.h"
#include "platform/fault_injection.h"
#include "program_fixture.h"
#include "driver/file_set.h"

TEST_F(ProgramTest, AHaltWhileTheFileSetOpensStillNamesTheChosenFile) {
    DataFileBuilder file = ThisBuildFile();
    file.AddLive(RecordBody({{16, "one"}}));
    file.WriteTo(HostFile("ORDERS.BLF"));
    WriteFaultPlan plan;
    plan.failAt = 1;  // the first new index file's status record: a full disk
    ArmWriteFaults(plan);
    device.Enter();
    device.Wait(100);
    device.Key(' ');  // the halt screen's key
    testing::internal::CaptureStdout();
    Run();
    std::string out = testing::internal::GetCapturedStdout();
    DisarmWriteFaults();
    ReleaseFileSet();  // what the halt left open
    EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.T1")));

    EXPECT_EQ(exitCode, ExitHalted);
    EXPECT_EQ(out, HostPath("ORDERS.BLF") +
                       ": halted by a file error (logged in KVIOERR.OR); the data file is "
                       "unchanged\n");
}
