// Failing writes: a small rebuild is run once for every write it makes, with the writable space
// ending at that write. Every failure comes before the swap: the run ends in the engine's halt
// with "Disk write error" and a fatal log naming the file and record of the write that failed
// (or, for the last write, the intent file's, with the box that nothing was replaced), and the
// data file and its old index files stay byte for byte as they were, with no temporary file left.
#include <regex>

#include "engine/index_file.h"
#include "platform/exit_status.h"
#include "platform/fault_injection.h"
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/data_file_builder.h"
#include "support/temp_dir.h"

namespace {

// How the space runs out at write k.
struct SpaceEnds {
    const char* name;
    bool staysFull;    // every later write fails too, the log's included
    bool halfWritten;  // half of write k still reaches the file
};

constexpr SpaceEnds Ways[] = {
    {"write k fails", false, false},
    {"write k is cut short", false, true},
    {"the disk stays full from write k", true, false},
};

// The record length of the engine file `name`: 255 for the data and TMP files, the page size
// for an index file (built as NAME.T1 to NAME.T4).
int32_t RecordLengthOf(const std::string& name) {
    const int keyLengths[] = {20, 12, 5, 11};
    std::string extension = name.substr(name.size() - 3);
    if (extension[0] == '.' && (extension[1] == 'K' || extension[1] == 'T') &&
        extension[2] >= '1' && extension[2] <= '4')
        return PageSize(keyLengths[extension[2] - '1']);
    return 255;
}

std::vector<uint8_t> SmallSample(const std::filesystem::path& dir, uint32_t seed = 3) {
    SampleSettings settings;
    settings.slots = 40;
    settings.seed = seed;
    SampleSummary summary;
    std::string error;
    EXPECT_TRUE(WriteSampleDataFile((dir / DataName).string(), settings, summary, error)) << error;
    return ReadFileBytes(dir / DataName);
}

// The set before the run: the sample, and index files of another sample as the old ones.
FileImages OldSet(const std::filesystem::path& dir) {
    TempDir other;
    SmallSample(other.path(), 5);
    EXPECT_EQ(RunWholeRebuild(other.path()).exitCode, 0);
    FileImages images = SetImages(ReadRunFiles(other.path()));
    images[DataName] = SmallSample(dir);
    return images;
}

}  // namespace

// With the default budget the failing write may be a window's or the index files' at their
// close; with a tiny one it may be an evicted index record's in the middle of the copy pass.
class WriteFailure : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Memory, WriteFailure, testing::Values("", "0", "1K"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             const std::string value = param.param;
                             return std::string(value.empty()  ? "DefaultBudget"
                                                : value == "0" ? "Unbuffered"
                                                               : "TinyBudget");
                         });

TEST_P(WriteFailure, EveryFailingWriteHaltsWithALogAndKeepsTheOldFiles) {
    MemorySetting memory(GetParam());
    TempDir clean;
    const FileImages old = OldSet(clean.path());
    ASSERT_EQ(old.size(), 5u);
    for (const auto& [name, bytes] : old) WriteFileBytes(clean.path() / name, bytes);
    const CountedRun cleanRun = RunCountingWrites(clean.path());
    ASSERT_EQ(cleanRun.outcome.exitCode, 0);
    const uint64_t writes = cleanRun.writes, intentWrite = cleanRun.intentWrite;
    const FileImages rebuilt = ReadRunFiles(clean.path());
    ASSERT_NE(rebuilt.at(DataName), old.at(DataName));
    ASSERT_GT(intentWrite, 0u);

    const std::regex stamp(
        R"(Database I/O Fatal Error generated at  \d{1,2}:\d{1,2}:\d{1,2} \d{1,2}/\d{1,2}/\d{4})");
    int runs = 0, halted = 0, logged = 0, notSwapped = 0, reportFailures = 0;
    for (const SpaceEnds& way : Ways) {
        for (uint64_t k = 1; k <= writes; ++k) {
            SCOPED_TRACE(std::string(way.name) + ", k = " + std::to_string(k));
            TempDir dir;
            for (const auto& [name, bytes] : old) WriteFileBytes(dir.path() / name, bytes);
            WriteFaultPlan plan;
            plan.failAt = k;
            plan.staysFull = way.staysFull;
            plan.bytesBeforeFull = way.halfWritten ? 100 : 0;
            ArmWriteFaults(plan);
            RunOutcome run = RunWholeRebuild(dir.path());
            FailedWrite failed;
            ASSERT_GE(WritesFailed(&failed), 1u);
            DisarmWriteFaults();
            ++runs;

            const FileImages left = ReadRunFiles(dir.path());
            if (k > intentWrite) {
                // After the swap only the report of what was dropped is written, outside the
                // engine: a failed write of it leaves the rebuild done.
                EXPECT_EQ(run.exitCode, ExitDone) << run.failure;
                EXPECT_EQ(DifferingFiles(left, rebuilt), "");
                ++reportFailures;
                continue;
            }
            EXPECT_EQ(DifferingFiles(left, old), k == intentWrite ? "" : "KVIOERR.OR")
                << "the old files changed, or a temporary file is left";
            if (k == intentWrite) {
                // The last write records the swap: nothing was renamed, the box tells so.
                EXPECT_EQ(run.exitCode, ExitSwapFailed) << run.failure << run.screen;
                EXPECT_FALSE(run.Halted());
                ++notSwapped;
                continue;
            }
            EXPECT_EQ(run.exitCode, ExitHalted) << run.failure;
            ASSERT_TRUE(run.Halted()) << run.screen;
            halted += 1;
            EXPECT_EQ(run.HaltRow(1), "System Halted Due To Fatal I\\O Error : 101");
            EXPECT_EQ(run.HaltRow(2), "Disk write error");

            std::vector<std::string> log = ReadLines(dir.path() / "KVIOERR.OR");
            if (way.staysFull) {
                // No room for the log either: it is left empty, and the halt is shown all the same.
                EXPECT_TRUE(log.empty());
                continue;
            }
            ASSERT_EQ(log.size(), 6u);
            EXPECT_TRUE(std::regex_match(log[0], stamp)) << log[0];
            EXPECT_EQ(log[1], "");
            EXPECT_EQ(log[2], "Error 101Disk write error");
            EXPECT_EQ(log[3], "");
            ASSERT_TRUE(log[4].starts_with("File: C:\\")) << log[4];
            const std::string name = log[4].substr(9);
            EXPECT_TRUE(name == "ORDERS.TMP" || name == "ORDERS.LOS" ||
                        (name.starts_with("ORDERS.T") && name.size() == 9))
                << "a write to " << name << ", which is not a new file";
            EXPECT_EQ(log[5], "Record: " + std::to_string(failed.offset / RecordLengthOf(name)));
            logged += 1;
        }
    }
    std::printf(
        "[ figures  ] %d runs (%llu writes x %zu ways): %d halted with 101, %d logged, %d failed "
        "recording the swap (these %d: the five old files intact, no temporary file left), %d "
        "failed in the report after the swap (the five new files in place)\n",
        runs, static_cast<unsigned long long>(writes), std::size(Ways), halted, logged, notSwapped,
        halted + notSwapped, reportFailures);
}
