// Buffered transfers against plain ones: one seeded run of data-file and key operations (adds
// into reused and new slots, deletions, overwrites, reads anywhere, lookups, commits) gives the
// same answers and leaves the same files with buffers off, with the default budget and with
// budgets so small that index records are evicted and read back all the time.
#include <random>

#include "index_fixture.h"
#include "platform/byte_order.h"
#include "platform/fault_injection.h"

namespace {

// Two runs agree when answers and the three file images are equal byte for byte; writes is left
// out of that comparison because it is expected to differ.
struct Outcome {
    std::string answers;  // what every read and lookup gave, in order
    std::vector<uint8_t> data, first, second;
    uint64_t writes = 0;
};

class BufferedTransfersTest : public EngineTest {
  protected:
    // Both settings are globals and are set before any file is created. The fixed seed replays the
    // same operations in each run, but later draws depend on live.size() and the slot count, so
    // one differing result can shift everything after it.
    Outcome RunOperations(bool buffered, int64_t budget) {
        BufferedTransfers = buffered;
        RecordMemoryBudget = budget;
        // Armed for the write count that WritesSeen gives at the end, so it must come before the
        // first file is created.
        ArmWriteFaults(WriteFaultPlan{});
        std::mt19937 rng(5);
        // Gives 0 to n - 1; n must not be 0, which is why an empty live list is sent to the add
        // branch.
        auto below = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
        DataFile data;
        IndexFile first, second;
        CreateDataFile(data, "C:\\RUN.BLF", 40);
        CreateIndexFile(first, "C:\\RUN.K1", 8, true);
        CreateIndexFile(second, "C:\\RUN.K2", 3, false);
        Outcome out;
        std::vector<uint8_t> record(40);
        std::vector<RecordNumber> live;
        // Keys start after the four bytes that PutI32 zeroes: the 8-byte key is bytes 4 to 11 and
        // the 3-byte key is its first three.
        auto keyOf = [](const std::vector<uint8_t>& r, int length) {
            return IndexKey(std::string(reinterpret_cast<const char*>(r.data()) + 4, length));
        };
        for (int step = 0; step < 6000; ++step) {
            const int32_t what = below(100);
            if (what < 55 || live.empty()) {
                // Six letters give only 216 different 3-byte keys, so thousands of adds must
                // repeat keys in second, while 8-byte keys rarely collide.
                for (uint8_t& byte : record) byte = static_cast<uint8_t>('A' + below(6));
                PutI32(record.data(), 0);
                RecordNumber n = 0;
                AddRecord(data, n, record.data());
                live.push_back(n);
                IndexKey a = keyOf(record, 8), b = keyOf(record, 3);
                InsertKey(first, n, a);
                InsertKey(second, n, b);
                out.answers += EngineOk ? 'i' : 'r';
            } else if (what < 70) {
                // The keys are rebuilt from the stored record, so it has to be read before
                // DeleteRecord.
                const size_t at = static_cast<size_t>(below(static_cast<uint32_t>(live.size())));
                RecordNumber n = live[at];
                ReadRecord(data, n, record.data());
                IndexKey a = keyOf(record, 8), b = keyOf(record, 3);
                RemoveKey(first, n, a);
                RecordNumber holder = n;
                RemoveKey(second, holder, b);
                DeleteRecord(data, n);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            } else if (what < 80) {
                RecordNumber n =
                    live[static_cast<size_t>(below(static_cast<uint32_t>(live.size())))];
                ReadRecord(data, n, record.data());
                // Byte 30 lies outside both keys, so the overwrite needs no index change.
                record[30] = static_cast<uint8_t>(record[30] + 1);
                WriteRecord(data, n, record.data());
            } else if (what < 95) {
                // Covers slots 1 to count - 1, deleted ones included: with a count of 5, below(4)
                // gives 0 to 3 and n is 1 to 4.
                RecordNumber n = 1 + below(static_cast<uint32_t>(RecordSlotCount(data) - 1));
                ReadRecord(data, n, record.data());
                out.answers.append(reinterpret_cast<const char*>(record.data()), record.size());
                RecordNumber found = 0;
                IndexKey probe = keyOf(record, 3);
                LookupKey(second, found, probe);
                out.answers += EngineOk ? std::to_string(found) : "-";
            } else if (what < 97) {
                // second gets no commit during the run, only its close. Draws of 97 to 99 do
                // nothing.
                CommitDataFile(data);
                CommitIndexFile(first);
            }
            if (EngineErrorLatched) ADD_FAILURE() << "step " << step << ": " << EngineStatus;
        }
        // Closing comes before the count and the file reads, so writes made by the closes are
        // counted and the images are final.
        CloseDataFile(data);
        CloseIndexFile(first);
        CloseIndexFile(second);
        out.writes = WritesSeen();
        DisarmWriteFaults();
        out.data = ReadFileBytes(Host("RUN.BLF"));
        out.first = ReadFileBytes(Host("RUN.K1"));
        out.second = ReadFileBytes(Host("RUN.K2"));
        return out;
    }
};

}  // namespace

TEST_F(BufferedTransfersTest, AnswersAndFilesAreTheSameWithAndWithoutBuffers) {
    const Outcome plain = RunOperations(false, 0);
    // Makes sure the index outgrows the small budgets below; with ten pages or fewer they would
    // hardly force evictions.
    ASSERT_GT(plain.first.size(), 10u * PageSize(8));
    // The two index files' kept-record tables (one chunk each) count in the budget too.
    const int64_t tables = 2 * KeptTableChunkBytes;
    struct Case {
        const char* name;
        int64_t budget;
        // In the last case the default budget less this amount leaves exactly the size of the
        // tables, so nothing remains for pages.
        int64_t reserved = 0;  // taken by other tables (ReserveRecordMemory)
    } cases[] = {{"default budget", DefaultRecordMemoryBudget},
                 {"room for three pages", tables + 3 * PageSize(8)},
                 {"room for one page", tables + PageSize(8)},
                 {"no room for a page", 100},
                 {"the budget taken by other tables", DefaultRecordMemoryBudget,
                  DefaultRecordMemoryBudget - tables}};
    // Zero means not yet set: the first case supplies the baseline, so the default budget must
    // stay first in the list.
    uint64_t defaultWrites = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineStart();
        ReserveRecordMemory(c.reserved);
        const Outcome buffered = RunOperations(true, c.budget);
        EXPECT_EQ(buffered.answers, plain.answers);
        EXPECT_EQ(buffered.data, plain.data);
        EXPECT_EQ(buffered.first, plain.first);
        EXPECT_EQ(buffered.second, plain.second);
        EXPECT_LT(buffered.writes, plain.writes);
        if (defaultWrites == 0)
            defaultWrites = buffered.writes;
        else  // fewer pages kept: more of them written as they change
            EXPECT_GT(buffered.writes, defaultWrites);
    }
}

// A bare number counts mebibytes, so "16" is 16777216 bytes, and "512k" is 524288. Zero turns
// buffering off, while a word, an unknown suffix or a negative number falls back to the default
// budget with buffering on.
TEST_F(BufferedTransfersTest, TheMemorySettingIsReadAsDocumented) {
    struct Case {
        const char* text;
        bool buffered;
        int64_t budget;
    } cases[] = {{"", true, DefaultRecordMemoryBudget},
                 {"16", true, int64_t{16} << 20},
                 {"512k", true, int64_t{512} << 10},
                 {"2G", true, int64_t{2} << 30},
                 {"3M", true, int64_t{3} << 20},
                 {"0", false, 0},
                 {"lots", true, DefaultRecordMemoryBudget},
                 {"12Q", true, DefaultRecordMemoryBudget},
                 {"-5", true, DefaultRecordMemoryBudget}};
    for (const Case& c : cases) {
        UseBufferedTransfers(c.text);
        EXPECT_EQ(BufferedTransfers, c.buffered) << c.text;
        EXPECT_EQ(RecordMemoryBudget, c.budget) << c.text;
    }
}
