// The memo records read ahead on a thread of their own change where the copy pass finds them,
// never what it writes: each file rebuilt with the read-ahead and without it leaves the same
// files, damaged chains included.
#include <algorithm>

#include "engine/data_file.h"
#include "engine/index_file.h"
#include "platform/byte_order.h"
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/damaged_files.h"
#include "support/data_file_builder.h"
#include "support/temp_dir.h"

namespace {

// Every file the run left in `dir`, the report and the lost-and-found file included.
FileImages AllFiles(const std::filesystem::path& dir) {
    FileImages images;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            images[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return images;
}

struct Rebuilt {
    int exitCode = -1;
    FileImages files;
    uint64_t hits = 0;
};

// `leastBytes` 0: small files too, which the program reads whole through its window without it.
Rebuilt RebuildWith(const std::vector<uint8_t>& bytes, bool readAhead, int64_t leastBytes = 0) {
    ReadChainsAhead = readAhead;
    const int64_t least = ReadAheadLeastBytes;
    ReadAheadLeastBytes = leastBytes;
    TempDir dir;
    WriteFileBytes(dir.path() / DataName, bytes);
    RunOutcome run = RunWholeRebuild(dir.path());
    ReadChainsAhead = true;
    ReadAheadLeastBytes = least;
    return {run.exitCode, AllFiles(dir.path()), ChainReadAheadHits()};
}

// A record whose chain runs through 100 memo records and then back into itself: longer than
// the read-ahead follows a chain.
std::vector<uint8_t> LongLoopingChain(const FieldTable& table) {
    DataFileBuilder file(table.recordLength);
    std::vector<uint8_t> live(table.recordLength, 0);
    PutI32(live.data() + table.fields[3].offset, 2);
    file.AddRaw(live);
    for (int32_t i = 0; i < 100; ++i)
        file.AddMemo("part " + std::to_string(i), i < 99 ? 3 + i : 50);
    file.AddRaw(live);  // a second record sharing the chain
    return file.Bytes();
}

}  // namespace

TEST(ReadAhead, EveryFileIsTheSameWithAndWithoutIt) {
    setenv("KVTHREADS", "4", 1);
    const FieldTable table = ThisBuildTables().fileSet.at(0).fieldTable;
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const DamagedFile& damaged :
         DamagedDataFiles({table.recordLength, table.fields[3].offset, table.fields[15].offset,
                           table.fields[15].size}))
        if (damaged.haltCode == 0) cases.push_back({damaged.damage, damaged.bytes});
    cases.push_back({"a chain longer than the read-ahead follows", LongLoopingChain(table)});
    // Slots over three windows of the pass, with chains far ahead and behind the record.
    SampleSettings settings;
    settings.slots = 10000;
    settings.seed = 5;
    settings.brokenLinks = 6;
    {
        TempDir dir;
        cases.push_back({"a sample of 10000 slots",
                         WriteSample(dir.path(), settings.slots, 5, settings.brokenLinks)});
    }

    uint64_t hits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rebuilt without = RebuildWith(c.bytes, false);
        const Rebuilt with = RebuildWith(c.bytes, true);
        EXPECT_EQ(without.hits, 0u);
        EXPECT_EQ(with.exitCode, without.exitCode);
        EXPECT_EQ(DifferingFiles(with.files, without.files), "");
        ASSERT_TRUE(with.files.contains("ORDERS.K4"));
        hits = with.hits;
    }
    // In the sample (the last case) nearly every memo record reached comes read ahead.
    const std::vector<uint8_t>& sample = cases.back().bytes;
    int32_t memoSlots = 0;
    for (size_t at = table.recordLength; at + table.recordLength <= sample.size();
         at += table.recordLength)
        if (GetI32(sample.data() + at) == -2) ++memoSlots;
    EXPECT_GT(hits * 10, static_cast<uint64_t>(memoSlots) * 8) << memoSlots << " memo slots";
    // A file the window holds whole is rebuilt without the read-ahead's thread.
    EXPECT_EQ(RebuildWith(LongLoopingChain(table), true, WindowBytes).hits, 0u);
    unsetenv("KVTHREADS");
}
