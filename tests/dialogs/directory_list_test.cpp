// The entry list: reading passes, sort, arrangement and the capacity rule.
#include "dialogs/directory_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_system.h"
#include "selection_fixture.h"

namespace {

class DirectoryList : public SelectionTest {
  protected:
    void SetUp() override {
        SelectionTest::SetUp();
        // Five data files, one other file and two subdirectories, created out of order.
        for (const char* name : {"data/orders.blf", "data/CUST.BLF", "data/a.blf", "data/cat.blf",
                                 "data/customer.blf", "data/notes.txt", "top.blf"})
            MakeFile(name);
        MakeDir("data/old");
        MakeDir("data/archive");
    }
    void TearDown() override {
        FreeEntryList(list);
        SelectionTest::TearDown();
    }

    // The arranged entries with their padding removed ("" for a blank cell).
    std::vector<std::string> Read(const char* directory, const char* patterns,
                                  uint16_t excludeAttr = 0x0E) {
        FreeEntryList(list);
        list = AllocateEntryList();
        int16_t count = ReadDirectoryList(directory, patterns, 0xB1, excludeAttr, list);
        EXPECT_LE(count, list.capacity);
        std::vector<std::string> entries;
        for (int i = 1; i <= count; ++i) {
            EXPECT_EQ(EntryAt(list, i).Length(), EntryWidth) << i;
            std::string text = EntryAt(list, i).Str();
            entries.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
        }
        return entries;
    }

    EntryList list;
};

}  // namespace

TEST_F(DirectoryList, FilesGapDirectoriesAndParent) {
    std::vector<std::string> expected = {
        "A.BLF", "CAT.BLF", "CUST.BLF", "CUSTOMER.BLF", "ORDERS.BLF", "",      "", "", "",
        "",      "",        "",         "ARCHIVE\\",    "OLD\\",      "PARENT"};
    EXPECT_EQ(Read("C:\\DATA\\", "*.BLF"), expected);
}

TEST_F(DirectoryList, FileNamesBeginningWithHighBytesStayFiles) {
    // FEh is the directory marker and FFh sorts after it; both are legal in DOS names.
    MakeFile("data/\xFEZ.BLF");
    MakeFile("data/\xFF\x41.BLF");
    std::vector<std::string> expected = {"A.BLF",      "CAT.BLF",   "CUST.BLF",    "CUSTOMER.BLF",
                                         "ORDERS.BLF", "\xFEZ.BLF", "\xFF\x41.BLF"};
    expected.resize(12);  // a gap of five blank cells after seven files
    expected.insert(expected.end(), {"ARCHIVE\\", "OLD\\", "PARENT"});
    EXPECT_EQ(Read("C:\\DATA\\", "*.BLF"), expected);
}

TEST_F(DirectoryList, SeveralPatternsAndNoDirectories) {
    // Blanks in the patterns are dropped; excludeAttr with 10h leaves out directories and parent.
    std::vector<std::string> expected = {"A.BLF",        "CAT.BLF",   "CUST.BLF",
                                         "CUSTOMER.BLF", "NOTES.TXT", "ORDERS.BLF"};
    EXPECT_EQ(Read("C:\\DATA\\", " *.TXT ,, *.BLF", 0x1E), expected);
}

TEST_F(DirectoryList, DriveRootHasNoParentEntry) {
    // f = 1 gives the widest gap, 7 cells.
    std::vector<std::string> expected = {"TOP.BLF", "", "", "", "", "", "", "", "DATA\\"};
    EXPECT_EQ(Read("C:\\", "*.BLF"), expected);
    EXPECT_EQ(Read("C:\\", "*.XYZ"), std::vector<std::string>{"DATA\\"});
}

TEST_F(DirectoryList, CapacityStop) {
    // 12 entries: the file pass stops at 4 files, the directory pass is skipped, the parent stays.
    SetLargestFreeBlockForTests(1024 + 12 * 15);
    std::vector<std::string> entries = Read("C:\\DATA\\", "*.BLF");
    EXPECT_EQ(list.capacity, 12);
    ASSERT_EQ(entries.size(), 9u);
    for (int i = 0; i < 4; ++i) EXPECT_NE(entries[i].find(".BLF"), std::string::npos) << i;
    for (int i = 4; i < 8; ++i) EXPECT_EQ(entries[i], "") << i;
    EXPECT_EQ(entries[8], "PARENT");

    // Lists too small for the stop's reserve: only the parent, or nothing, and nothing beyond.
    SetLargestFreeBlockForTests(1024 + 5 * 15);
    EXPECT_EQ(Read("C:\\DATA\\", "*.BLF"), std::vector<std::string>{"PARENT"});
    SetLargestFreeBlockForTests(1000);
    EXPECT_EQ(Read("C:\\DATA\\", "*.BLF"), std::vector<std::string>{});
    EXPECT_EQ(list.capacity, 0);

    SetLargestFreeBlockForTests(40000);
    FreeEntryList(list);
    list = AllocateEntryList();
    EXPECT_EQ(list.capacity, 2000);  // 30000 bytes above 34000 free
}
