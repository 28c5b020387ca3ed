// Long random runs of insertions, lookups and removals on several index files at once, each
// checked against an ordered set, with the file checker run after commits.
#include <cstdint>
#include <map>
#include <random>
#include <set>

#include "index_fixture.h"

namespace {

// Applies the same random operations to four index files and to ordered containers in memory, and
// stops at the first difference. Each step picks an index and inserts, removes or looks up an
// entry, comparing the result, the record number or the key with what the model predicts. At
// intervals the files are read back from disk, checked for structure and compared entry by entry.
// The last third of a run removes more than it inserts, and the indexes are finally emptied. The
// seed fixes the whole sequence, so a failure can be repeated.
struct ModelIndex {
    std::string name;
    int keyLength = 0;
    bool duplicates = false;
    IndexFile file;
    std::map<std::string, int32_t> unique;                   // without duplicates
    // Record numbers are kept unsigned so that the set sorts as the engine does: -1 becomes
    // 4294967295 and follows 3000.
    std::set<std::pair<std::string, uint32_t>> withRecords;  // with duplicates

    size_t Size() const { return duplicates ? withRecords.size() : unique.size(); }
};

struct RunConfig {
    uint32_t seed;
    bool flipDuplicates;  // the second set of duplicate rules for the key lengths
    int steps;
    int checkEvery;
};

class IndexModelTest : public IndexTest {
  protected:
    std::mt19937 rng;
    std::vector<ModelIndex> indexes;

    // The standard fixes the output of mt19937 but not that of its distributions, so the remainder
    // keeps runs equal across libraries. n must not be zero.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }

    std::string RandomKey(int length) {
        // Few letters, so keys collide and share beginnings; bytes above 7Fh and (when keys
        // are not zero-terminated) zero bytes take part.
        static const char letters[] = {'A', 'B', 'a', '\xE9', '\0'};
        // The zero byte is last in the array, so four choices leave it out. A zero inside a
        // zero-terminated key would end it early.
        const int choices = KeysZeroTerminated ? 4 : 5;
        // Lengths run from 0 to length + 3, so some keys are too long for the index and have to be
        // cut.
        std::string key(Below(static_cast<uint32_t>(length) + 4), ' ');
        for (char& c : key) c = letters[Below(static_cast<uint32_t>(choices))];
        return key;
    }
    int32_t RandomRecord() {
        // Three draws in fifty give an edge value, where signed and unsigned order differ or the
        // number is zero. The others lie between 1 and 3000.
        switch (Below(50)) {
            case 0:
                return -1;
            case 1:
                return INT32_MIN;
            case 2:
                return 0;
            default:
                return static_cast<int32_t>(1 + Below(3000));
        }
    }
    // An existing entry `percent` of the time, else a random one.
    std::pair<std::string, int32_t> PickEntry(ModelIndex& m, uint32_t percent = 50) {
        // The size is tested first because Below(0) would divide by zero.
        if (m.Size() > 0 && Below(100) < percent) {
            size_t at = Below(static_cast<uint32_t>(m.Size()));
            if (m.duplicates) {
                auto it = std::next(m.withRecords.begin(), static_cast<long>(at));
                return {it->first, static_cast<int32_t>(it->second)};
            }
            auto it = std::next(m.unique.begin(), static_cast<long>(at));
            // Without duplicates the key alone identifies an entry. One pick in four therefore
            // draws a new record number, to show that a removal finds the key and gives back the
            // stored number.
            return {it->first, Below(4) == 0 ? RandomRecord() : it->second};
        }
        return {RandomKey(m.keyLength), RandomRecord()};
    }

    static std::string Cut(const std::string& key, int length) {
        return key.size() > static_cast<size_t>(length) ? key.substr(0, length) : key;
    }

    void DoInsert(ModelIndex& m) {
        // Only 15 percent are existing entries, enough to try refused insertions while the indexes
        // still grow.
        auto [text, n] = PickEntry(m, 15);
        const std::string cut = Cut(text, m.keyLength);
        IndexKey key(text);
        InsertKey(m.file, n, key);
        ASSERT_EQ(key.Str(), cut);
        // emplace leaves the container unchanged when the entry exists, and its flag is the
        // expected EngineOk. With duplicates the key and record number together must be new;
        // without them the key alone must be.
        bool expected =
            m.duplicates ? m.withRecords.emplace(cut, n).second : m.unique.emplace(cut, n).second;
        ASSERT_EQ(EngineOk, expected) << m.name << " insert " << cut << "/" << n;
    }

    void DoRemove(ModelIndex& m) {
        auto [text, n] = PickEntry(m);
        const std::string cut = Cut(text, m.keyLength);
        IndexKey key(text);
        RecordNumber got = n;
        RemoveKey(m.file, got, key);
        bool expected = false;
        int32_t expectedRecord = n;
        if (m.duplicates) {
            // With duplicates only the exact pair is removed. The record number passed in comes
            // back unchanged, found or not.
            expected = m.withRecords.erase({cut, static_cast<uint32_t>(n)}) == 1;
        } else if (auto it = m.unique.find(cut); it != m.unique.end()) {
            expected = true;
            expectedRecord = it->second;
            m.unique.erase(it);
        }
        ASSERT_EQ(EngineOk, expected) << m.name << " remove " << cut << "/" << n;
        ASSERT_EQ(got, expectedRecord) << m.name << " remove " << cut;
    }

    void DoLookup(ModelIndex& m) {
        auto [text, n] = PickEntry(m);
        const std::string cut = Cut(text, m.keyLength);
        IndexKey key(text);
        // RandomRecord never gives -7, so a record number the engine left untouched can be told
        // from one it set.
        RecordNumber got = -7;
        LookupKey(m.file, got, key);
        bool expected = false;
        int32_t expectedRecord = -7;
        std::string expectedKey = cut;
        if (m.duplicates) {
            // Zero is the smallest unsigned record number, so this finds the first entry of the
            // key. If the key is absent, the lookup fails but still gives the next entry's key and
            // number. Past the last entry both stay as they were, apart from the cut.
            auto it = m.withRecords.lower_bound({cut, 0});
            if (it != m.withRecords.end()) {
                expected = it->first == cut;
                expectedRecord = static_cast<int32_t>(it->second);
                expectedKey = it->first;
            }
        } else if (auto it = m.unique.find(cut); it != m.unique.end()) {
            expected = true;
            expectedRecord = it->second;
        }
        ASSERT_EQ(EngineOk, expected) << m.name << " lookup " << cut;
        ASSERT_EQ(got, expectedRecord) << m.name << " lookup " << cut;
        ASSERT_EQ(key.Str(), expectedKey) << m.name << " lookup " << cut;
    }

    // Both containers already iterate in the engine's order: std::string compares characters as
    // unsigned bytes, so E9h follows the letters.
    std::vector<IndexEntryImage> ModelEntries(const ModelIndex& m) const {
        std::vector<IndexEntryImage> entries;
        if (m.duplicates) {
            for (const auto& [key, n] : m.withRecords)
                entries.push_back({key, static_cast<int32_t>(n)});
        } else {
            for (const auto& [key, n] : m.unique) entries.push_back({key, n});
        }
        return entries;
    }

    // Commits (unless every change is on disk already) and compares the file with the model.
    void CheckFiles() {
        for (ModelIndex& m : indexes) {
            // In shared access the commit is left out on purpose. Calling it would hide a change
            // that had not been written through.
            if (!SharedAccess) CommitIndexFile(m.file);
            const std::string path = Host(m.name).string();
            IndexImage image;
            std::string error;
            ASSERT_TRUE(ReadIndexImage(path, m.keyLength, KeysZeroTerminated, image, error));
            ASSERT_EQ(ProblemText(CheckIndexImage(image, m.duplicates)), "") << m.name;
            ASSERT_EQ(ReadIndexEntries(image), ModelEntries(m)) << m.name;
        }
    }

    void Run(const RunConfig& config) {
        rng.seed(config.seed);
        // Length 0 cuts every key to the empty string. Such an index holds at most one entry
        // without duplicates, and with them it is ordered by record number alone.
        const int lengths[] = {0, 5, 20, 41};
        indexes.resize(4);
        for (int i = 0; i < 4; ++i) {
            ModelIndex& m = indexes[i];
            m.name = "MODEL.K" + std::to_string(i + 1);
            m.keyLength = lengths[i];
            // Unflipped, the indexes with key lengths 0 and 20 allow duplicates; flipped, those
            // with 5 and 41 do.
            m.duplicates = (i % 2 == 0) != config.flipDuplicates;
            CreateIndexFile(m.file, ShortStr<255>("C:\\" + m.name),
                            static_cast<uint8_t>(m.keyLength), m.duplicates);
            ASSERT_TRUE(EngineOk);
        }
        int maxPages = 0;
        for (int step = 1; step <= config.steps; ++step) {
            ModelIndex& m = indexes[Below(4)];
            // With 40000 steps draining starts after step 26666. Insertions drop from 55 to 20
            // percent and removals rise from 30 to 65, while lookups stay at 15.
            const bool draining = step > config.steps * 2 / 3;
            const uint32_t roll = Below(100);
            if (roll < (draining ? 20u : 55u))
                DoInsert(m);
            else if (roll < 85)
                DoRemove(m);
            else
                DoLookup(m);
            // A failed ASSERT in a helper returns only from that helper, so the run has to stop
            // itself here.
            if (testing::Test::HasFatalFailure()) return;
            int pages = 0;
            // The status record is not a page and is taken off each count.
            for (const ModelIndex& x : indexes) pages += x.file.data.SlotCount - 1;
            maxPages = std::max(maxPages, pages);
            if (step % config.checkEvery == 0) {
                CheckFiles();
                if (testing::Test::HasFatalFailure()) return;
            }
        }
        // Guards the test itself: with fewer pages the cache might hold them all, and evictions
        // would go untried.
        EXPECT_GT(maxPages, 2 * CacheEntries) << "the run must use more pages than the cache";

        // Empty every index: the trees shrink to nothing and every page is on the chain.
        for (ModelIndex& m : indexes) {
            // ModelEntries gives a copy, so the loop does not depend on the model, which is
            // cleared only afterwards.
            for (const IndexEntryImage& e : ModelEntries(m)) {
                IndexKey key(e.key);
                RecordNumber n = e.recordNumber;
                RemoveKey(m.file, n, key);
                ASSERT_TRUE(EngineOk) << m.name;
            }
            m.unique.clear();
            m.withRecords.clear();
            EXPECT_EQ(m.file.Root, 0);
            CloseIndexFile(m.file);
            EXPECT_EQ(ProblemText(CheckIndexFile(Host(m.name).string(), m.keyLength, m.duplicates,
                                                 KeysZeroTerminated)),
                      "");
            EXPECT_TRUE(ReadIndexEntries(Host(m.name).string(), m.keyLength).empty());
        }
    }
};

TEST_F(IndexModelTest, EvenIndexesWithDuplicates) {
    Run({20240601, false, 40000, 5000});
}

TEST_F(IndexModelTest, OddIndexesWithDuplicates) {
    // The flipped rules give the key lengths 5 and 41 duplicates, so the two tests together try
    // all four lengths both ways.
    Run({77, true, 40000, 5000});
}

TEST_F(IndexModelTest, ZeroTerminatedKeys) {
    KeysZeroTerminated = true;
    Run({4242, false, 30000, 5000});
}

// Index files that keep their pages in memory insert in the packed pages themselves, while
// removals and lookups go through the page cache: both must see each other's changes, with
// room for every page, for a few (evictions and reads back during an insertion) and for none
// (every page a host transfer).
TEST_F(IndexModelTest, InsertionInPlaceAmongCachedRemovals) {
    // At key length 41 a page takes 1805 bytes, so 8192 bytes hold four of them at most. A budget
    // of 256 is below even the smallest page, 329 bytes.
    const struct {
        int64_t budget;
        bool zeroTerminated;
    } cases[] = {{DefaultRecordMemoryBudget, false}, {8 * 1024, true}, {256, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget));
        EngineStart();
        // Run only resizes the vector, so without this the next case would start with the control
        // blocks of the former one.
        indexes.clear();
        BufferedTransfers = true;
        RecordMemoryBudget = c.budget;
        KeysZeroTerminated = c.zeroTerminated;
        Run({static_cast<uint32_t>(c.budget), c.budget == 256, 20000, 4000});
        // Leaves the loop rather than the test, so that the settings below are restored after a
        // failure too. The fixture does not reset the memory budget.
        if (HasFatalFailure()) break;
    }
    BufferedTransfers = false;
    RecordMemoryBudget = DefaultRecordMemoryBudget;
}

// Write-through: after every operation the file on disk is complete without a commit.
TEST_F(IndexModelTest, SharedAccessKeepsTheDiskComplete) {
    SharedAccess = true;
    // A check every 500 steps gives 24 looks at the files during the run, none preceded by a
    // commit.
    Run({99, true, 12000, 500});
}

}  // namespace
