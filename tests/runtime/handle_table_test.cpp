// The enlarged handle table: the open-files limit raised for the run and put back at the end.
#include "runtime/handle_table.h"

#include <algorithm>

#include "platform/dos_files.h"
#include "platform/dos_system.h"
#include "runtime_fixture.h"

namespace {

// Checks that ExtendHandleTable raises the process's open-files limit and takes a DOS block for
// the table, and that the exit steps undo both. Each test first lowers the limit to 64, so that a
// raise and a restore can be told apart, and is skipped where the host refuses. When the block
// cannot be had, the limit must stay as it was.
class HandleTableTest : public RuntimeTest {
  protected:
    int original = OpenFilesLimit();
    void TearDown() override {
        // The base class runs the exit steps, which can set the limit back to the test's 64, so
        // the original value has to be restored after them.
        RuntimeTest::TearDown();
        SetOpenFilesLimit(original);
    }
};

TEST_F(HandleTableTest, RaisesTheLimitForTheRunAndRestoresIt) {
    if (!SetOpenFilesLimit(64)) GTEST_SKIP() << "the host refuses a lower open-files limit";
    WriteFile("OPEN.DAT", "kept");
    DosHandle before = NoHandle;
    ASSERT_EQ(DosOpen("C:\\OPEN.DAT", DosAccess::ReadOnly, before), 0);

    ExtendHandleTable();
    EXPECT_GE(OpenFilesLimit(), ExtendedHandleCount);
    ASSERT_NE(HandleTable.table.bytes, nullptr);
    EXPECT_EQ(HandleTable.table.size, 256u);
    EXPECT_TRUE(std::all_of(HandleTable.table.bytes, HandleTable.table.bytes + 255,
                            [](uint8_t entry) { return entry == 0xFF; }));
    // 256 bytes are 16 paragraphs, and the header makes 17.
    EXPECT_EQ(DosMemory.heapTakenParagraphs, 17u);

    // A handle opened before the extension still works.
    char bytes[4];
    uint32_t transferred = 0;
    EXPECT_EQ(DosReadAt(before, 0, bytes, 4, transferred), 0);
    EXPECT_EQ(std::string(bytes, transferred), "kept");
    DosClose(before);

    EXPECT_EQ(ExitCodeOf([] { EndProgram(0); }), 0);
    EXPECT_EQ(OpenFilesLimit(), 64);
    EXPECT_EQ(HandleTable.table.bytes, nullptr);
}

TEST_F(HandleTableTest, WithoutMemoryForTheTableNothingChangesAndNothingIsSaid) {
    if (!SetOpenFilesLimit(64)) GTEST_SKIP() << "the host refuses a lower open-files limit";
    // Too little for the 17 paragraphs (272 bytes) the table takes.
    SetLargestFreeBlockForTests(100);
    ExtendHandleTable();
    EXPECT_EQ(HandleTable.table.bytes, nullptr);
    EXPECT_EQ(OpenFilesLimit(), 64);
    // Nothing but blanks and line ends on the screen means that no message was shown.
    EXPECT_EQ(device.ScreenText().find_first_not_of(" \n"), std::string::npos);
    EXPECT_EQ(ExitCodeOf([] { EndProgram(0); }), 0);
    EXPECT_EQ(OpenFilesLimit(), 64);
}

}  // namespace
