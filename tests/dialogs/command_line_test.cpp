// ReadCommandLine: the first parameter as the data directory, from C:\WORK.
#include "dialogs/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "selection_fixture.h"

namespace {

// Starts every test with C:\WORK as both the DOS current directory and DataDirectory, so an
// ignored parameter leaves a known value behind.
class CommandLine : public SelectionTest {
  protected:
    void SetUp() override {
        SelectionTest::SetUp();
        MakeDir("work/sub");
        // Relative parameters are resolved against this directory: sub/deeper becomes
        // C:\WORK\SUB\DEEPER.
        ASSERT_EQ(DosChangeDir("C:\\WORK"), 0);
        DataDirectory = "C:\\WORK";
    }
    bool Read(const std::string& parameter) {
        // The extra "second" appears in no expected directory, which shows that only the first
        // parameter counts.
        const char* argv[] = {"kvfix", parameter.c_str(), "second"};
        SetCommandLine(3, argv);
        return ReadCommandLine();
    }
};

}  // namespace

TEST_F(CommandLine, NoParameterKeepsTheCurrentDirectory) {
    const char* argv[] = {"kvfix"};
    SetCommandLine(1, argv);
    EXPECT_TRUE(ReadCommandLine());
    EXPECT_EQ(DataDirectory.Str(), "C:\\WORK");
}

TEST_F(CommandLine, FirstParameter) {
    // On Unix-like hosts this path begins with "/" just as the switch /lcd does, yet it has to map
    // to drive C.
    std::string host = root.path().string();
    struct Case {
        std::string parameter;
        // False when the drive is unmapped or the parent directory is missing; the path is stored
        // even so.
        bool result;
        const char* directory;  // DataDirectory afterwards
    } cases[] = {
        {"-K", true, "C:\\WORK"},
        {"/lcd", true, "C:\\WORK"},
        {"-anything", true, "C:\\WORK"},
        {"DATA", true, "C:\\WORK\\DATA"},  // missing, but C:\WORK\ holds it
        {"c:\\work\\sub", true, "C:\\WORK\\SUB"},
        {"sub/deeper", true, "C:\\WORK\\SUB\\DEEPER"},
        {"..\\X", true, "C:\\X"},
        {"KVGVABCDEFGH", true, "C:\\WORK\\KVGVABCDEFGH"},
        {"C:\\NOSUCH\\DATA", false, "C:\\NOSUCH\\DATA"},
        {"Q:\\DATA", false, "Q:\\DATA"},  // unmapped drive
        {host + "/work/sub", true, "C:\\WORK\\SUB"},
        {host + "/nosuch/data", false, "C:\\NOSUCH\\DATA"},
    };
    for (const Case& c : cases) {
        // Undoes the previous case, since the switch cases expect the directory unchanged.
        DataDirectory = "C:\\WORK";
        EXPECT_EQ(Read(c.parameter), c.result) << c.parameter;
        EXPECT_EQ(DataDirectory.Str(), c.directory) << c.parameter;
    }
}

TEST_F(CommandLine, PathsThatCannotBeHeldAreRefused) {
    // A host path outside every drive, and one longer than a DOS path: never cut to another name.
    std::string outside = root.path().parent_path().string();
    // 3 + 40 + 1 + 40 = 84 characters.
    std::string tooLong = "C:\\" + std::string(40, 'A') + "\\" + std::string(40, 'B');
    for (const std::string& parameter : {outside, tooLong}) {
        DataDirectory = "C:\\WORK";
        EXPECT_FALSE(Read(parameter)) << parameter;
        // Unlike the false results in FirstParameter, a refusal here leaves the old directory in
        // place.
        EXPECT_EQ(DataDirectory.Str(), "C:\\WORK") << parameter;
    }
}
