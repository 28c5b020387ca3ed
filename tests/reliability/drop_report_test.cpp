// The report and the lost-and-found file of each rebuild of the damaged-file corpus, checked
// item by item against what the old file's bytes say was dropped: every memo record that no
// kept record's chain copies is named and kept, every chain that ends short of its link is
// named with that link, every slot that is no record, memo record or deleted slot is named and
// kept byte for byte; a rebuild that drops nothing else writes neither file.
#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

#include "driver/file_set.h"
#include "platform/byte_order.h"
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/damaged_files.h"
#include "support/data_file_builder.h"
#include "support/temp_dir.h"

namespace {

DamagedRecordLayout ThisBuildLayout() {
    const FieldTable table = ThisBuildTables().fileSet.at(0).fieldTable;
    return {table.recordLength, table.fields[3].offset, table.fields[15].offset,
            table.fields[15].size};
}

// The first slot of `file` that holds `record` but for its memo field (the corpus gives kept
// records as the sound file had them); 0 when none does.
int32_t SlotOfRecord(const DataFileContents& file, const std::vector<uint8_t>& record,
                     const DamagedRecordLayout& layout) {
    for (int32_t n = 1; n < file.SlotCount(); ++n) {
        std::vector<uint8_t> slot = file.slots[static_cast<size_t>(n)];
        std::copy_n(record.begin() + layout.memoOffset, 4, slot.begin() + layout.memoOffset);
        if (slot == record) return n;
    }
    return 0;
}

// The first slot of `file` with the text of memo record `memo`; 0 when none has it.
int32_t SlotOfMemo(const DataFileContents& file, const std::vector<uint8_t>& memo) {
    for (int32_t n = 1; n < file.SlotCount(); ++n)
        if (MemoText(file.slots[static_cast<size_t>(n)]) == MemoText(memo)) return n;
    return 0;
}

struct Dropped {
    std::set<int32_t> orphans;
    std::set<std::tuple<int32_t, int32_t, int32_t>> cuts;  // record, at slot, bad link
    std::set<std::pair<int32_t, int32_t>> refused;         // slot, mark
    bool Empty() const { return orphans.empty() && cuts.empty() && refused.empty(); }
};

// What the rebuild of `old` drops, from the old bytes and the records the corpus says it keeps.
Dropped ExpectedDrops(const DataFileContents& old, const std::vector<KeptRecord>& kept,
                      const DamagedRecordLayout& layout) {
    Dropped drops;
    std::set<int32_t> reached;
    for (const KeptRecord& record : kept) {
        const int32_t slot = SlotOfRecord(old, record.record, layout);
        EXPECT_GT(slot, 0);
        // Where the copied chain ends, and the link the old file has there.
        int32_t at = slot,
                link = GetI32(old.slots[static_cast<size_t>(slot)].data() + layout.memoOffset);
        for (const std::vector<uint8_t>& memo : record.memos) {
            at = SlotOfMemo(old, memo);
            EXPECT_GT(at, 0);
            reached.insert(at);
            link = old.MemoLink(at);
        }
        if (link != 0) drops.cuts.insert({slot, at, link});
    }
    for (int32_t n = 1; n < old.SlotCount(); ++n) {
        int32_t mark = old.Mark(n);
        if (mark == -2 && !reached.contains(n)) drops.orphans.insert(n);
        if (mark != 0 && mark != -2 && mark != -1 && (mark < 1 || mark >= old.SlotCount()))
            drops.refused.insert({n, mark});
    }
    return drops;
}

}  // namespace

TEST(DropReport, NamesAndKeepsEverythingTheRebuildOfADamagedFileDrops) {
    const DamagedRecordLayout layout = ThisBuildLayout();
    int reports = 0;
    size_t items = 0;
    for (const DamagedFile& damaged : DamagedDataFiles(layout)) {
        if (damaged.haltCode != 0) continue;
        SCOPED_TRACE(damaged.damage);
        TempDir dir, copy;
        WriteFileBytes(dir.path() / DataName, damaged.bytes);
        WriteFileBytes(copy.path() / DataName, damaged.bytes);
        const DataFileContents old =
            ReadDataFileContents(copy.path() / DataName, layout.recordLength);
        const Dropped expected = ExpectedDrops(old, damaged.kept, layout);
        RunOutcome run = RunWholeRebuild(dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.failure;
        const std::filesystem::path reportPath = dir.path() / "ORDERS.RPT";
        const std::filesystem::path lostPath = dir.path() / "ORDERS.LOS";
        if (expected.Empty()) {
            EXPECT_FALSE(std::filesystem::exists(reportPath));
            EXPECT_FALSE(std::filesystem::exists(lostPath));
            continue;
        }
        ++reports;
        std::vector<std::string> report = ReadLines(reportPath);
        ASSERT_GE(report.size(), 2u);
        EXPECT_TRUE(report[0].starts_with("kvfix ")) << report[0];
        const bool kept = !expected.orphans.empty() || !expected.refused.empty();
        ASSERT_EQ(std::filesystem::exists(lostPath), kept);
        DataFileContents lost;
        if (kept) lost = ReadDataFileContents(lostPath, layout.recordLength);

        Dropped named;
        std::set<int32_t> lostSlots;
        for (const std::string& line : report) {
            int a = 0, b = 0, c = 0, d = 0;
            char why[64] = {};
            if (std::sscanf(line.c_str(), "orphaned memo record: slot %d; lost and found slot %d",
                            &a, &b) == 2) {
                named.orphans.insert(a);
                ASSERT_GT(b, 0);
                ASSERT_LT(b, lost.SlotCount());
                EXPECT_TRUE(lostSlots.insert(b).second) << line;
                EXPECT_EQ(lost.Mark(b), -2) << line;
                EXPECT_EQ(MemoText(lost.slots[static_cast<size_t>(b)]),
                          MemoText(old.slots[static_cast<size_t>(a)]))
                    << line;
            } else if (std::sscanf(line.c_str(),
                                   "cut memo chain: record of slot %d, field 4, at slot %d, bad "
                                   "link %d (%63[^)])",
                                   &a, &b, &c, why) == 4) {
                named.cuts.insert({a, b, c});
            } else if (std::sscanf(line.c_str(),
                                   "refused slot: slot %d, mark %d; lost and found slot %d", &a, &b,
                                   &d) == 3) {
                named.refused.insert({a, b});
                ASSERT_GT(d, 0);
                ASSERT_LT(d, lost.SlotCount());
                EXPECT_TRUE(lostSlots.insert(d).second) << line;
                EXPECT_EQ(lost.slots[static_cast<size_t>(d)], old.slots[static_cast<size_t>(a)]);
            }
        }
        EXPECT_EQ(named.orphans, expected.orphans);
        EXPECT_EQ(named.cuts, expected.cuts);
        EXPECT_EQ(named.refused, expected.refused);
        if (kept) {
            EXPECT_EQ(static_cast<size_t>(lost.SlotCount()), 1 + lostSlots.size());
        }
        items += named.orphans.size() + named.cuts.size() + named.refused.size();
    }
    EXPECT_GT(reports, 0);
    std::printf("[ figures  ] %d reports of the damaged-file corpus, %zu items checked\n", reports,
                items);
}

// A run that died between creating the lost-and-found file and writing its status record left
// it empty: the next rebuild makes it afresh instead of refusing the data file for good.
TEST(DropReport, AnEmptyLostAndFoundFileIsMadeAfresh) {
    SampleSettings settings;
    settings.slots = 600;
    settings.seed = 7;
    SampleSummary summary;
    std::string error;
    TempDir dir;
    ASSERT_TRUE(WriteSampleDataFile((dir.path() / DataName).string(), settings, summary, error))
        << error;
    ASSERT_GT(summary.orphanMemo, 0);
    WriteFileBytes(dir.path() / "ORDERS.LOS", {});
    RunOutcome run = RunWholeRebuild(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.failure << run.screen;
    const DataFileContents lost =
        ReadDataFileContents(dir.path() / "ORDERS.LOS", ThisBuildLayout().recordLength);
    EXPECT_EQ(lost.SlotCount(), 1 + summary.orphanMemo);
}
