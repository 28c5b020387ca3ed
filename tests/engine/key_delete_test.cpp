// Key deletion: which entry goes, the predecessor taken from a leaf, borrowing and merging on
// both sides, the root giving way, and released pages.
#include "index_fixture.h"

namespace {

using KeyDeleteTest = IndexTest;

std::vector<int> Times10(const std::vector<int>& numbers) {
    std::vector<int> out;
    for (int i : numbers) out.push_back(10 * i);
    return out;
}

TEST_F(KeyDeleteTest, RemovingTheOnlyEntryReleasesTheRoot) {
    Create(5);
    ASSERT_TRUE(Insert("A", 5));
    RecordNumber n = 77;  // without duplicates any number names the entry
    EXPECT_TRUE(Remove("A", n));
    EXPECT_EQ(n, 5);
    EXPECT_EQ(index.Root, 0);
    IndexImage image = Image();  // the status record is written at the release
    EXPECT_EQ(image.status.firstFree, 1);
    EXPECT_EQ(image.status.freeCount, 1);
    EXPECT_EQ(image.status.storedRoot, 0);
    EXPECT_EQ(ReadSlotLink(image, 1), -1);
    image = Committed();
    EXPECT_TRUE(ReadIndexEntries(image).empty());
}

TEST_F(KeyDeleteTest, WithDuplicatesTheRecordNumberMustMatch) {
    Create(5, true);
    ASSERT_TRUE(Insert("K", 3));
    ASSERT_TRUE(Insert("K", 7));
    RecordNumber n = 5;
    EXPECT_FALSE(Remove("K", n));
    EXPECT_EQ(n, 5);
    n = 7;
    EXPECT_TRUE(Remove("K", n));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ReadIndexEntries(Committed()), (std::vector<IndexEntryImage>{{"K", 3}}));
}

TEST_F(KeyDeleteTest, AMissingEntryChangesNothing) {
    Create(5);
    InsertNumbers(Span(1, 100));
    CommitIndexFile(index);
    std::vector<uint8_t> before = ReadFileBytes(Host(name));
    RecordNumber n = 9;
    EXPECT_FALSE(Remove("500", n));
    EXPECT_FALSE(Remove("", n));
    EXPECT_EQ(n, 9);
    EXPECT_EQ(index.PathDepth, 0);
    CommitIndexFile(index);
    EXPECT_EQ(ReadFileBytes(Host(name)), before);
}

// Leaves 10..180 (+15, 19 items) and 200..370 under the root's 190.
TEST_F(KeyDeleteTest, AnInnerEntryIsReplacedByItsPredecessor) {
    Create(5);
    InsertNumbers(Times10(Span(1, 37)));
    InsertNumbers({15});
    ASSERT_TRUE(Remove(190));
    IndexImage image = Committed();
    EXPECT_EQ(Records(image, 3), std::vector<int>{180});
    std::vector<int> left = {10, 15};
    for (int i = 20; i <= 170; i += 10) left.push_back(i);
    EXPECT_EQ(Records(image, 1), left);
}

// Each case starts from leaves 1 (entries before the root's item) and 2 (after it) under
// root page 3, then removes one entry so that one leaf holds 17 items.
TEST_F(KeyDeleteTest, AShortLeafBorrowsOrMerges) {
    struct Case {
        const char* what;
        std::vector<int> entries;
        int removed;
        int root;                       // the root page afterwards
        std::vector<int> rootRecords;   // of the root page
        std::vector<int> page1, page2;  // empty: the page is released
    };
    auto without = [](std::vector<int> v, int x) {
        v.erase(std::find(v.begin(), v.end(), x));
        return v;
    };
    std::vector<int> left19 = Times10(Span(1, 37));
    left19.insert(left19.begin() + 1, 15);
    std::vector<int> left19Leaf = {10, 15};
    for (int i = 20; i <= 170; i += 10) left19Leaf.push_back(i);
    const Case cases[] = {
        {"merge with the right neighbour, the root gives way",
         Span(1, 37),
         5,
         1,
         without(Span(1, 37), 5),
         without(Span(1, 37), 5),
         {}},
        {"borrow 4 of 25 from the right",
         Span(1, 44),
         5,
         3,
         {23},
         without(Span(1, 22), 5),
         Span(24, 44)},
        {"the last child borrows 1 of 19 from the left",
         left19,
         300,
         3,
         {180},
         left19Leaf,
         without(Times10(Span(19, 37)), 300)},
        {"the last child merges into its left neighbour",
         Span(1, 37),
         30,
         1,
         without(Span(1, 37), 30),
         without(Span(1, 37), 30),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(5);
        InsertNumbers(c.entries);
        ASSERT_EQ(index.Root, 3);
        ASSERT_TRUE(Remove(c.removed));
        EXPECT_EQ(index.Root, c.root);
        IndexImage image = Committed();
        EXPECT_EQ(Records(image, c.root), c.rootRecords);
        if (!c.page2.empty()) {
            EXPECT_EQ(Records(image, 1), c.page1);
            EXPECT_EQ(Records(image, 2), c.page2);
        } else {
            // Slots 2 (the right page of the pair) and then 3 (the root) were released.
            EXPECT_EQ(image.status.firstFree, 3);
            EXPECT_EQ(ReadSlotLink(image, 3), 2);
            EXPECT_EQ(ReadSlotLink(image, 2), -1);
            EXPECT_EQ(image.status.freeCount, 2);
        }
        CloseIndexFile(index);
    }
}

// Leaves 1 (10..180), 2 (200..370) and 4 (390..560) under root 3 = [190, 380], the outer
// leaves grown to 25 items where a case says so. The middle leaf, short after a removal, has
// neighbours on both sides: it always takes the right one, to borrow from or to merge with,
// even when only the left one could lend.
TEST_F(KeyDeleteTest, AShortLeafBetweenTwoNeighboursTakesTheRightOne) {
    struct Case {
        const char* what;
        bool leftHolds25, rightHolds25;
        std::vector<int> root, page1, page2, page4;  // page4 empty: released
    };
    auto without = [](std::vector<int> v, int x) {
        v.erase(std::find(v.begin(), v.end(), x));
        return v;
    };
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<int> left = Times10(Span(1, 18)), middle = Times10(Span(20, 37)),
                           right = Times10(Span(39, 56));
    const std::vector<int> left25 = join({10}, join(Span(11, 17), Times10(Span(2, 18))));
    const std::vector<int> right25 = join({390}, join(Span(391, 397), Times10(Span(40, 56))));
    const Case cases[] = {
        {"both neighbours hold 18: merge with the right",
         false,
         false,
         {190},
         left,
         join(without(middle, 250), join({380}, right)),
         {}},
        {"both hold 25: borrow 4 from the right",
         true,
         true,
         {190, 393},
         left25,
         join(without(middle, 250), {380, 390, 391, 392}),
         join(Span(394, 397), Times10(Span(40, 56)))},
        {"only the left could lend: merge with the right all the same",
         true,
         false,
         {190},
         left25,
         join(without(middle, 250), join({380}, right)),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(5);
        InsertNumbers(Times10(Span(1, 56)));
        if (c.leftHolds25) InsertNumbers(Span(11, 17));
        if (c.rightHolds25) InsertNumbers(Span(391, 397));
        ASSERT_EQ(Records(Committed(), 3), (std::vector<int>{190, 380}));
        ASSERT_TRUE(Remove(250));
        EXPECT_EQ(index.Root, 3);
        IndexImage image = Committed();
        EXPECT_EQ(Records(image, 3), c.root);
        EXPECT_EQ(Records(image, 1), c.page1);
        EXPECT_EQ(Records(image, 2), c.page2);
        if (c.page4.empty()) {
            EXPECT_EQ(image.status.firstFree, 4);
            EXPECT_EQ(image.status.freeCount, 1);
        } else {
            EXPECT_EQ(Records(image, 4), c.page4);
            EXPECT_EQ(image.status.freeCount, 0);
        }
        CloseIndexFile(index);
    }
}

// Entries 1..56 make leaves 1, 2 and 4 under root 3 = [19, 38]. Merging leaves 1 and 2 keeps
// the root with one item; slot 2 is released at once and is the next split's new page.
TEST_F(KeyDeleteTest, AReleasedPageIsTheFirstOneReused) {
    Create(5);
    InsertNumbers(Span(1, 56));
    ASSERT_EQ(Records(Committed(), 3), (std::vector<int>{19, 38}));
    ASSERT_TRUE(Remove(5));
    EXPECT_EQ(index.Root, 3);
    IndexImage image = Image();
    EXPECT_EQ(image.status.firstFree, 2);
    EXPECT_EQ(image.status.freeCount, 1);

    image = Committed();
    IndexPageImage root = ReadIndexPage(image, 3);
    EXPECT_EQ(Records(image, 3), std::vector<int>{38});
    EXPECT_EQ(root.leftChild, 1);
    EXPECT_EQ(root.items[0].rightChild, 4);
    EXPECT_EQ(ReadIndexPage(image, 1).itemCount, 36);

    InsertNumbers({5});  // page 1 is full and splits
    image = Committed();
    EXPECT_EQ(image.status.firstFree, -1);
    EXPECT_EQ(image.slotCount, 5);
    EXPECT_EQ(Records(image, 3), (std::vector<int>{19, 38}));
    EXPECT_EQ(ReadIndexPage(image, 3).items[0].rightChild, 2);
}

}  // namespace
