// Drive mapping, DOS path resolution and expansion, current directories and path splitting.
#include "platform/dos_paths.h"

#include "platform/dos_files.h"
#include "platform_fixture.h"

namespace {

class DosPathsTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        MakeFile("orders.k1");
        MakeFile("Data/Mixed.BLF");
        MakeFile("dup.txt");
        MakeFile("DUP.txt");
        MakeDir("sub/deep");
        hostRoot = DriveRoot('C');
    }
    std::string hostRoot;
};

TEST_F(DosPathsTest, ResolvesOneComponentAtATime) {
    ASSERT_EQ(DosChangeDir("C:\\DATA"), DosOk);
    std::string over79 = "C:\\" + std::string(77, 'A');
    struct Case {
        std::string path;
        int16_t error;
        std::string host;  // relative to the drive root
        int capacity = 79;
    } cases[] = {
        {"C:\\ORDERS.K1", DosOk, "/orders.k1"},         // existing lower-case file
        {"C:\\NEW.TXT", DosOk, "/NEW.TXT"},             // a new file keeps its name as written
        {"C:\\data\\new.txt", DosOk, "/Data/new.txt"},  // directories matched, new name kept
        {"C:\\DATA\\MIXED.BLF", DosOk, "/Data/Mixed.BLF"},
        {"C:/data/mixed.blf", DosOk, "/Data/Mixed.BLF"},  // "/" as a separator
        {"C:\\Dup.TXT", DosOk, "/DUP.txt"},               // first of several in sorted order
        {"MIXED.BLF", DosOk, "/Data/Mixed.BLF"},          // relative to C:'s current directory
        {"..\\ORDERS.K1", DosOk, "/orders.k1"},
        {"\\ORDERS.K1", DosOk, "/orders.k1"},
        {"C:\\..\\..\\SUB\\..\\..\\ORDERS.K1", DosOk, "/orders.k1"},  // never above the root
        {"C:\\", DosOk, ""},
        {"C:\\SUB\\DEEP\\.\\X", DosOk, "/sub/deep/X"},
        {"C:\\NOPE\\X.BLF", DosPathNotFound, ""},   // missing directory on the way
        {"C:\\ORDERS.K1\\X", DosPathNotFound, ""},  // a file used as a directory
        {"E:\\X", DosInvalidDrive, ""},
        {"1:\\X", DosInvalidDrive, ""},
        {over79, DosPathNotFound, ""},  // 80 characters
        {"C:\\" + std::string(63, 'B'), DosOk, "/" + std::string(63, 'B'), 66},
        {"C:\\" + std::string(64, 'B'), DosPathNotFound, "", 66},
        {"C:\\\xE9\x01\x7F", DosOk, "/\xE9\x01\x7F"},  // odd bytes pass through unharmed
    };
    for (const Case& c : cases) {
        std::string host = "unchanged";
        EXPECT_EQ(ResolveDosPath(c.path.c_str(), host, c.capacity), c.error) << c.path;
        if (c.error == DosOk) {
            std::string expected = c.host.empty() ? hostRoot : hostRoot + c.host;
            EXPECT_EQ(host, expected) << c.path;
        }
    }
}

TEST_F(DosPathsTest, CreateHitsTheExistingFileWhateverTheCase) {
    DosHandle handle;
    ASSERT_EQ(DosCreate("C:\\ORDERS.K1", handle), DosOk);
    uint32_t written = 0;
    EXPECT_EQ(DosWrite(handle, "x", 1, written), DosOk);
    DosClose(handle);
    EXPECT_EQ(ReadHost("orders.k1"), "x");
    EXPECT_FALSE(HostExists("ORDERS.K1"));
    EXPECT_EQ(DosRename("C:\\ORDERS.K1", "C:\\DATA\\ORD.K1"), DosOk);
    EXPECT_TRUE(HostExists("Data/ORD.K1"));
}

TEST_F(DosPathsTest, ExpandsToTheFullForm) {
    Start("C=" + root + ";D=" + root + "/sub");
    ASSERT_EQ(DosChangeDir("C:\\data"), DosOk);
    struct Case {
        const char* path;
        const char* full;  // nullptr: refused
    } cases[] = {
        {"orders.k1", "C:\\DATA\\ORDERS.K1"},
        {"..\\x", "C:\\X"},
        {"\\a\\.\\b\\..\\c", "C:\\A\\C"},
        {"C:", "C:\\DATA"},
        {"c:/a/b/", "C:\\A\\B"},
        {"..\\..\\..", "C:\\"},
        {"D:foo", "D:\\FOO"},
        {"d:", "D:\\"},
        {"", "C:\\DATA"},
        {"*.BLF", "C:\\DATA\\*.BLF"},
    };
    for (const Case& c : cases) {
        PathText full;
        ASSERT_TRUE(DosExpandPath(c.path, full)) << c.path;
        EXPECT_EQ(full.Str(), c.full) << c.path;
    }
    PathText full = "kept";
    std::string longName(80, 'A');
    EXPECT_FALSE(DosExpandPath(longName.c_str(), full));
    EXPECT_FALSE(DosExpandPath(std::string(72, 'B').c_str(), full));  // too long once expanded
    EXPECT_EQ(full.Str(), "kept");
}

TEST_F(DosPathsTest, KeepsEachDrivesCurrentDirectory) {
    Start("C=" + root + ";D=" + root + "/sub");
    PathText dir;
    EXPECT_EQ(DosCurrentDrive(), 'C');
    ASSERT_EQ(DosChangeDir("D:\\DEEP"), DosOk);  // another drive: the current drive stays
    EXPECT_EQ(DosCurrentDrive(), 'C');
    EXPECT_EQ(DosGetCurrentDir('D', dir), DosOk);
    EXPECT_EQ(dir.Str(), "D:\\DEEP");
    EXPECT_EQ(DosGetCurrentDir(0, dir), DosOk);
    EXPECT_EQ(dir.Str(), "C:\\");
    EXPECT_EQ(DosChangeDir("C:\\NOPE"), DosPathNotFound);
    EXPECT_EQ(DosChangeDir("C:\\ORDERS.K1"), DosPathNotFound);
    EXPECT_EQ(DosChangeDir("Q:\\"), DosInvalidDrive);
    EXPECT_EQ(DosSetCurrentDrive('q'), DosInvalidDrive);
    EXPECT_EQ(DosGetCurrentDir('Q', dir), DosInvalidDrive);

    // The host's working directory follows the current drive's directory.
    ASSERT_EQ(DosSetCurrentDrive('d'), DosOk);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), DriveRoot('D') + "/deep");
    std::string host;
    EXPECT_EQ(ResolveDosPath("X.TXT", host), DosOk);
    EXPECT_EQ(host, DriveRoot('D') + "/deep/X.TXT");
}

TEST_F(DosPathsTest, CurrentDriveComesFromTheHostDirectory) {
    // The longest mapping that holds the host's directory wins.
    ASSERT_EQ(chdir((root + "/sub/deep").c_str()), 0);
    Start("C=" + root + ";E=" + root + "/sub");
    PathText dir;
    EXPECT_EQ(DosCurrentDrive(), 'E');
    EXPECT_EQ(DosGetCurrentDir(0, dir), DosOk);
    EXPECT_EQ(dir.Str(), "E:\\DEEP");
    EXPECT_EQ(DosGetCurrentDir('C', dir), DosOk);
    EXPECT_EQ(dir.Str(), "C:\\");

    // Outside every mapping: C: at its root.
    ASSERT_EQ(chdir("/"), 0);
    Start("C=" + root + "/sub");
    EXPECT_EQ(DosCurrentDrive(), 'C');
    EXPECT_EQ(DosGetCurrentDir(0, dir), DosOk);
    EXPECT_EQ(dir.Str(), "C:\\");

    PathText dos;
    EXPECT_TRUE(HostPathToDos(root + "/sub/deep/../deep/x.blf", dos));
    EXPECT_EQ(dos.Str(), "C:\\DEEP\\X.BLF");
    EXPECT_FALSE(HostPathToDos(root + "/orders.k1", dos));
    EXPECT_FALSE(HostPathToDos("relative/x", dos));
}

// A start-up directory whose DOS form leaves no room for a data file's name within 66
// characters gets a drive of its own, the first free letter from Z backwards: the current
// directory, the directory named by the first parameter (a host path, absolute or relative).
TEST_F(DosPathsTest, DeepStartDirectoriesGetDrivesOfTheirOwn) {
    auto deep = [&](const std::string& first) {
        std::string dir = root + "/" + first;
        while (dir.size() < 150) dir += "/level";
        std::filesystem::create_directories(dir);
        return dir;
    };
    std::string current = deep("here"), named = deep("there");
    auto startIn = [&](const std::string& cwd, const std::string& driveMap, const char* parameter) {
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        const char* argv[] = {"kvfix", parameter};
        StartPlatformForTests(parameter ? 2 : 1, argv, driveMap.c_str(), device);
    };
    PathText dos;

    startIn(current, "C=" + root, nullptr);
    EXPECT_EQ(DriveRoot('Z'), current);
    EXPECT_EQ(DosCurrentDrive(), 'Z');
    EXPECT_EQ(DosGetCurrentDir(0, dos), DosOk);
    EXPECT_EQ(dos.Str(), "Z:\\");
    EXPECT_TRUE(HostPathToDos(current + "/x.blf", dos));
    EXPECT_EQ(dos.Str(), "Z:\\X.BLF");
    EXPECT_TRUE(HostPathToDos(root + "/sub", dos));  // the rest of C: as it was
    EXPECT_EQ(dos.Str(), "C:\\SUB");

    // Named by the parameter, Z already mapped: Y, also for the same path written relative.
    std::string relative = named.substr(root.size() + 1);
    for (const std::string& parameter : {named, relative}) {
        SCOPED_TRACE(parameter);
        startIn(root, "C=" + root + ";Z=" + root + "/sub", parameter.c_str());
        EXPECT_EQ(DriveRoot('Y'), named);
        EXPECT_EQ(DosCurrentDrive(), 'C');
        EXPECT_TRUE(UserPathToDos(parameter.c_str(), dos));
        EXPECT_EQ(dos.Str(), "Y:\\");
    }

    // A file named later in a deep directory that got no drive at start-up: its directory gets
    // one then, for the path written absolute or relative.
    for (const std::string& file : {named + "/x.lay", relative + "/x.lay"}) {
        SCOPED_TRACE(file);
        startIn(root, "C=" + root, nullptr);
        EXPECT_EQ(DriveRoot('Z'), "");
        EXPECT_TRUE(UserPathToDos(file.c_str(), dos));
        EXPECT_EQ(dos.Str(), "Z:\\X.LAY");
        EXPECT_EQ(DriveRoot('Z'), named);
        EXPECT_TRUE(UserPathToDos(file.c_str(), dos));  // the same drive again
        EXPECT_EQ(DriveRoot('Y'), "");
    }

    // Shallow directories, and deep ones that no drive holds, stay as they are.
    startIn(root + "/sub/deep", "C=" + root, "-K");
    EXPECT_EQ(DriveRoot('Z'), "");
    startIn(current, "C=" + root + "/sub", nullptr);
    EXPECT_EQ(DriveRoot('Z'), "");
    EXPECT_EQ(DosCurrentDrive(), 'C');
}

TEST_F(DosPathsTest, MalformedDriveEntriesAreReportedAndSkipped) {
    testing::internal::CaptureStderr();
    Start("Q;1=/x; D=relative ;E=" + root + "/missing;;F=" + root + "/Data;C=" + root +
          ";C=/;G=\x1b[2J");
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DriveRoot('C'), hostRoot);  // the second C= is refused, not the first
    EXPECT_EQ(DriveRoot('F'), hostRoot + "/Data");
    for (char drive : {'D', 'E', 'G', 'Q'}) EXPECT_EQ(DriveRoot(drive), "") << drive;
    for (const char* entry : {"\"Q\"", "\"1=/x\"", "\"D=relative\"", "/missing\"", "\"C=/\""})
        EXPECT_NE(report.find(entry), std::string::npos) << entry << " in " << report;
    // Control bytes from the environment never reach the terminal.
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
    EXPECT_NE(report.find("\\x1B"), std::string::npos);

    // Without a usable entry C: is the host root.
    testing::internal::CaptureStderr();
    Start("nonsense");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(DriveRoot('C'), "/");
    Start("");
    EXPECT_EQ(DriveRoot('C'), "/");
}

TEST_F(DosPathsTest, SplitsAndConvertsUserPaths) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    } cases[] = {
        {"C:\\DATA\\ORDERS.BLF", "C:\\DATA\\", "ORDERS", ".BLF"},
        {"C:ORDERS", "C:", "ORDERS", ""},
        {"A.B\\NAME", "A.B\\", "NAME", ""},
        {"LONGERNAME.TEXT", "", "LONGERNA", ".TEX"},
        {"..", "", "..", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        ShortStr<67> directory;
        ShortStr<8> name;
        ShortStr<4> extension;
        DosSplitPath(c.path, directory, name, extension);
        EXPECT_EQ(directory.Str(), c.directory) << c.path;
        EXPECT_EQ(name.Str(), c.name) << c.path;
        EXPECT_EQ(extension.Str(), c.extension) << c.path;
    }

    PathText dos;
    EXPECT_TRUE(UserPathToDos("data/sub", dos));
    EXPECT_EQ(dos.Str(), "data\\sub");
    EXPECT_TRUE(UserPathToDos((root + "/Data").c_str(), dos));
    EXPECT_EQ(dos.Str(), "C:\\DATA");
    EXPECT_FALSE(UserPathToDos("/definitely/not/mapped", dos));
    EXPECT_FALSE(UserPathToDos(std::string(80, 'x').c_str(), dos));  // never cut
}

}  // namespace
