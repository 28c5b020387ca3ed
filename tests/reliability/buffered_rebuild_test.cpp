// The rebuild's buffers change how the files are written, never what they hold: the same sample
// rebuilt without buffers, with the default budget and with a budget so small that index records
// are evicted all the time leaves the same files byte for byte.
#include "platform/byte_order.h"
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/data_file_builder.h"
#include "support/index_checker.h"
#include "support/temp_dir.h"

namespace {

// FNV-1a, 64 bits: enough to tell the reference files from any other.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
    return h;
}

// The index file with the items above ItemCount of every page of its tree set to zero: what
// those bytes held used to depend on the page cache, while every other byte is significant.
std::vector<uint8_t> MaskLeftovers(std::vector<uint8_t> bytes) {
    const int32_t p = GetI32(bytes.data() + 16), root = GetI32(bytes.data() + 8);
    const int32_t itemSize = (p - 5) / 36;
    std::vector<int32_t> pages = {root};
    while (!pages.empty()) {
        const int32_t n = pages.back();
        pages.pop_back();
        if (n <= 0 || static_cast<size_t>(n + 1) * p > bytes.size()) continue;
        uint8_t* page = bytes.data() + static_cast<size_t>(n) * p;
        const int count = page[0] > 36 ? 36 : page[0];
        pages.push_back(GetI32(page + 1));
        for (int i = 0; i < count; ++i) pages.push_back(GetI32(page + 5 + i * itemSize + 4));
        std::fill(page + 5 + count * itemSize, page + p, 0);
    }
    return bytes;
}

}  // namespace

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
        const char* threads;
        FileImages files;
        uint64_t writes = 0;
    };
    // The key threads build each index file from its own keys in record order: the files are
    // the same with one and with several, evicting or not.
    Run runs[] = {{"0", "4", {}, 0},    {"", "1", {}, 0}, {"4K", "1", {}, 0},
                  {"100K", "1", {}, 0}, {"", "4", {}, 0}, {"100K", "3", {}, 0}};
    for (Run& run : runs) {
        SCOPED_TRACE(std::string("KVMEMORY=") + run.memory + " KVTHREADS=" + run.threads);
        MemorySetting memory(run.memory);
        setenv("KVTHREADS", run.threads, 1);
        TempDir dir;
        WriteFileBytes(dir.path() / DataName, original);
        CountedRun counted = RunCountingWrites(dir.path());
        ASSERT_EQ(counted.outcome.exitCode, 0) << counted.outcome.failure << counted.outcome.screen;
        run.files = ReadRunFiles(dir.path());
        run.writes = counted.writes;
        unsetenv("KVTHREADS");
    }
    ASSERT_TRUE(runs[0].files.contains("ORDERS.K4"));
    for (const Run& run : runs)
        EXPECT_EQ(DifferingFiles(run.files, runs[0].files), "")
            << "KVMEMORY=" << run.memory << " KVTHREADS=" << run.threads;

    // Every significant byte is the one the build before in-place insertion wrote (its files'
    // digests with the leftover items masked), the leftover items are zeros, and the checker
    // finds the set sound.
    const std::pair<const char*, uint64_t> reference[] = {
        {"ORDERS.BLF", 0xd4ad3f7aad5e81a2u}, {"ORDERS.K1", 0x71ca514528173222u},
        {"ORDERS.K2", 0x997dcd581cfac8fcu},  {"ORDERS.K3", 0x8aea08a689438677u},
        {"ORDERS.K4", 0x2f11d718a404ea11u},
    };
    for (const auto& [name, digest] : reference) {
        const std::vector<uint8_t>& bytes = runs[1].files.at(name);
        if (std::string(name).ends_with(".BLF")) {
            EXPECT_EQ(Digest(bytes), digest) << name;
        } else {
            EXPECT_EQ(Digest(MaskLeftovers(bytes)), digest) << name;
            EXPECT_TRUE(MaskLeftovers(bytes) == bytes) << name << ": leftover bytes not zero";
        }
    }
    {
        TempDir dir;
        for (const auto& [name, bytes] : runs[1].files) WriteFileBytes(dir.path() / name, bytes);
        EXPECT_EQ(CheckReportOf((dir.path() / DataName).string()), "");
    }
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
