// Key search: LookupKey's outcomes and the current position it leaves.
#include "index_fixture.h"

namespace {

using KeySearchTest = IndexTest;

// What one LookupKey call leaves behind: EngineOk as the outcome, then the record number and key,
// both of which the call can overwrite.
struct Lookup {
    bool found;
    RecordNumber n;
    std::string key;
};

// The default start of -5 is a number no entry in these tests carries, so getting -5 back shows
// that the lookup left the number alone.
Lookup Find(IndexFile& file, const std::string& text, RecordNumber start = -5) {
    IndexKey key(text);
    RecordNumber n = start;
    LookupKey(file, n, key);
    return {EngineOk, n, key.Str()};
}

TEST_F(KeySearchTest, EmptyIndexFindsNothing) {
    Create(5);
    Lookup r = Find(index, "A");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.n, -5);
    EXPECT_EQ(index.PathDepth, 0);
}

TEST_F(KeySearchTest, WithoutDuplicatesAMissLeavesKeyAndNumber) {
    Create(5);
    ASSERT_TRUE(Insert("B", 2));
    ASSERT_TRUE(Insert("D", 4));
    // "D" and "d" are separate entries, so the lookup of "b" must miss although "B" is stored.
    ASSERT_TRUE(Insert("d", 40));
    struct Case {
        const char* key;
        bool found;
        RecordNumber n;
    } cases[] = {{"D", true, 4},   {"d", true, 40},  {"C", false, -5}, {"A", false, -5},
                 {"E", false, -5}, {"b", false, -5}, {"DD", false, -5}};
    for (const Case& c : cases) {
        Lookup r = Find(index, c.key);
        EXPECT_EQ(r.found, c.found) << c.key;
        EXPECT_EQ(r.n, c.n) << c.key;
        EXPECT_EQ(r.key, c.key);
    }
}

TEST_F(KeySearchTest, WithDuplicatesTheFirstEntryOrTheNextOneIsGiven) {
    Create(5, true);
    ASSERT_TRUE(Insert("K", 7));
    // The smaller number goes in second, so the 3 expected for "K" comes from the order of the
    // entries and not from the order of insertion.
    ASSERT_TRUE(Insert("K", 3));
    ASSERT_TRUE(Insert("B", 4));
    ASSERT_TRUE(Insert("D", 6));
    struct Case {
        const char* key;
        bool found;
        RecordNumber n;
        const char* keyAfter;
    } cases[] = {
        {"K", true, 3, "K"},                          // the smallest record number among equal keys
        {"C", false, 6, "D"},                         // the entry that follows
        {"A", false, 4, "B"}, {"L", false, -5, "L"},  // past the last entry: unchanged
        {"D", true, 6, "D"},
    };
    for (const Case& c : cases) {
        Lookup r = Find(index, c.key);
        EXPECT_EQ(r.found, c.found) << c.key;
        EXPECT_EQ(r.n, c.n) << c.key;
        EXPECT_EQ(r.key, c.keyAfter) << c.key;
    }
}

// Over several pages the next entry may sit in a parent page or in another leaf.
TEST_F(KeySearchTest, NextEntryCrossesPages) {
    Create(5, true);
    // Only even keys are stored, so each odd probe misses. Probe 2i + 1 falls just before key 2i +
    // 2, which carries record i + 1: for i = 18, probe 37 gives key 38 and record 19. The last
    // probe, 401, has no entry after it.
    for (int i = 1; i <= 200; ++i) ASSERT_TRUE(Insert(NumberKey(2 * i), i));
    for (int i = 0; i <= 200; ++i) {
        Lookup r = Find(index, NumberKey(2 * i + 1));
        EXPECT_FALSE(r.found);
        if (i < 200) {
            EXPECT_EQ(r.key, NumberKey(2 * i + 2)) << i;
            EXPECT_EQ(r.n, i + 1);
        } else {
            EXPECT_EQ(r.n, -5);
        }
    }
}

TEST_F(KeySearchTest, AMissPastTheLastEntryStopsAtTheRightmostLeaf) {
    Create(5);
    // The split leaves 1 to 18 in page 1, 19 in the root and 20 to 37 in page 2. The path for
    // "999" therefore passes the root's only item and ends on the 18th item of page 2.
    InsertNumbers(Span(1, 37));  // root page 3 over leaves 1 and 2
    EXPECT_FALSE(Find(index, "999").found);
    ASSERT_EQ(index.PathDepth, 2);
    EXPECT_EQ(index.Path[0].PageNumber, 3);
    EXPECT_EQ(index.Path[0].ItemIndex, 1);
    EXPECT_EQ(index.Path[1].PageNumber, 2);
    EXPECT_EQ(index.Path[1].ItemIndex, 18);

    // A match in the root ends the descent there, so the path has one step.
    EXPECT_TRUE(Find(index, NumberKey(19)).found);  // the root's item
    EXPECT_EQ(index.PathDepth, 1);
    // No entry comes before "000", so the path is left empty.
    EXPECT_FALSE(Find(index, "000").found);
    EXPECT_EQ(index.PathDepth, 0);
}

TEST_F(KeySearchTest, ALongerKeyIsCutToTheKeyLength) {
    Create(5);
    ASSERT_TRUE(Insert("ABCDE", 8));
    Lookup r = Find(index, "ABCDEFGH");
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.n, 8);
    EXPECT_EQ(r.key, "ABCDE");
}

TEST_F(KeySearchTest, ZeroTerminatedKeysAreComparedAndReturnedAsText) {
    KeysZeroTerminated = true;
    Create(5, true);
    ASSERT_TRUE(Insert("ABCDE", 1));
    // "AB" is shorter than the field and "ABCDE" fills it. "ABC" sorts between them, so its miss
    // moves on to "ABCDE".
    ASSERT_TRUE(Insert("AB", 2));
    EXPECT_TRUE(Find(index, "AB").found);
    Lookup r = Find(index, "ABC");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.key, "ABCDE");
    EXPECT_EQ(r.n, 1);
}

}  // namespace
