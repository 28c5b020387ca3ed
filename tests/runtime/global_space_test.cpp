// The Global Variable Space, the program's path and the side-file search.
#include "platform/exit_status.h"
#include "runtime/global_space.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "runtime_fixture.h"

namespace {

// The eight code characters a parent writes for an address: each four-bit value as the
// character 30h + value, low half of each byte first.
std::string TagFor(uint16_t segment, uint16_t offset) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8)};
    std::string tag = "KVGV";
    for (uint8_t b : bytes) {
        tag += static_cast<char>('0' + (b & 0x0F));
        tag += static_cast<char>('0' + (b >> 4));
    }
    return tag;
}

TEST(GlobalTag, DecodesPairsLowHalfFirst) {
    struct Case {
        const char* text;
        uint16_t segment, offset;
    };
    const Case cases[] = {
        {"00000009", 0x9000, 0x0000},
        {"12345678", 0x8765, 0x4321},
        {"A0B0C0F0", 0x0603, 0x0201},  // letters carry their low four bits: A is 1, F is 6
        {":;<=>?00", 0x00FE, 0xDCBA},  // 3Ah to 3Fh carry 10 to 15
    };
    for (const Case& c : cases) {
        FarAddress address = DecodeGlobalTag(c.text);
        EXPECT_FALSE(address.none) << c.text;
        EXPECT_EQ(address.segment, c.segment) << c.text;
        EXPECT_EQ(address.offset, c.offset) << c.text;
    }
    EXPECT_TRUE(DecodeGlobalTag("0000000").none);
    EXPECT_EQ(SharedBlockName(DecodeGlobalTag("00000009")), "/kvgv-9000-0000");
}

class GlobalSpaceTest : public RuntimeTest {
  protected:
    // A parent's block at an address of this process's own, so parallel tests never meet.
    uint16_t segment = static_cast<uint16_t>(getpid());
    uint16_t offset = 0x0010;
    std::string name = SharedBlockName({segment, offset, false}).Str();

    uint8_t* CreateParentBlock(const char* owner) {
        RemoveSharedBlock(name.c_str());
        uint8_t* block = CreateSharedBlock(name.c_str(), 73);
        if (block == nullptr) return nullptr;
        block[0] = static_cast<uint8_t>(std::strlen(owner));
        std::memcpy(block + 1, owner, std::strlen(owner));
        block[9] = 73;
        std::memset(block + 13, 0xEE, 60);
        return block;
    }
    void TearDown() override {
        RuntimeTest::TearDown();
        RemoveSharedBlock(name.c_str());
        unsetenv("KVPATH");
    }
};

TEST_F(GlobalSpaceTest, AttachesTheFirstTagWhoseBlockHoldsTheOwner) {
    uint8_t* parent = CreateParentBlock("KORVANEX");
    ASSERT_NE(parent, nullptr);
    std::vector<uint8_t> before(parent, parent + 73);
    std::string good = TagFor(segment, offset);
    std::string lower = "kvgv" + good.substr(4);
    std::string wrong = TagFor(static_cast<uint16_t>(segment ^ 0x8000), offset);
    Start({lower.c_str(), "KVGV123", wrong.c_str(), good.c_str()});

    StartGlobalSpace();
    EXPECT_FALSE(GlobalSpaceOwned);
    EXPECT_TRUE(StartedByParent);
    ASSERT_NE(GlobalSpace.bytes, nullptr);
    EXPECT_EQ(GlobalSpace.bytes[0], 8);
    EXPECT_EQ(std::vector<uint8_t>(parent, parent + 73), before);  // never written to

    // The exit step detaches the block; the parent's object stays.
    EXPECT_EQ(ExitCodeOf([] { EndProgram(0); }), 0);
    EXPECT_EQ(GlobalSpace.bytes, nullptr);
    EXPECT_EQ(parent[1], 'K');
    DetachSharedBlock(parent, 73);
}

TEST_F(GlobalSpaceTest, ABlockOfAnotherOwnerIsIgnoredAndOneOfOurOwnIsStamped) {
    uint8_t* parent = CreateParentBlock("SOMEBODY");
    ASSERT_NE(parent, nullptr);
    std::string tag = TagFor(segment, offset);
    Start({tag.c_str()});
    SetProgramPathForTests("C:\\TOOLS\\FIX.EXE");

    StartGlobalSpace();
    EXPECT_TRUE(GlobalSpaceOwned);
    EXPECT_FALSE(StartedByParent);
    ASSERT_EQ(GlobalSpace.size, 80u);  // 73 bytes in whole paragraphs
    const uint8_t* b = GlobalSpace.bytes;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 9), "\x08KORVANEX");
    EXPECT_EQ(b[9] | b[10] << 8 | b[11] << 16 | b[12] << 24, 73);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 13), 9), "\x08********");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 22), 4),
              "\x03"
              "FIX");
    EXPECT_EQ(b[31], 0);
    EXPECT_GE(b[32], 1);
    EXPECT_LE(b[32], 40);
    EXPECT_EQ(GlobalUserArea, b + 13);
    EXPECT_EQ(parent[13], 0xEE);

    EXPECT_EQ(ExitCodeOf([] { EndProgram(0); }), 0);
    EXPECT_EQ(GlobalSpace.bytes, nullptr);
    EXPECT_EQ(DosMemory.dosFreeParagraphs, 5u);  // the block went back to DOS
    DetachSharedBlock(parent, 73);
}

TEST_F(GlobalSpaceTest, NoMemoryForAnOwnBlockEndsTheProgram) {
    SetLargestFreeBlockForTests(64);
    EXPECT_EQ(ExitCodeOf([] { StartGlobalSpace(); }), ExitCannotStart);
    EXPECT_TRUE(ScreenHas("Unable To Locate/Allocate The Requested Global Variable Space"));
}

TEST_F(GlobalSpaceTest, TheProgramPathGivesItsParts) {
    SetProgramPathForTests("C:\\TOOLS\\FIX.EXE");
    FindProgramPath();
    EXPECT_EQ(ProgramPath, "C:\\TOOLS\\FIX.EXE");
    EXPECT_EQ(ProgramDir, "C:\\TOOLS\\");
    EXPECT_EQ(ProgramName, "FIX");
    EXPECT_EQ(ProgramExt, ".EXE");
}

TEST_F(GlobalSpaceTest, SearchPathIsKvPathThenPathThenTheProgramDirectory) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetProgramPathForTests("C:\\TOOLS\\FIX.EXE");
    StartGlobalSpace();
    // KVPATH unset: the list starts with an empty entry, the root of the current drive.
    EXPECT_EQ(SearchPath.View().substr(0, 1), ";");
    EXPECT_TRUE(SearchPath.View().ends_with(";C:\\TOOLS\\")) << SearchPath.Str();

    // KVPATH written as a host list or as DOS paths with "/".
    setenv("KVPATH", (root.path().string() + "/a:" + root.path().string() + "/b;D:/kv").c_str(), 1);
    Start({}, root.DriveMap() + ";D=/");
    SetProgramPathForTests("C:\\TOOLS\\FIX.EXE");
    StartGlobalSpace();
    EXPECT_TRUE(SearchPath.View().starts_with("C:\\A;C:\\B;D:\\kv;")) << SearchPath.Str();

    // A PATH too long for the list loses its last entries, never the program's directory.
    std::string longPath;
    for (int i = 0; i < 40; ++i) longPath += "/usr/local/some/long/dir" + std::to_string(i) + ":";
    setenv("PATH", longPath.c_str(), 1);
    Start({}, "C=/");
    SetProgramPathForTests("C:\\TOOLS\\FIX.EXE");
    StartGlobalSpace();
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(SearchPath.View().ends_with(";C:\\TOOLS\\")) << SearchPath.Str();
    EXPECT_NE(SearchPath.Str().find("C:\\USR\\LOCAL\\SOME\\LONG\\DIR0;"), std::string::npos);
}

class SideFileSearchTest : public RuntimeTest {};

TEST_F(SideFileSearchTest, TriesTheCurrentDirectoryThenEachEntryInOrder) {
    const char* list = "C:\\KV;C:\\PATH;C:\\PROG\\";
    struct Case {
        std::vector<std::string> placed;
        const char* found;
    };
    const Case cases[] = {
        {{"KV.LAN", "KV/KV.LAN", "PROG/KV.LAN"}, "KV.LAN"},
        {{"KV/KV.LAN", "PATH/KV.LAN", "PROG/KV.LAN"}, "C:\\KV\\KV.LAN"},
        {{"PATH/KV.LAN", "PROG/KV.LAN"}, "C:\\PATH\\KV.LAN"},
        {{"PROG/KV.LAN"}, "C:\\PROG\\KV.LAN"},  // no second "\" after one that ends the entry
        {{"KV/KV.LAN/x"}, ""},                  // a directory of that name is not the file
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(root.path() / "KV");
        std::filesystem::remove_all(root.path() / "PATH");
        std::filesystem::remove_all(root.path() / "PROG");
        std::filesystem::remove(root.path() / "KV.LAN");
        for (const std::string& file : c.placed) WriteFile(file, "x");
        EXPECT_EQ(FindSideFile("KV.LAN", list), c.found) << c.found;
    }
}

TEST_F(SideFileSearchTest, AnEmptyEntryMeansTheRootOfTheCurrentDrive) {
    WriteFile("KV.LAN", "x");
    WriteFile("WORK/other", "x");
    ASSERT_EQ(DosChangeDir("C:\\WORK"), 0);
    EXPECT_EQ(FindSideFile("KV.LAN", ";C:\\NONE"), "\\KV.LAN");
    EXPECT_EQ(FindSideFile("KV.LAN", "C:\\NONE"), "");
    EXPECT_EQ(FindSideFile("KV.LAN", ""), "");
}

}  // namespace
