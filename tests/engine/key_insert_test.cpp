// Key insertion: the first page, the split that passes the 19th of 37 items up, refusals and
// the key cut.
#include <algorithm>

#include "index_fixture.h"

namespace {

using KeyInsertTest = IndexTest;

TEST_F(KeyInsertTest, TheFirstEntryMakesSlotOneTheRoot) {
    Create(5);
    ASSERT_TRUE(Insert("AB", 12));
    EXPECT_EQ(index.Root, 1);
    EXPECT_EQ(index.PathDepth, 0);
    IndexImage image = Committed();
    EXPECT_EQ(image.status.storedRoot, 1);
    EXPECT_EQ(Records(image, 1), std::vector<int>{12});
}

// 36 entries 2, 4, ..., 72 fill one page; the 37th goes after r of them. Whatever r is, the
// first 18 of the 37 stay in page 1, the 19th goes up into the new root (slot 3), and the
// last 18 go to the page made by the split (slot 2).
TEST_F(KeyInsertTest, The37thEntrySplitsTheRoot) {
    for (int r : {0, 1, 17, 18, 19, 25, 35, 36}) {
        Create(5);
        std::vector<int> numbers;
        for (int i = 1; i <= 36; ++i) numbers.push_back(2 * i);
        InsertNumbers(numbers);
        ASSERT_EQ(index.Root, 1);
        InsertNumbers({2 * r + 1});
        numbers.push_back(2 * r + 1);
        std::sort(numbers.begin(), numbers.end());

        EXPECT_EQ(index.Root, 3) << r;
        IndexImage image = Committed();
        ASSERT_EQ(image.slotCount, 4);
        IndexPageImage root = ReadIndexPage(image, 3);
        ASSERT_EQ(root.itemCount, 1);
        EXPECT_EQ(root.leftChild, 1);
        EXPECT_EQ(root.items[0].rightChild, 2);
        EXPECT_EQ(root.items[0].recordNumber, numbers[18]) << r;
        EXPECT_EQ(Records(image, 1), std::vector<int>(numbers.begin(), numbers.begin() + 18));
        EXPECT_EQ(Records(image, 2), std::vector<int>(numbers.begin() + 19, numbers.end()));
        CloseIndexFile(index);
    }
}

// Splits below the root pass their middle item into an inner page that has room.
TEST_F(KeyInsertTest, ManySplitsKeepTheTreeSound) {
    Create(5);
    std::vector<int> numbers;
    for (int i = 0; i < 900; ++i) numbers.push_back((i * 389) % 900);  // a fixed shuffle
    InsertNumbers(numbers);
    IndexImage image = Committed();
    std::vector<IndexEntryImage> entries = ReadIndexEntries(image);
    ASSERT_EQ(entries.size(), 900u);
    for (int i = 0; i < 900; ++i) EXPECT_EQ(entries[i].recordNumber, i);
}

TEST_F(KeyInsertTest, AnEqualEntryIsRefusedAndChangesNothing) {
    Create(5);
    InsertNumbers(Span(1, 40));
    CommitIndexFile(index);
    std::vector<uint8_t> before = ReadFileBytes(Host(name));
    for (RecordNumber n : {7, 8, 0, -1}) EXPECT_FALSE(Insert(NumberKey(7), n)) << n;
    EXPECT_EQ(index.PathDepth, 0);
    CommitIndexFile(index);
    EXPECT_EQ(ReadFileBytes(Host(name)), before);
}

TEST_F(KeyInsertTest, DuplicatesSitInRecordNumberOrder) {
    for (bool fiveFirst : {true, false}) {
        Create(5, true);
        ASSERT_TRUE(Insert("K", fiveFirst ? 5 : 9));
        ASSERT_TRUE(Insert("K", fiveFirst ? 9 : 5));
        EXPECT_FALSE(Insert("K", 5));
        ASSERT_TRUE(Insert("K", -1));  // unsigned: after 9
        ASSERT_TRUE(Insert("J", 99));
        EXPECT_EQ(ReadIndexEntries(Committed()),
                  (std::vector<IndexEntryImage>{{"J", 99}, {"K", 5}, {"K", 9}, {"K", -1}}));
        CloseIndexFile(index);
    }
}

TEST_F(KeyInsertTest, ALongerKeyIsStoredCutAndTheCallerSeesTheCut) {
    Create(20);
    IndexKey key("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    InsertKey(index, 3, key);
    ASSERT_TRUE(EngineOk);
    EXPECT_EQ(key, IndexKey("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(ReadIndexEntries(Committed()),
              (std::vector<IndexEntryImage>{{"ABCDEFGHIJKLMNOPQRST", 3}}));
}

TEST_F(KeyInsertTest, ZeroTerminatedKeysAreStoredWithTheirZero) {
    KeysZeroTerminated = true;
    Create(4);
    InsertNumbers(Span(1, 60));
    ASSERT_TRUE(Insert("ABCD", 100));  // a key of the full length ends with the field
    IndexImage image = Committed();
    std::vector<IndexEntryImage> entries = ReadIndexEntries(image);
    ASSERT_EQ(entries.size(), 61u);
    EXPECT_EQ(entries.back(), (IndexEntryImage{"ABCD", 100}));
    const uint8_t* firstKey = image.bytes.data() + image.status.storedRoot * image.pageSize + 13;
    EXPECT_EQ(firstKey[3], 0) << "three digits and a zero";
}

}  // namespace

// A child link that leads back up (the file rewritten by another process) is met at the depth
// limit: the engine halts with an unreadable page instead of descending until the stack ends.
TEST_F(KeyInsertTest, AChildLinkBackToTheRootHaltsInsteadOfRecursing) {
    Create();
    InsertNumbers(Span(10, 60));
    CacheEntry& root = GetPage(index, index.Root);
    ASSERT_GT(root.Page.LeftChild, 0);
    root.Page.LeftChild = index.Root;  // the root is its own first child
    PageChanged(root);
    for (bool insert : {true, false}) {
        std::vector<std::string> rows = Halt([&] {
            if (insert) {
                Insert("001", 1);
            } else {
                RecordNumber n = 0;
                Remove("001", n);
            }
        });
        EXPECT_EQ(rows[0], "System Halted Due To Fatal I\\O Error : 100") << insert;
        EXPECT_EQ(rows[1], "Disk read error");
    }
}
