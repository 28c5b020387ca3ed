// Damaged data files: the rebuild of each file of the damaged-file corpus keeps every record
// whose SlotMark is 0 whole, salvages its memo chain up to the damage, writes a sound file and
// sound indexes, and never halts, hangs or reads outside a buffer (the sanitizer build). A
// second rebuild of what it wrote changes nothing. None is refused as not a data file but the
// files shorter than one record.
#include <algorithm>

#include "driver/file_set.h"
#include "platform/byte_order.h"
#include "platform/exit_status.h"
#include "reliability_fixture.h"
#include "support/damaged_files.h"
#include "support/data_file_builder.h"
#include "support/index_checker.h"
#include "support/temp_dir.h"

namespace {

DamagedRecordLayout ThisBuildLayout() {
    const FieldTable table = ThisBuildTables().fileSet.at(0).fieldTable;
    return {table.recordLength, table.fields[3].offset, table.fields[15].offset,
            table.fields[15].size};
}

// The new data file in `dir` holds exactly `kept`, in order, each with its chain.
void ExpectRebuilt(const std::filesystem::path& dir, const std::vector<KeptRecord>& kept,
                   const DamagedRecordLayout& layout) {
    const int32_t R = layout.recordLength;
    DataFileContents file = ReadDataFileContents(dir / DataName, R);
    ASSERT_TRUE(file.hasStatus);
    EXPECT_EQ(file.byteLength, int64_t{file.SlotCount()} * R);
    EXPECT_EQ(file.firstFree, -1);
    EXPECT_EQ(file.freeCount, 0);
    EXPECT_EQ(file.storedSlotCount, file.SlotCount());
    EXPECT_EQ(file.storedRecordLength, R);

    // The check, the reference of a sound file set, finds nothing.
    EXPECT_EQ(CheckReportOf((dir / DataName).string()), "");
    const int keyLengths[] = {20, 12, 5, 11};
    for (int j = 1; j <= 4; ++j) {
        std::string index = (dir / ("ORDERS.K" + std::to_string(j))).string();
        EXPECT_EQ(ProblemText(CheckIndexFile(index, keyLengths[j - 1], true)), "") << "K" << j;
        EXPECT_EQ(ReadIndexEntries(index, keyLengths[j - 1]).size(), kept.size()) << "K" << j;
    }

    // The records are the slots the first index names, in slot order.
    std::vector<int32_t> records;
    for (const IndexEntryImage& entry : ReadIndexEntries((dir / "ORDERS.K1").string(), 20))
        records.push_back(entry.recordNumber);
    std::sort(records.begin(), records.end());
    ASSERT_EQ(records.size(), kept.size());
    size_t memoSlots = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        ASSERT_GT(records[i], 0);
        ASSERT_LT(records[i], file.SlotCount());
        std::vector<uint8_t> record = file.slots[static_cast<size_t>(records[i])];
        int32_t link = GetI32(record.data() + layout.memoOffset);
        std::vector<uint8_t> expected = kept[i].record;
        PutI32(expected.data() + layout.memoOffset, link);
        EXPECT_EQ(record, expected) << "the record is not kept whole";

        for (const std::vector<uint8_t>& memo : kept[i].memos) {
            ASSERT_GT(link, 0) << "the chain ends early";
            ASSERT_LT(link, file.SlotCount());
            EXPECT_EQ(file.Mark(link), -2) << "a memo record of the new file without the memo mark";
            EXPECT_EQ(MemoText(file.slots[static_cast<size_t>(link)]), MemoText(memo));
            link = file.MemoLink(link);
        }
        EXPECT_EQ(link, 0) << "the chain goes on past the damage";
        memoSlots += kept[i].memos.size();
    }
    EXPECT_EQ(static_cast<size_t>(file.SlotCount()), 1 + kept.size() + memoSlots)
        << "the new file holds slots no record needs";
}

}  // namespace

TEST(DamagedFiles, TheRebuildKeepsEveryLiveRecordAndSalvagesChainsUpToTheDamage) {
    const DamagedRecordLayout layout = ThisBuildLayout();
    int cases = 0, refused = 0;
    size_t recordsKept = 0;
    for (const DamagedFile& damaged : DamagedDataFiles(layout)) {
        SCOPED_TRACE(damaged.damage);
        ++cases;
        TempDir dir;
        WriteFileBytes(dir.path() / DataName, damaged.bytes);
        // Before the rebuild the check names the file as needing one (it has no index files
        // yet), or as no data file at all when it is too short to be one.
        EXPECT_EQ(CheckDataFile((dir.path() / DataName).string(), ThisBuildTables()).verdict,
                  damaged.haltCode != 0 ? CheckVerdict::NotADataFile
                                        : CheckVerdict::NeedsRebuild);
        RunOutcome run = RunWholeRebuild(dir.path());
        if (damaged.haltCode != 0) {
            // Shorter than one record, so not a data file at all: refused before anything is
            // made or changed.
            ++refused;
            EXPECT_EQ(run.exitCode, ExitRefused) << run.failure << run.screen;
            EXPECT_FALSE(run.Halted());
            EXPECT_EQ(ReadFileBytes(dir.path() / DataName), damaged.bytes);
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "ORDERS.K1"));
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "KVIOERR.OR"));
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.failure;
        ASSERT_FALSE(run.Halted()) << run.screen;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "KVIOERR.OR"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "ORDERS.TMP"));
        ExpectRebuilt(dir.path(), damaged.kept, layout);
        recordsKept += damaged.kept.size();

        std::vector<uint8_t> once = ReadFileBytes(dir.path() / DataName);
        EXPECT_EQ(RunWholeRebuild(dir.path()).exitCode, 0);
        EXPECT_EQ(ReadFileBytes(dir.path() / DataName), once) << "a second rebuild changed it";
    }
    std::printf(
        "[ figures  ] %d damaged files: %d refused as shorter than a record, %zu records kept\n",
        cases, refused, recordsKept);
}

// An operator stop at the pause prompt leaves each damaged file byte for byte as it was (its
// status record included) and takes the TMP file away.
TEST(DamagedFiles, AStopAtThePausePromptLeavesEachFileAsItWas) {
    for (const DamagedFile& damaged : DamagedDataFiles(ThisBuildLayout())) {
        if (damaged.haltCode != 0 || damaged.kept.empty()) continue;
        SCOPED_TRACE(damaged.damage);
        TempDir dir;
        WriteFileBytes(dir.path() / DataName, damaged.bytes);
        MemoryDevice device;
        device.Enter();
        device.Key('p');  // noticed after the first live record
        device.Esc();
        RunOutcome run = RunKvfix(dir.path(), device);
        EXPECT_EQ(run.exitCode, ExitStopped) << run.failure;
        EXPECT_EQ(ReadFileBytes(dir.path() / DataName), damaged.bytes);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "ORDERS.TMP"));
    }
}
