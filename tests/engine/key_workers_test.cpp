// Key insertion on worker threads: the same index files as on the program's thread, whatever
// the number of threads and however small the memory, and a worker's disk-full failure halting
// the program on its own thread with the log of the write that failed.
#include <cstdio>
#include <random>

#include "index_fixture.h"
#include "platform/fault_injection.h"

namespace {

constexpr int KeyLengths[] = {20, 5, 11};

class KeyWorkersTest : public IndexTest {
  protected:
    IndexFile files[3];

    void SetUp() override {
        IndexTest::SetUp();
        BufferedTransfers = true;
    }
    void TearDown() override {
        AbandonKeyWorkers();
        BufferedTransfers = false;
        RecordMemoryBudget = DefaultRecordMemoryBudget;
        KeyWorkerThreads = 1;
        IndexTest::TearDown();
    }

    void CreateFiles(bool allowDuplicates = true) {
        for (int i = 0; i < 3; ++i) {
            CreateIndexFile(files[i], ShortStr<255>("C:\\RUN.K" + std::to_string(i + 1)),
                            static_cast<uint8_t>(KeyLengths[i]), allowDuplicates);
            ASSERT_TRUE(EngineOk);
        }
    }

    // A record holds its three keys, each in a field of its own: a length byte, then the text.
    static constexpr size_t FieldBytes = 1 + 20;
    static constexpr size_t RecordBytes = 3 * FieldBytes;
    static IndexKey KeyOfRecord(const uint8_t* record, int slot) {
        const uint8_t* field = record + static_cast<size_t>(slot) * FieldBytes;
        IndexKey key;
        key.Assign(field + 1, field[0]);
        return key;
    }
    bool StartWorkers() {
        IndexFile* slots[] = {&files[0], &files[1], &files[2]};
        return StartKeyWorkers(slots, 3, RecordBytes, KeyOfRecord);
    }

    // The keys of `count` records, queued as records or inserted in record order. Many are
    // equal; with `ordered`, the first index's keys come in increasing order and the others'
    // are mostly distinct.
    void AddKeys(bool queued, int count = 6000, bool ordered = false) {
        std::mt19937 rng(17);
        uint8_t record[RecordBytes];
        for (RecordNumber n = 1; n <= count; ++n) {
            for (int i = 0; i < 3; ++i) {
                uint8_t* field = record + static_cast<size_t>(i) * FieldBytes;
                field[0] = static_cast<uint8_t>(ordered ? KeyLengths[i] : 1 + rng() % KeyLengths[i]);
                for (int c = 1; c <= field[0]; ++c)
                    field[c] = static_cast<uint8_t>('A' + rng() % (ordered ? 26 : 4));
                if (ordered && i == 0)
                    std::snprintf(reinterpret_cast<char*>(field + 1), 21, "%020d", n);
                if (queued) continue;
                IndexKey key = KeyOfRecord(record, i);
                InsertKey(files[i], n, key);
                ASSERT_TRUE(EngineOk);
            }
            if (queued) QueueRecord(n, record);
        }
    }

    std::vector<std::vector<uint8_t>> Build(int threads, int64_t budget, int count = 6000,
                                            bool ordered = false) {
        EngineStart();
        RecordMemoryBudget = budget;
        KeyWorkerThreads = threads;
        CreateFiles();
        const bool started = StartWorkers();
        EXPECT_EQ(started, threads > 1);
        AddKeys(started, count, ordered);
        FinishKeyWorkers();
        EXPECT_FALSE(KeyWorkersRunning());
        std::vector<std::vector<uint8_t>> images;
        for (int i = 0; i < 3; ++i) {
            CloseIndexFile(files[i]);
            images.push_back(ReadFileBytes(Host("RUN.K" + std::to_string(i + 1))));
            EXPECT_EQ(ProblemText(CheckIndexFile(Host("RUN.K" + std::to_string(i + 1)).string(),
                                                 KeyLengths[i], true)),
                      "");
        }
        return images;
    }
};

TEST_F(KeyWorkersTest, TheFilesDoNotDependOnTheThreads) {
    const auto alone = Build(1, DefaultRecordMemoryBudget);
    ASSERT_GT(alone[0].size(), 100u * PageSize(20));
    const struct {
        int threads;
        int64_t budget;
    } cases[] = {
        {3, DefaultRecordMemoryBudget}, {2, DefaultRecordMemoryBudget}, {3, 40 * 1024}, {3, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, budget " + std::to_string(c.budget));
        EXPECT_TRUE(Build(c.threads, c.budget) == alone);
    }
}

// The first index's keys come in order, the others' at random, under a short budget: the first
// index's old pages go cold and their slabs pass, written first, to the workers that read back.
TEST_F(KeyWorkersTest, PagesGoneColdPassToTheIndexesThatNeedThem) {
    const auto alone = Build(1, DefaultRecordMemoryBudget, 120000, true);
    ASSERT_GT(alone[0].size(), 2000u * PageSize(20));
    EXPECT_TRUE(Build(3, 2 << 20, 120000, true) == alone);
}

TEST_F(KeyWorkersTest, WorkersAreNotUsedWhereTheyCannotBe) {
    KeyWorkerThreads = 4;
    CreateFiles(false);  // an index that refuses equal keys needs the record order
    EXPECT_FALSE(StartWorkers());
    EngineStart();
    BufferedTransfers = false;  // pages through the cache
    CreateFiles();
    EXPECT_FALSE(StartWorkers());
    EXPECT_FALSE(KeyWorkersRunning());
}

// Every page is a host transfer (no room in the budget), so the workers write all the time;
// the write that fails is one of theirs.
TEST_F(KeyWorkersTest, ADiskFullOnAWorkerHaltsOnTheProgramsThread) {
    RecordMemoryBudget = 100;
    KeyWorkerThreads = 3;
    CreateFiles();
    ASSERT_TRUE(StartWorkers());
    WriteFaultPlan plan;
    plan.failAt = 2000;
    ArmWriteFaults(plan);
    const std::vector<std::string> rows = Halt([&] {
        AddKeys(true);
        FinishKeyWorkers();
    });
    FailedWrite failed;
    ASSERT_EQ(WritesFailed(&failed), 1u);
    DisarmWriteFaults();
    EXPECT_FALSE(KeyWorkersRunning());
    EXPECT_EQ(rows[0], "System Halted Due To Fatal I\\O Error : 101");
    EXPECT_EQ(rows[1], "Disk write error");
    int which = -1;
    for (int i = 0; i < 3; ++i)
        if (files[i].data.file.handle == failed.handle) which = i;
    ASSERT_GE(which, 0) << "the failed write was not an index page's";
    EXPECT_EQ(Log(),
              ExpectedLog("Error 101Disk write error", "C:\\RUN.K" + std::to_string(which + 1),
                          std::to_string(failed.offset / PageSize(KeyLengths[which]))));
}

}  // namespace
