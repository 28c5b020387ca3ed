// Where the layout in force comes from: the named file, else beside the data files, else
// beside the program, else the built-in description.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "layout/layout.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "support/temp_dir.h"

namespace {

// A layout whose one data file has the given record length, to tell the files apart.
std::string LayoutOfLength(int length) {
    // A file line and a record length are the least the parser accepts; the length has to lie from
    // 20 to 4096 or the layout is refused.
    return "file *\nrecord-length " + std::to_string(length) + "\n";
}

// Each test gets its own temporary tree with a data and a program directory, reached through drive
// C, and starts without any layout file in it.
class LayoutSearchTest : public ::testing::Test {
  protected:
    TempDir root;
    void SetUp() override {
        std::filesystem::create_directories(root.path() / "data");
        std::filesystem::create_directories(root.path() / "prog");
        ConfigureDrives(root.DriveMap().c_str());
        // This is the path of the program itself; the search takes its directory, C:\PROG, and
        // looks for KVFIX.LAY there.
        SetProgramPathForTests("C:\\PROG\\KVFIX");
        // A KVLAYOUT inherited from the caller's shell would otherwise name a layout and decide
        // the result.
        unsetenv("KVLAYOUT");
    }
    void TearDown() override { unsetenv("KVLAYOUT"); }
    // Writing again replaces the earlier contents, and the unnamed stream closes at the end of the
    // statement, so the file is complete before the next search.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root.path() / name) << text;
    }
    // The layout is handed back through the parameter so that the caller can check its source and
    // name too. EXPECT is used because ASSERT cannot return from a function with a result; at(0)
    // throws if nothing was found.
    int FoundLength(LayoutInForce& layout) {
        std::string error;
        EXPECT_TRUE(FindLayout("C:\\DATA", layout, error)) << error;
        return layout.tables.fileSet.at(0).fieldTable.recordLength;
    }
};

}  // namespace

TEST_F(LayoutSearchTest, BesideTheDataThenBesideTheProgramThenBuiltIn) {
    LayoutInForce layout;
    EXPECT_EQ(FoundLength(layout), 255);
    EXPECT_EQ(layout.source, LayoutSource::BuiltIn);
    Write("prog/kvfix.lay", LayoutOfLength(30));  // found whatever its case on the host
    EXPECT_EQ(FoundLength(layout), 30);
    EXPECT_EQ(layout.source, LayoutSource::ProgramDirectory);
    EXPECT_EQ(layout.fileName, "C:\\PROG\\KVFIX.LAY");
    // The program's layout of length 30 is still in place, so 40 shows that the data directory
    // comes first.
    Write("data/KVFIX.LAY", LayoutOfLength(40));
    EXPECT_EQ(FoundLength(layout), 40);
    EXPECT_EQ(layout.source, LayoutSource::DataDirectory);

    // A faulty layout beside the data ends the search with its error; the sound one beside the
    // program is not taken instead.
    Write("data/KVFIX.LAY", "file *\n");
    std::string error;
    EXPECT_FALSE(FindLayout("C:\\DATA", layout, error));
    EXPECT_EQ(error, "C:\\DATA\\KVFIX.LAY:1: the data file has no record-length line");
}

TEST_F(LayoutSearchTest, TheOptionNamesTheLayoutBeforeKvlayout) {
    Write("a.lay", LayoutOfLength(50));
    Write("b.lay", LayoutOfLength(60));
    LayoutInForce layout;
    // Starts out true so that the false expected below must have been set by the call.
    bool named = true;
    std::string error;
    ASSERT_TRUE(ReadLayoutOfCommand("", layout, named, error));
    EXPECT_FALSE(named);
    setenv("KVLAYOUT", (root.path() / "b.lay").c_str(), 1);
    ASSERT_TRUE(ReadLayoutOfCommand("", layout, named, error)) << error;
    EXPECT_TRUE(named);
    EXPECT_EQ(layout.tables.fileSet.at(0).fieldTable.recordLength, 60);
    // KVLAYOUT still names the layout of length 60, so 50 can only come from the option.
    ASSERT_TRUE(ReadLayoutOfCommand("C:/a.lay", layout, named, error)) << error;
    EXPECT_EQ(layout.tables.fileSet.at(0).fieldTable.recordLength, 50);
    EXPECT_EQ(layout.fileName, "C:/a.lay");
    // A named layout that is missing is an error, although KVLAYOUT still points to a readable
    // one.
    EXPECT_FALSE(ReadLayoutOfCommand("C:/none.lay", layout, named, error));
    EXPECT_EQ(error, "C:/none.lay: cannot read the layout file: no such file");
}

TEST_F(LayoutSearchTest, ADataFilesDirectoryAndItsLayout) {
    PathText directory;
    // A host path is turned back into its DOS form. No orders.blf was made: the data file need not
    // exist for its directory to be found.
    ASSERT_TRUE(DataDirectoryOf((root.path() / "data" / "orders.blf").string(), directory));
    EXPECT_EQ(directory.Str(), "C:\\DATA\\");
    ASSERT_TRUE(DataDirectoryOf("C:/data/ORDERS.BLF", directory));
    EXPECT_EQ(directory.Str(), "C:\\DATA\\");
    Write("data/KVFIX.LAY", LayoutOfLength(40));
    LayoutInForce layout;
    bool named = true;
    std::string error;
    ASSERT_TRUE(TakeLayoutInForce("", directory, layout, named, error)) << error;
    EXPECT_FALSE(named);
    EXPECT_EQ(layout.tables.fileSet.at(0).fieldTable.recordLength, 40);
    Write("a.lay", LayoutOfLength(50));
    // The layout of length 40 is still beside the data, so 50 shows that the option wins over the
    // directory as well.
    ASSERT_TRUE(TakeLayoutInForce("C:/a.lay", directory, layout, named, error)) << error;
    EXPECT_TRUE(named);
    EXPECT_EQ(layout.tables.fileSet.at(0).fieldTable.recordLength, 50);
}
