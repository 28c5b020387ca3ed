// Failing writes: a small rebuild is run once for every write it makes, with the writable space
// ending at that write. Every run ends in the engine's halt with "Disk write error", the fatal
// log names the file and record of the write that failed, and the data file is the original
// (or, when the failure comes after the swap, the whole rebuild).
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

// The record length of the engine file at `hostPath`: 255 for the data and TMP files, the page
// size for an index file.
int32_t RecordLengthOf(const std::string& hostPath) {
    const int keyLengths[] = {20, 12, 5, 11};
    std::string extension = hostPath.substr(hostPath.size() - 3);
    if (extension[0] == '.' && extension[1] == 'K' && extension[2] >= '1' && extension[2] <= '4')
        return PageSize(keyLengths[extension[2] - '1']);
    return 255;
}

std::vector<uint8_t> SmallSample(const std::filesystem::path& dir) {
    SampleSettings settings;
    settings.slots = 40;
    settings.seed = 3;
    SampleSummary summary;
    std::string error;
    EXPECT_TRUE(WriteSampleDataFile((dir / DataName).string(), settings, summary, error)) << error;
    return ReadFileBytes(dir / DataName);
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

TEST_P(WriteFailure, EveryFailingWriteHaltsWithALogAndKeepsTheDataFile) {
    MemorySetting memory(GetParam());
    TempDir clean;
    const std::vector<uint8_t> original = SmallSample(clean.path());
    const CountedRun cleanRun = RunCountingWrites(clean.path());
    ASSERT_EQ(cleanRun.outcome.exitCode, 0);
    const uint64_t writes = cleanRun.writes, swapAt = cleanRun.swapAt;
    const std::vector<uint8_t> rebuilt = ReadFileBytes(clean.path() / DataName);
    ASSERT_GT(swapAt, 0u);

    const std::regex stamp(
        R"(Database I/O Fatal Error generated at  \d{1,2}:\d{1,2}:\d{1,2} \d{1,2}/\d{1,2}/\d{4})");
    int runs = 0, halted = 0, logged = 0, reportFailures = 0;
    for (const SpaceEnds& way : Ways) {
        for (uint64_t k = 1; k <= writes; ++k) {
            SCOPED_TRACE(std::string(way.name) + ", k = " + std::to_string(k));
            TempDir dir;
            WriteFileBytes(dir.path() / DataName, original);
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

            // The report of what the rebuild dropped is written after the swap, outside the
            // engine: a failed write of it leaves the rebuild done (the per-file line says so).
            std::filesystem::path report = dir.path() / DataName;
            report.replace_extension(".RPT");
            if (k >= swapAt && !run.Halted() && std::filesystem::exists(report)) {
                EXPECT_EQ(run.exitCode, ExitDone) << run.failure;
                EXPECT_TRUE(ReadFileBytes(dir.path() / DataName) == rebuilt);
                ++reportFailures;
                continue;
            }
            EXPECT_EQ(run.exitCode, ExitHalted) << run.failure;
            ASSERT_TRUE(run.Halted()) << run.screen;
            halted += 1;
            EXPECT_EQ(run.HaltRow(1), "System Halted Due To Fatal I\\O Error : 101");
            EXPECT_EQ(run.HaltRow(2), "Disk write error");
            std::vector<uint8_t> left = ReadFileBytes(dir.path() / DataName);
            EXPECT_TRUE(k < swapAt ? left == original : left == rebuilt)
                << "the data file changed (swap before write " << swapAt << ")";

            std::vector<std::string> log = ReadLines(dir.path() / "KVIOERR.OR");
            if (way.staysFull) {
                // No room for the log either: it is left empty, and the halt is shown all the same.
                EXPECT_TRUE(log.empty());
                continue;
            }
            ASSERT_TRUE(run.openFiles.contains(failed.handle));
            const std::string& host = run.openFiles.at(failed.handle);
            std::string name = host.substr(host.rfind('/') + 1);
            ASSERT_EQ(log.size(), 6u);
            EXPECT_TRUE(std::regex_match(log[0], stamp)) << log[0];
            EXPECT_EQ(log[1], "");
            EXPECT_EQ(log[2], "Error 101Disk write error");
            EXPECT_EQ(log[3], "");
            EXPECT_EQ(log[4], "File: C:\\" + name);
            EXPECT_EQ(log[5], "Record: " + std::to_string(failed.offset / RecordLengthOf(host)));
            logged += 1;
        }
    }
    std::printf(
        "[ figures  ] %d runs (%llu writes x %zu ways): %d halted with 101, %d logged, %d in the "
        "report\n",
        runs, static_cast<unsigned long long>(writes), std::size(Ways), halted, logged,
        reportFailures);
}
