// The page cache: use order, reuse of the least recently used entry, write-back, shared access.
#include <fstream>

#include "index_fixture.h"

namespace {

using PageCacheTest = IndexTest;

// A new page holding one item whose record number is its page number.
void MakePage(IndexFile& file, int32_t& n) {
    CacheEntry& entry = NewPage(file, n);
    entry.Page.ItemCount = 1;
    entry.Page.LeftChild = 0;
    entry.Page.Item(1).RecordNumber = n;
    entry.Page.Item(1).RightChild = 0;
    SetItemKey(entry.Page.Item(1), IndexKey(NumberKey(n)));
    PageChanged(entry);
}

std::vector<int> UseOrder() {
    return std::vector<int>(PageCache->UseOrder, PageCache->UseOrder + CacheEntries);
}

TEST_F(PageCacheTest, StartsEmptyInUseOrderAndTouchMovesAnEntryLast) {
    std::vector<int> order = Span(1, 32);
    EXPECT_EQ(UseOrder(), order);
    for (const CacheEntry& entry : PageCache->Entries) {
        EXPECT_EQ(entry.Owner, nullptr);
        EXPECT_FALSE(entry.Changed);
    }
    TouchEntry(5);
    TouchEntry(1);
    TouchEntry(32);
    order = Span(2, 31);
    order.erase(order.begin() + 3);  // 5
    order.insert(order.end(), {5, 1, 32});
    EXPECT_EQ(UseOrder(), order);
}

TEST_F(PageCacheTest, TheLeastRecentlyUsedEntryIsWrittenBeforeReuse) {
    Create(5);
    int32_t n = 0;
    for (int i = 1; i <= 32; ++i) MakePage(index, n);
    EXPECT_EQ(n, 32);
    EXPECT_EQ(Image().slotCount, 1) << "32 changed pages all fit the cache";

    // Page 1 is used again, so page 2 is now the least recently used.
    EXPECT_EQ(GetPage(index, 1).PageNumber, 1);
    MakePage(index, n);
    IndexImage image = Image();
    ASSERT_EQ(image.slotCount, 3) << "only page 2 was written";
    EXPECT_EQ(Records(image, 2), std::vector<int>{2});
    EXPECT_EQ(ReadIndexPage(image, 1).itemCount, 0) << "page 1 is still only in the cache";

    // Page 2 comes back from the disk into the entry of page 3, which is written first.
    CacheEntry& entry = GetPage(index, 2);
    EXPECT_EQ(entry.PageNumber, 2);
    EXPECT_FALSE(entry.Changed);
    EXPECT_EQ(entry.Page.Item(1).RecordNumber, 2);
    EXPECT_EQ(Records(Image(), 3), std::vector<int>{3});
}

TEST_F(PageCacheTest, AnUnchangedEntryIsReusedWithoutAWrite) {
    Create(5);
    int32_t n = 0;
    MakePage(index, n);
    CommitIndexFile(index);
    GetPage(index, 1);
    for (int i = 2; i <= 33; ++i) NewPage(index, n);  // pages left unchanged
    EXPECT_EQ(Image().slotCount, 2);
    for (const CacheEntry& entry : PageCache->Entries) EXPECT_NE(entry.PageNumber, 1);
}

// With shared access every change is written at once with the status record, and pages are
// read from the disk each time, so a change made by another station is seen.
TEST_F(PageCacheTest, SharedAccessWritesThroughAndNeverAnswersFromTheCache) {
    SharedAccess = true;
    Create(5);
    ASSERT_TRUE(Insert("AAA", 1));
    IndexImage image = Image();
    EXPECT_EQ(image.status.storedRoot, 1);
    EXPECT_EQ(ReadIndexEntries(image), (std::vector<IndexEntryImage>{{"AAA", 1}}));

    {
        std::fstream file(Host(name), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(PageSize(5) + 5);  // page 1, item 1, record number
        file.put(9);
    }
    RecordNumber n = 0;
    IndexKey key("AAA");
    LookupKey(index, n, key);
    EXPECT_TRUE(EngineOk);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(ProblemText(CheckIndexFile(Host(name).string(), 5, false)), "");
}

}  // namespace
