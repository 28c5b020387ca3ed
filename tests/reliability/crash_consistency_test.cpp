// Crash consistency: kvfix is killed (SIGKILL) at many points of a rebuild of a sample file of
// thousands of slots: in the copy pass, at the last writes, and before every host step (each
// create, delete, rename, file and directory sync, so at every step of the swap). Whatever the
// point, the data file is byte for byte the original or the completed rebuild; a next run that is
// stopped at once leaves either the five old files or the five new ones, with no other file; and a
// whole run after that leaves the same files as a clean run.
//
// Each kill runs in a forked child, which kills itself just before its k-th file write or
// directory step (counted by the fault-injecting file service), so every point is the same on
// every run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/byte_order.h"
#include "platform/exit_status.h"
#include "platform/fault_injection.h"
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/data_file_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t SampleSlots = 3000;
constexpr int SpreadPoints = 24;  // kill points spread evenly over the writes of the run
constexpr int EndMargin = 4;      // every write this close to the end is a kill point too

struct Child {
    bool killed = false;
    int exitCode = -1;
};

// Where a child kills itself: before write k, before directory step k, or in its final key wait.
struct KillPoint {
    enum Kind { Write, Step, LastKeyWait } kind;
    uint64_t k;
    bool operator<(const KillPoint& other) const {
        return kind != other.kind ? kind < other.kind : k < other.k;
    }
    std::string Text() const {
        return kind == Write  ? "write " + std::to_string(k)
               : kind == Step ? "step " + std::to_string(k)
                              : std::string("the last key wait");
    }
};

// Runs a whole rebuild in `dir` in a child that kills itself at `point`.
Child RunKilledAt(const std::filesystem::path& dir, KillPoint point) {
    pid_t pid = fork();
    if (pid == 0) {
        WriteFaultPlan plan;
        plan.beforeWrite = [point](uint64_t write) {
            if (point.kind == KillPoint::Write && write == point.k) kill(getpid(), SIGKILL);
        };
        plan.beforeStep = [point](uint64_t step) {
            if (point.kind == KillPoint::Step && step == point.k) kill(getpid(), SIGKILL);
        };
        ArmWriteFaults(plan);
        MemoryDevice device;
        device.Enter();
        device.Wait(20000);
        if (point.kind == KillPoint::LastKeyWait) device.Call([] { kill(getpid(), SIGKILL); });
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

std::vector<uint8_t> SampleFile(const std::filesystem::path& dir, uint32_t seed = 7) {
    SampleSettings settings;
    settings.slots = SampleSlots;
    settings.seed = seed;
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

// Old index files that belong to the set before the run: those of another sample, so that
// every one of them differs from what the rebuild writes.
FileImages OldIndexFiles() {
    TempDir other;
    SampleFile(other.path(), 11);
    EXPECT_EQ(RunWholeRebuild(other.path()).exitCode, 0);
    FileImages images = SetImages(ReadRunFiles(other.path()));
    images.erase(DataName);
    return images;
}

void WriteImages(const std::filesystem::path& dir, const FileImages& images) {
    for (const auto& [name, bytes] : images) WriteFileBytes(dir / name, bytes);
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

TEST_P(CrashConsistency, AKillAtAnyPointLeavesTheOldFilesOrTheWholeRebuild) {
    MemorySetting memory(GetParam());
    TempDir clean;
    const std::vector<uint8_t> original = SampleFile(clean.path());
    FileImages old = OldIndexFiles();
    ASSERT_EQ(old.size(), 4u);
    WriteImages(clean.path(), old);
    old[DataName] = original;

    // The clean run, counting its writes and steps and finding the swap.
    const CountedRun cleanRun = RunCountingWrites(clean.path());
    const uint64_t writes = cleanRun.writes, steps = cleanRun.steps;
    ASSERT_EQ(cleanRun.outcome.exitCode, 0) << cleanRun.outcome.failure << cleanRun.outcome.screen;
    const FileImages rebuilt = ReadRunFiles(clean.path());
    ASSERT_EQ(SetImages(rebuilt), rebuilt) << "a file other than the five is left";
    ASSERT_EQ(rebuilt.size(), 5u);
    for (const std::string& name : SetFileNames())
        ASSERT_NE(rebuilt.at(name), old.at(name)) << name << ": nothing to tell old from new";
    ASSERT_GT(cleanRun.intentStep, 5u)
        << "the intent file was not seen among " << steps << " steps";

    std::set<KillPoint> points = {{KillPoint::Write, 1}, {KillPoint::LastKeyWait, 0}};
    for (int i = 1; i <= SpreadPoints; ++i)
        points.insert({KillPoint::Write, writes * static_cast<uint64_t>(i) / SpreadPoints});
    for (uint64_t k = writes - EndMargin; k <= writes; ++k) points.insert({KillPoint::Write, k});
    for (uint64_t k = cleanRun.intentWrite - 1; k <= cleanRun.intentWrite + 1; ++k)
        points.insert({KillPoint::Write, k});
    for (uint64_t k = 1; k <= steps; ++k) points.insert({KillPoint::Step, k});

    int keptOld = 0, keptNew = 0, intentsLeft = 0;
    for (const KillPoint& point : points) {
        SCOPED_TRACE("killed at " + point.Text() + " (" + std::to_string(writes) + " writes, " +
                     std::to_string(steps) + " steps, the intent whole before step " +
                     std::to_string(cleanRun.intentStep) + ")");
        TempDir dir;
        WriteImages(dir.path(), old);
        Child child = RunKilledAt(dir.path(), point);
        ASSERT_TRUE(child.killed) << "the child was not killed (exit " << child.exitCode << ")";

        std::vector<uint8_t> left = ReadFileBytes(dir.path() / DataName);
        bool isOld = left == original, isNew = left == rebuilt.at(DataName);
        EXPECT_TRUE(isOld || isNew) << "the data file is neither";
        // Once the whole intent is on the disk the new files win; before it, the old ones.
        const bool newExpected =
            point.kind == KillPoint::LastKeyWait ||
            (point.kind == KillPoint::Step && point.k >= cleanRun.intentStep) ||
            (point.kind == KillPoint::Write && point.k > cleanRun.intentWrite);
        intentsLeft += std::filesystem::exists(dir.path() / "ORDERS.SWP");

        RunOutcome stopped = RunStoppedRebuild(dir.path());
        EXPECT_EQ(stopped.exitCode, ExitStopped) << stopped.failure << stopped.screen;
        FileImages after = ReadRunFiles(dir.path());
        EXPECT_EQ(DifferingFiles(after, newExpected ? rebuilt : old), "")
            << "the set after the next run is not the " << (newExpected ? "new" : "old") << " one";
        keptOld += after == old;
        keptNew += after == rebuilt;

        RunOutcome again = RunWholeRebuild(dir.path());
        EXPECT_EQ(again.exitCode, 0) << again.failure;
        EXPECT_EQ(DifferingFiles(ReadRunFiles(dir.path()), rebuilt), "") << "after a whole run";
    }
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(keptNew, 0);
    EXPECT_GT(intentsLeft, 0);
    RecordProperty("kill_points", static_cast<int>(points.size()));
    std::printf(
        "[ figures  ] %zu kill points over %llu writes and %llu host steps (intent whole "
        "before step %llu): %d left the old five files, %d the new five, %d left an intent file "
        "(whole or cut short) to the next run\n",
        points.size(), static_cast<unsigned long long>(writes),
        static_cast<unsigned long long>(steps),
        static_cast<unsigned long long>(cleanRun.intentStep), keptOld, keptNew, intentsLeft);
}
