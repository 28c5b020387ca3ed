// Creating, committing and closing index files: what reaches the disk, and when.
#include <filesystem>

#include "index_fixture.h"
#include "platform/byte_order.h"

namespace {

using IndexFileTest = IndexTest;

// Checks when index changes reach the disk and what the file holds at that moment. An index file
// is a data file whose records are pages, with the root page number kept in the status record.
// Changed pages wait in a page cache until a commit or close, unless commits after each update are
// turned on. The tests therefore change an index through the engine and read the file
// independently, before and after those points.
TEST_F(IndexFileTest, CreateWritesOnlyTheStatusRecord) {
    // A page takes 5 + 36 * (length + 9) bytes, so 10 gives 689. Lengths above 41 are held to 41,
    // which is why 60 gives the same 1805 bytes.
    struct Case {
        int length, stored, pageSize;
    } cases[] = {{10, 10, 689}, {0, 0, 329}, {41, 41, 1805}, {60, 41, 1805}};
    for (const Case& c : cases) {
        Create(c.length);
        EXPECT_EQ(index.KeyLength, c.stored);
        EXPECT_EQ(index.data.file.recordLength, c.pageSize);
        EXPECT_EQ(index.Root, 0);
        EXPECT_EQ(index.data.SlotCount, 1);
        std::vector<uint8_t> bytes = ReadFileBytes(Host(name));
        ASSERT_EQ(bytes.size(), static_cast<size_t>(c.pageSize)) << c.length;
        EXPECT_EQ(GetI32(&bytes[0]), -1);
        EXPECT_EQ(GetI32(&bytes[4]), 0);
        EXPECT_EQ(GetI32(&bytes[8]), 0);
        EXPECT_EQ(GetI32(&bytes[12]), 0);
        EXPECT_EQ(GetI32(&bytes[16]), c.pageSize);
        // ASSERT stops at the first wrong byte instead of reporting hundreds of them.
        for (size_t i = 20; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
        CloseIndexFile(index);
    }
}

TEST_F(IndexFileTest, PagesReachTheDiskAtCommitAndClose) {
    Create(10);
    ASSERT_TRUE(Insert("SMITH", 42));
    EXPECT_EQ(index.Root, 1);
    // The root is already 1 in memory, but page 1 exists only in the cache. The file is still the
    // 689 bytes written at creation.
    EXPECT_EQ(ReadFileBytes(Host(name)).size(), 689u) << "nothing but the status record yet";

    IndexImage image = Committed();
    ASSERT_EQ(image.slotCount, 2);
    EXPECT_EQ(image.status.storedRoot, 1);
    EXPECT_EQ(image.status.storedSlotCount, 2);
    IndexPageImage root = ReadIndexPage(image, 1);
    EXPECT_EQ(root.itemCount, 1);
    EXPECT_EQ(root.leftChild, 0);
    EXPECT_EQ(root.items[0].recordNumber, 42);
    EXPECT_EQ(root.items[0].rightChild, 0);
    EXPECT_EQ(root.items[0].key, "SMITH");
    // A commit must also give up the cache entries of this index, not merely write them out.
    for (const CacheEntry& entry : PageCache->Entries) EXPECT_NE(entry.Owner, &index);

    // The file stays open after a commit; close writes what changed since.
    ASSERT_TRUE(Insert("JONES", 7));
    CloseIndexFile(index);
    // The entries come back in key order, so JONES precedes SMITH although it was inserted later.
    EXPECT_EQ(ReadIndexEntries(Host(name).string(), 10),
              (std::vector<IndexEntryImage>{{"JONES", 7}, {"SMITH", 42}}));
    EXPECT_EQ(ProblemText(CheckIndexFile(Host(name).string(), 10, false)), "");
}

TEST_F(IndexFileTest, CommitAfterUpdateCompletesTheFileAfterEachChange) {
    CommitIndexAfterUpdate = true;
    Create(5);
    // Forty entries exceed the 36 a page can hold, so the tree has several pages and they must all
    // be on disk without a commit call.
    InsertNumbers(Span(1, 40));
    EXPECT_EQ(ReadIndexEntries(Host(name).string(), 5).size(), 40u);
    EXPECT_EQ(ProblemText(CheckIndexFile(Host(name).string(), 5, false)), "");
    ASSERT_TRUE(Remove(3));
    EXPECT_EQ(ReadIndexEntries(Host(name).string(), 5).size(), 39u);
    EXPECT_EQ(ProblemText(CheckIndexFile(Host(name).string(), 5, false)), "");
}

TEST_F(IndexFileTest, AFileThatCannotBeCreatedIsFatal) {
    // The fixture's Create expects success, so the engine is called directly. Unlike a data file,
    // an index that cannot be created halts the program.
    std::vector<std::string> rows =
        Halt([&] { CreateIndexFile(index, ShortStr<255>("C:\\NOWHERE\\ORDERS.K1"), 5, false); });
    EXPECT_EQ(rows[0], "System Halted Due To Fatal I\\O Error : 3");
    EXPECT_EQ(rows[1], "Path not found");
    EXPECT_EQ(Log(), ExpectedLog("Error 3Path not found", "C:\\NOWHERE\\ORDERS.K1", "0"));
}

// A control block created anew must not carry pages of its former file into the new one.
TEST_F(IndexFileTest, RecreatingDropsTheFormerFilesCachedPages) {
    Create(5);
    // The index is neither committed nor closed here, so its changed pages are still in the cache
    // when the control block is used again.
    InsertNumbers(Span(1, 100));
    name = "ORDERS.K2";
    Create(5);
    ASSERT_TRUE(Insert("ONE", 1));
    IndexImage image = Committed();
    // Two slots are the status record and one root page; a page left from the first index would
    // show up as more.
    EXPECT_EQ(image.slotCount, 2);
    EXPECT_EQ(ReadIndexEntries(image), (std::vector<IndexEntryImage>{{"ONE", 1}}));
    EXPECT_EQ(ReadFileBytes(Host("ORDERS.K1")).size(), static_cast<size_t>(PageSize(5)))
        << "the former file got none of its changed pages afterwards";
}

}  // namespace
