// The five-file swap under every fault. A rebuild is run once for every host step it takes
// (each create, removal, rename, file sync and directory sync, and with -B the backup's folder
// and kept files) and for the write that records the swap in the intent file, three ways each:
// the host call fails with an I/O error (the write: the disk is full half way through it), the
// run is killed just before it, and the run is killed just after it. Whatever the point, the
// next run (stopped at once with Esc) leaves exactly the old five files or exactly the new
// five, sound by the check, and no other file of the run; the new five once the whole intent
// was on the disk, the old five before (a failure of the intent's own sync, or of the
// directory's after it, keeps the old ones too). A whole run after that leaves the files of a
// clean run. The same faults at every step of a run that finishes an interrupted swap leave the
// new five.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "driver/rebuild.h"
#include "platform/exit_status.h"
#include "platform/fault_injection.h"
#include "reliability_fixture.h"
#include "support/data_file_builder.h"
#include "support/index_checker.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t SampleSlots = 300;

enum class Fault { Fails, KillBefore, KillAfter };
constexpr Fault Faults[] = {Fault::Fails, Fault::KillBefore, Fault::KillAfter};
const char* FaultName(Fault fault) {
    return fault == Fault::Fails        ? "fails"
           : fault == Fault::KillBefore ? "kill before"
                                        : "kill after";
}

// One point: step k of the run, or (step 0) the write that records the swap.
struct SwapPoint {
    uint64_t step = 0;
    std::string what;  // "rename ORDERS.K2", "the intent write"
    Fault fault = Fault::Fails;
};

// The set before the run: the sample, with the index files of another sample as the old ones,
// so that each of the five can be told old from new.
FileImages OldSet() {
    TempDir other;
    WriteSample(other.path(), SampleSlots, 21, 2);
    EXPECT_EQ(RunWholeRebuild(other.path()).exitCode, 0);
    FileImages images = SetImages(ReadRunFiles(other.path()));
    TempDir own;
    images[DataName] = WriteSample(own.path(), SampleSlots, 20, 2);
    return images;
}

void WriteImages(const std::filesystem::path& dir, const FileImages& images) {
    for (const auto& [name, bytes] : images) WriteFileBytes(dir / name, bytes);
}

// The clean run: its steps as the fault service saw them, the intent's write, the step that
// first saw the whole intent on the disk and the directory sync that made it durable.
struct CleanRun {
    RunOutcome outcome;
    std::vector<SeenStep> steps;
    uint64_t intentWrite = 0, intentWhole = 0, intentRecorded = 0;
};

CleanRun RunClean(const std::filesystem::path& dir) {
    CleanRun run;
    WriteFaultPlan plan;
    plan.beforeWrite = [&](uint64_t write) {
        std::error_code error;
        if (run.intentWrite == 0 && std::filesystem::file_size(dir / "ORDERS.SWP", error) == 0 &&
            !error)
            run.intentWrite = write;
    };
    plan.beforeStep = [&](uint64_t step) {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(dir / "ORDERS.SWP", error);
        if (run.intentWhole == 0 && !error && size > 0) run.intentWhole = step;
    };
    ArmWriteFaults(plan);
    run.outcome = RunWholeRebuild(dir);
    run.steps = StepLog();
    DisarmWriteFaults();
    for (uint64_t k = run.intentWhole; k >= 1 && k <= run.steps.size(); ++k)
        if (run.steps[k - 1].kind == StepKind::DirectorySync) {
            run.intentRecorded = k;
            break;
        }
    return run;
}

std::string StepText(const SeenStep& step) {
    std::string name = step.path.substr(step.path.find_last_of('/') + 1);
    return std::string(StepKindName(step.kind)) + " " + (name.empty() ? "the directory" : name);
}

// Runs a rebuild in `dir` in a child with the fault of `point`; true when the child was killed.
bool RunFaulty(const std::filesystem::path& dir, const SwapPoint& point, uint64_t intentWrite,
               bool backup) {
    pid_t pid = fork();
    if (pid == 0) {
        WriteFaultPlan plan;
        const uint64_t write = point.step == 0 ? intentWrite : 0;
        const uint64_t step = point.step;
        auto killAt = [](uint64_t at, uint64_t now) {
            if (at != 0 && at == now) kill(getpid(), SIGKILL);
        };
        if (point.fault == Fault::Fails) {
            plan.failAt = write;
            plan.bytesBeforeFull = 10;
            plan.failStep = step;
        } else if (point.fault == Fault::KillBefore) {
            plan.beforeWrite = [=](uint64_t now) { killAt(write, now); };
            plan.beforeStep = [=](uint64_t now) { killAt(step, now); };
        } else {
            plan.afterWrite = [=](uint64_t now) { killAt(write, now); };
            plan.afterStep = [=](uint64_t now) { killAt(step, now); };
        }
        ArmWriteFaults(plan);
        KeepBackup = backup;
        RunOutcome outcome = RunWholeRebuild(dir);
        _exit(outcome.exitCode < 0 ? 99 : outcome.exitCode);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The files of the run left in `dir` but the error log (a halt writes it), which is no file of
// the set.
FileImages RunFilesBesidesTheLog(const std::filesystem::path& dir) {
    FileImages images = ReadRunFiles(dir);
    images.erase("KVIOERR.OR");
    return images;
}

// The files of the one backup folder in `dir` (none when there is no such folder or more).
FileImages BackupImages(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_directory() && entry.path().filename().string().starts_with("orders-backup-"))
            folders.push_back(entry.path());
    return folders.size() == 1 ? SetImages(ReadRunFiles(folders[0])) : FileImages{};
}

// After a faulty run in `dir`: the data file is the old or the new one; the next run, stopped
// at once, leaves the old five or the new five alone (the new five sound by the check, with -B
// the old five kept beside them); a whole run after that leaves the clean run's files. Returns
// the files after the next run.
FileImages ExpectOldOrNewFive(const std::filesystem::path& dir, const FileImages& old,
                              const FileImages& rebuilt, bool newExpected, bool backup) {
    std::vector<uint8_t> left = ReadFileBytes(dir / DataName);
    EXPECT_TRUE(left == old.at(DataName) || left == rebuilt.at(DataName))
        << "the data file is neither the old nor the new one";

    RunOutcome stopped = RunStoppedRebuild(dir);
    EXPECT_EQ(stopped.exitCode, ExitStopped) << stopped.failure << stopped.screen;
    const FileImages after = RunFilesBesidesTheLog(dir);
    EXPECT_EQ(DifferingFiles(after, newExpected ? rebuilt : old), "")
        << "the files after the next run are not the " << (newExpected ? "new" : "old")
        << " five alone";
    if (after == rebuilt) {
        EXPECT_EQ(CheckReportOf((dir / DataName).string()), "");
        if (backup) {
            EXPECT_EQ(DifferingFiles(BackupImages(dir), old), "")
                << "the new five are in place without the old five kept";
        }
    }

    RunOutcome again = RunWholeRebuild(dir);
    EXPECT_EQ(again.exitCode, 0) << again.failure << again.screen;
    EXPECT_EQ(DifferingFiles(RunFilesBesidesTheLog(dir), rebuilt), "") << "after a whole run";
    EXPECT_EQ(CheckReportOf((dir / DataName).string()), "") << "after a whole run";
    return after;
}

// Every step of `run` and its intent write, each failing, killed before and killed after.
std::vector<SwapPoint> PointsOf(const CleanRun& run) {
    std::vector<SwapPoint> points;
    for (Fault fault : Faults) {
        points.push_back({0, "the intent write", fault});
        for (uint64_t k = 1; k <= run.steps.size(); ++k)
            points.push_back({k, StepText(run.steps[k - 1]), fault});
    }
    return points;
}

std::string PointText(const SwapPoint& point) {
    return (point.step == 0 ? "" : "step " + std::to_string(point.step) + ", ") + point.what +
           ": " + FaultName(point.fault);
}

struct Tally {
    int points = 0, keptOld = 0, keptNew = 0;
};

}  // namespace

// Without and with -B (whose folder and kept files are steps of their own).
class SwapFaults : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Backup, SwapFaults, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "WithBackup" : "WithoutBackup");
                         });

TEST_P(SwapFaults, EveryFaultOfEveryStepLeavesTheOldFiveOrTheNewFive) {
    const bool backup = GetParam();
    const FileImages old = OldSet();
    ASSERT_EQ(old.size(), 5u);

    TempDir clean;
    WriteImages(clean.path(), old);
    KeepBackup = backup;
    const CleanRun cleanRun = RunClean(clean.path());
    KeepBackup = false;
    ASSERT_EQ(cleanRun.outcome.exitCode, 0) << cleanRun.outcome.failure << cleanRun.outcome.screen;
    const FileImages rebuilt = ReadRunFiles(clean.path());
    ASSERT_EQ(SetImages(rebuilt), rebuilt) << "a file other than the five is left";
    for (const std::string& name : SetFileNames())
        ASSERT_NE(rebuilt.at(name), old.at(name)) << name << ": nothing to tell old from new";
    ASSERT_GT(cleanRun.intentWrite, 0u);
    ASSERT_GT(cleanRun.intentWhole, 0u);
    ASSERT_GT(cleanRun.intentRecorded, cleanRun.intentWhole);

    // Every file made before the intent (the new five, the lost-and-found file that then holds
    // the only copy of what the new data file leaves out) is synced before the intent is made.
    for (uint64_t k = 1; k < cleanRun.intentWhole; ++k) {
        const SeenStep& made = cleanRun.steps[k - 1];
        if (made.kind != StepKind::Create || made.path.ends_with(".SWP")) continue;
        bool synced = false;
        for (uint64_t later = k + 1; later < cleanRun.intentWhole; ++later)
            synced = synced || (cleanRun.steps[later - 1].kind == StepKind::FileSync &&
                                cleanRun.steps[later - 1].path == made.path);
        EXPECT_TRUE(synced) << StepText(made) << " is not synced before the swap";
    }

    std::map<std::string, Tally> byFault, byKind;
    for (const SwapPoint& point : PointsOf(cleanRun)) {
        SCOPED_TRACE(PointText(point));
        // The new files win once the whole intent is on the disk (and, for a failure, once it
        // was made durable); before that the old ones stay.
        bool newExpected;
        if (point.step == 0)
            newExpected = point.fault == Fault::KillAfter;
        else if (point.fault == Fault::Fails)
            // A backup's hard link that fails is made a copy, and the run goes on.
            newExpected = point.step > cleanRun.intentRecorded ||
                          cleanRun.steps[point.step - 1].kind == StepKind::Keep;
        else
            newExpected = point.step >= cleanRun.intentWhole;

        TempDir dir;
        WriteImages(dir.path(), old);
        const bool killed = RunFaulty(dir.path(), point, cleanRun.intentWrite, backup);
        EXPECT_EQ(killed, point.fault != Fault::Fails);
        const FileImages after = ExpectOldOrNewFive(dir.path(), old, rebuilt, newExpected, backup);

        const std::string kind =
            point.step == 0 ? "intent write" : StepKindName(cleanRun.steps[point.step - 1].kind);
        for (Tally* tally : {&byFault[FaultName(point.fault)], &byKind[kind]}) {
            ++tally->points;
            tally->keptOld += after == old;
            tally->keptNew += after == rebuilt;
        }
    }

    Tally all;
    for (const auto& [name, tally] : byFault) {
        all.points += tally.points;
        all.keptOld += tally.keptOld;
        all.keptNew += tally.keptNew;
    }
    EXPECT_EQ(all.keptOld + all.keptNew, all.points);
    EXPECT_GT(all.keptOld, 0);
    EXPECT_GT(all.keptNew, 0);
    std::printf(
        "[ figures  ] swap faults%s: %d points (%zu steps and the intent write, each failing, "
        "killed before and killed after; intent whole before step %llu, durable at step %llu): "
        "%d left the old five files, %d the new five, %d anything else\n",
        backup ? " with -B" : "", all.points, cleanRun.steps.size(),
        static_cast<unsigned long long>(cleanRun.intentWhole),
        static_cast<unsigned long long>(cleanRun.intentRecorded), all.keptOld, all.keptNew,
        all.points - all.keptOld - all.keptNew);
    for (const auto& group : {byFault, byKind})
        for (const auto& [name, tally] : group)
            std::printf("[ figures  ]   %-15s %3d points: %3d old five, %3d new five\n",
                        name.c_str(), tally.points, tally.keptOld, tally.keptNew);
}

// A run that finds an interrupted swap (killed just after its first rename) finishes it, then
// rebuilds the new files again, which changes none of them. A fault at any step of that run,
// its renames of the earlier swap included, still leaves the new five after the next run.
TEST(SwapFaults, EveryFaultWhileFinishingAnInterruptedSwapLeavesTheNewFive) {
    const FileImages old = OldSet();
    TempDir clean;
    WriteImages(clean.path(), old);
    const CleanRun first = RunClean(clean.path());
    ASSERT_EQ(first.outcome.exitCode, 0) << first.outcome.failure;
    const FileImages rebuilt = ReadRunFiles(clean.path());
    uint64_t firstRename = 0;
    for (uint64_t k = first.steps.size(); k >= 1; --k)
        if (first.steps[k - 1].kind == StepKind::Rename) firstRename = k;
    ASSERT_GT(firstRename, first.intentWhole);

    TempDir half;
    WriteImages(half.path(), old);
    ASSERT_TRUE(RunFaulty(half.path(), {firstRename, "", Fault::KillAfter}, 0, false));
    const FileImages interrupted = ReadRunFiles(half.path());
    ASSERT_TRUE(interrupted.contains("ORDERS.SWP"));
    ASSERT_NE(interrupted, old);
    ASSERT_NE(interrupted, rebuilt);
    const CleanRun recovery = RunClean(half.path());
    ASSERT_EQ(recovery.outcome.exitCode, 0) << recovery.outcome.failure;
    ASSERT_EQ(DifferingFiles(ReadRunFiles(half.path()), rebuilt), "");

    Tally all;
    for (const SwapPoint& point : PointsOf(recovery)) {
        SCOPED_TRACE(PointText(point));
        TempDir dir;
        WriteImages(dir.path(), interrupted);
        EXPECT_EQ(RunFaulty(dir.path(), point, recovery.intentWrite, false),
                  point.fault != Fault::Fails);
        const FileImages after = ExpectOldOrNewFive(dir.path(), old, rebuilt, true, false);
        ++all.points;
        all.keptNew += after == rebuilt;
    }
    std::printf(
        "[ figures  ] faults while finishing an interrupted swap: %d points (%zu steps and the "
        "intent write, each failing, killed before and killed after): %d left the new five, %d "
        "anything else\n",
        all.points, recovery.steps.size(), all.keptNew, all.points - all.keptNew);
}
