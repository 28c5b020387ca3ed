// Crash consistency: kvfix is killed (SIGKILL) at many points of a rebuild of a sample file of
// thousands of slots, in the copy pass and on both sides of the swap. Whatever the point, the
// data file is byte for byte the original or the completed rebuild, and a second, uninterrupted
// run leaves the same files as a clean run.
//
// Each kill runs in a forked child, which kills itself just before its k-th file write (writes
// are counted by the fault-injecting file service), so every point is the same on every run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/byte_order.h"
#include "platform/fault_injection.h"
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/data_file_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t SampleSlots = 3000;
constexpr int SpreadPoints = 24;  // kill points spread evenly over the writes of the run
constexpr int SwapMargin = 4;     // every write this close to the swap is a kill point too

// The kill point after the last write: the child dies in the run's final key wait.
constexpr uint64_t AtLastKeyWait = 0;

struct Child {
    bool killed = false;
    int exitCode = -1;
};

// Runs a whole rebuild in `dir` in a child that kills itself before its write `k` (or in its
// final key wait for AtLastKeyWait).
Child RunKilledAt(const std::filesystem::path& dir, uint64_t k) {
    pid_t pid = fork();
    if (pid == 0) {
        WriteFaultPlan plan;
        plan.beforeWrite = [k](uint64_t write) {
            if (write == k) kill(getpid(), SIGKILL);
        };
        ArmWriteFaults(plan);
        MemoryDevice device;
        device.Enter();
        device.Wait(20000);
        if (k == AtLastKeyWait) device.Call([] { kill(getpid(), SIGKILL); });
        device.Key(' ');
        RunOutcome outcome = RunKvfix(dir, device);
        _exit(outcome.exitCode < 0 ? 99 : outcome.exitCode);
    }
    Child child;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return child;
    child.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) child.exitCode = WEXITSTATUS(status);
    return child;
}

std::vector<uint8_t> SampleFile(const std::filesystem::path& dir) {
    SampleSettings settings;
    settings.slots = SampleSlots;
    settings.seed = 7;
    settings.brokenLinks = 3;
    SampleSummary summary;
    std::string error;
    EXPECT_TRUE(WriteSampleDataFile((dir / DataName).string(), settings, summary, error)) << error;
    // As an application leaves a file it appended to and never closed: the status record
    // still counts the slots of its last close.
    std::vector<uint8_t> bytes = ReadFileBytes(dir / DataName);
    PutI32(bytes.data() + 12, SampleSlots - 40);
    WriteFileBytes(dir / DataName, bytes);
    return bytes;
}

}  // namespace

// Without buffers every record is a write of its own; with a tiny budget the windows gather the
// data records and index records are evicted, so writes come from all of them.
class CrashConsistency : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Memory, CrashConsistency, testing::Values("0", "4K"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param[0] == '0' ? "Unbuffered"
                                                                      : "TinyBudget");
                         });

TEST_P(CrashConsistency, AKillAtAnyPointLeavesTheOldFileOrTheWholeRebuild) {
    MemorySetting memory(GetParam());
    TempDir clean;
    const std::vector<uint8_t> original = SampleFile(clean.path());

    // The clean run, counting its writes and finding the swap.
    const CountedRun cleanRun = RunCountingWrites(clean.path());
    const uint64_t writes = cleanRun.writes, swapAt = cleanRun.swapAt;
    ASSERT_EQ(cleanRun.outcome.exitCode, 0) << cleanRun.outcome.failure << cleanRun.outcome.screen;
    const FileImages rebuilt = ReadRunFiles(clean.path());
    ASSERT_TRUE(rebuilt.contains(DataName));
    ASSERT_NE(rebuilt.at(DataName), original) << "the sample holds nothing to rebuild";
    ASSERT_FALSE(rebuilt.contains("ORDERS.TMP"));
    ASSERT_GT(swapAt, 10u) << "the swap was not seen among " << writes << " writes";

    std::set<uint64_t> points = {1, writes, AtLastKeyWait};
    for (int i = 1; i < SpreadPoints; ++i)
        points.insert(writes * static_cast<uint64_t>(i) / SpreadPoints);
    for (uint64_t k = swapAt - SwapMargin; k <= std::min(writes, swapAt + SwapMargin); ++k)
        points.insert(k);

    int keptOld = 0, keptNew = 0;
    for (uint64_t k : points) {
        TempDir dir;
        WriteFileBytes(dir.path() / DataName, original);
        Child child = RunKilledAt(dir.path(), k);
        ASSERT_TRUE(child.killed) << "write " << k << ": the child was not killed (exit "
                                  << child.exitCode << ")";

        std::vector<uint8_t> left = ReadFileBytes(dir.path() / DataName);
        bool isOld = left == original, isNew = left == rebuilt.at(DataName);
        EXPECT_TRUE(isOld || isNew) << "killed at write " << k << " of " << writes << " (swap at "
                                    << swapAt << "): the data file is neither";
        keptOld += isOld;
        keptNew += isNew;
        // Before the swap the old file must still be there, after it the new one.
        if (k != AtLastKeyWait) {
            EXPECT_EQ(isOld, k < swapAt) << "write " << k;
        }

        RunOutcome again = RunWholeRebuild(dir.path());
        EXPECT_EQ(again.exitCode, 0) << "write " << k << ": " << again.failure;
        FileImages after = ReadRunFiles(dir.path());
        EXPECT_EQ(DifferingFiles(after, rebuilt), "") << "second run after a kill at write " << k;
    }
    // Both sides of the swap were hit.
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(keptNew, 0);
    RecordProperty("kill_points", static_cast<int>(points.size()));
    std::printf(
        "[ figures  ] %zu kill points over %llu writes (swap before write %llu): "
        "%d left the old file, %d the rebuild\n",
        points.size(), static_cast<unsigned long long>(writes),
        static_cast<unsigned long long>(swapAt), keptOld, keptNew);
}
