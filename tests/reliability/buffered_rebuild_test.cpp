// The rebuild's buffers change how the files are written, never what they hold: the same sample
// rebuilt without buffers, with the default budget and with a budget so small that index records
// are evicted all the time leaves the same files byte for byte.
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/data_file_builder.h"
#include "support/temp_dir.h"

TEST(BufferedRebuild, EveryFileIsTheSameWithAndWithoutBuffers) {
    SampleSettings settings;
    settings.slots = 6000;
    settings.seed = 11;
    settings.brokenLinks = 4;
    SampleSummary summary;
    std::string error;
    TempDir source;
    ASSERT_TRUE(WriteSampleDataFile((source.path() / DataName).string(), settings, summary, error))
        << error;
    const std::vector<uint8_t> original = ReadFileBytes(source.path() / DataName);

    struct Run {
        const char* memory;
        FileImages files;
        uint64_t writes = 0;
    };
    Run runs[] = {{"0", {}, 0}, {"", {}, 0}, {"4K", {}, 0}, {"100K", {}, 0}};
    for (Run& run : runs) {
        SCOPED_TRACE(std::string("KVMEMORY=") + run.memory);
        MemorySetting memory(run.memory);
        TempDir dir;
        WriteFileBytes(dir.path() / DataName, original);
        CountedRun counted = RunCountingWrites(dir.path());
        ASSERT_EQ(counted.outcome.exitCode, 0) << counted.outcome.failure << counted.outcome.screen;
        run.files = ReadRunFiles(dir.path());
        run.writes = counted.writes;
    }
    ASSERT_TRUE(runs[0].files.contains("ORDERS.K4"));
    for (const Run& run : runs)
        EXPECT_EQ(DifferingFiles(run.files, runs[0].files), "") << "KVMEMORY=" << run.memory;
    // The buffers are in use: the default budget writes each file in a few large writes, and
    // the small budgets evict (more writes than the default, fewer than one per record).
    EXPECT_LT(runs[1].writes * 50, runs[0].writes);
    EXPECT_GT(runs[2].writes, runs[1].writes * 10);
    EXPECT_LT(runs[2].writes, runs[0].writes);
    std::printf("[ figures  ] writes: %llu unbuffered, %llu default, %llu at 4K, %llu at 100K\n",
                static_cast<unsigned long long>(runs[0].writes),
                static_cast<unsigned long long>(runs[1].writes),
                static_cast<unsigned long long>(runs[2].writes),
                static_cast<unsigned long long>(runs[3].writes));
}
