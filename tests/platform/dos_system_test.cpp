// System services: command line, PATH as a DOS list, program path, figures, shared blocks.
#include "platform/dos_system.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/dos_paths.h"
#include "platform_fixture.h"

namespace {

// Checks the system services against conditions the test sets up itself: a made-up argument list,
// a changed PATH, a fixed program path, a preset block size and a shared memory object named after
// the process. The drive map given at each start decides what DosGetEnv("PATH") and DosProgramPath
// report, since both turn host paths into DOS paths and leave out what no drive holds. Settings
// that outlive a test, such as environment variables and the open-files limit, are put back by
// hand.
class DosSystemTest : public PlatformTest {};

TEST_F(DosSystemTest, CommandLineAndEnvironment) {
    std::string longParameter(300, 'p');
    const char* argv[] = {"kvfix", "/k", "C:\\DATA", longParameter.c_str()};
    StartPlatformForTests(4, argv, ("C=" + root).c_str(), device);
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(ParamStr(1).Str(), "/k");
    // A long parameter is cut, not refused: 300 characters go in and 255 come out.
    EXPECT_EQ(ParamStr(3).Length(), 255);
    EXPECT_TRUE(ParamStr(0).Empty());
    EXPECT_TRUE(ParamStr(4).Empty());

    MakeDir("bin");
    MakeDir("tools");
    const char* saved = std::getenv("PATH");
    // Copied before setenv runs, because the text behind getenv's pointer may change with the
    // variable.
    std::string savedPath = saved ? saved : "";
    ASSERT_EQ(chdir(root.c_str()), 0);
    // Directories no drive holds and empty entries are left out; relative ones are taken
    // against the host's directory.
    setenv("PATH", ("/usr/bin::" + root + "/bin:tools:" + root + "/../elsewhere").c_str(), 1);
    EXPECT_EQ(DosGetEnv("PATH").Str(), "C:\\BIN;C:\\TOOLS");
    setenv("KVFIX_TEST_VALUE", "a/b;c", 1);
    EXPECT_EQ(DosGetEnv("KVFIX_TEST_VALUE").Str(), "a/b;c");
    EXPECT_TRUE(DosGetEnv("KVFIX_TEST_UNSET_NAME").Empty());
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("KVFIX_TEST_VALUE");
}

TEST_F(DosSystemTest, ProgramPathFiguresAndLimits) {
    SetProgramPathForTests("C:\\APP\\KVFIX");
    EXPECT_EQ(DosProgramPath().Str(), "C:\\APP\\KVFIX");
    Start("C=/");
    char exe[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
    PathText expected;
    ASSERT_TRUE(HostPathToDos(exe, expected));
    EXPECT_EQ(DosProgramPath().Str(), expected.Str());  // the override is gone after a start
    Start("C=" + root);
    EXPECT_TRUE(DosProgramPath().Empty());  // no drive holds the test binary

    EXPECT_EQ(DosVersion(), 0x0005);
    EXPECT_EQ(LargestFreeBlock(), 512u * 1024u);
    SetLargestFreeBlockForTests(1000);
    EXPECT_EQ(LargestFreeBlock(), 1000u);
    // Zero drops the preset, so the usual 512 KB figure returns.
    SetLargestFreeBlockForTests(0);
    EXPECT_EQ(LargestFreeBlock(), 512u * 1024u);

    int limit = OpenFilesLimit();
    ASSERT_GT(limit, 0);
    EXPECT_TRUE(SetOpenFilesLimit(limit - 1));
    EXPECT_EQ(OpenFilesLimit(), limit - 1);
    EXPECT_TRUE(SetOpenFilesLimit(limit));
    EXPECT_FALSE(SetOpenFilesLimit(-1));

    int counts[5] = {};
    Randomize();
    for (int i = 0; i < 500; ++i) {
        int r = Random(5);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
        ++counts[r];
    }
    // An even spread gives 500 / 5 = 100 hits per value; the bound of 50 leaves wide room for
    // chance.
    for (int count : counts) EXPECT_GT(count, 50);
    EXPECT_EQ(Random(0), 0);
}

TEST_F(DosSystemTest, SharedBlocksBetweenCreatorAndAttacher) {
    std::string name = "/kvgv-test-" + std::to_string(getpid());
    uint8_t* created = CreateSharedBlock(name.c_str(), 73);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(CreateSharedBlock(name.c_str(), 73), nullptr);  // never taken over
    created[72] = 0x5A;
    uint8_t* attached = AttachSharedBlock(name.c_str(), 73);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached[72], 0x5A);
    // Asks for 16384 bytes of a 73-byte object. Touching a mapping beyond the object's last page
    // would kill the process, so the size has to be refused at attach time.
    EXPECT_EQ(AttachSharedBlock(name.c_str(), 4096 * 4), nullptr);  // larger than the object
    DetachSharedBlock(attached, 73);
    DetachSharedBlock(created, 73);
    EXPECT_TRUE(RemoveSharedBlock(name.c_str()));
    EXPECT_EQ(AttachSharedBlock(name.c_str(), 73), nullptr);
    EXPECT_EQ(AttachSharedBlock("no-slash", 73), nullptr);
}

}  // namespace
