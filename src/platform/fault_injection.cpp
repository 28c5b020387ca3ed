// The fault-injecting file service: write and step counting, full-disk failures on chosen
// writes and host errors on chosen steps.
#include "platform/fault_injection.h"

#include <unistd.h>

#include <mutex>
#include <utility>

#include "platform/host_files.h"
#include "platform/platform_state.h"

namespace {

// Bounds the memory of the log only: steps beyond it are still counted and can still be made to
// fail.
constexpr size_t StepsKept = 100000;

struct FaultState {
    WriteFaultPlan plan;
    uint64_t seen = 0;
    uint64_t steps = 0;
    uint64_t failed = 0;
    FailedWrite first;
    std::vector<SeenStep> log;
};

FaultState& State() {
    static FaultState state;
    return state;
}

// Writes may come from several threads at once (key workers): one at a time is counted.
std::mutex& CountLock() {
    // WriteFaultInjected and WriteEnded run the plan's write actions with this lock held, and it
    // is not recursive, so such an action must not make a DOS write itself.
    static std::mutex lock;
    return lock;
}

// The part of a write that still fits before the space runs out, written to the host.
uint32_t WritePrefix(DosHandle handle, int64_t offset, const void* buffer, uint32_t count) {
    if (count == 0) return 0;
    ssize_t done = RetryInterrupted([&] {
        // A negative offset means the handle's own position, which write moves on by the bytes
        // written; pwrite leaves it alone.
        return offset < 0 ? Host->write(handle, buffer, count)
                          : Host->pwrite(handle, buffer, count, static_cast<off_t>(offset));
    });
    return done < 0 ? 0 : static_cast<uint32_t>(done);
}

// The file a descriptor's /proc path leads to, for the log; any other path as it is.
std::string OpenedPath(const std::string& path) {
    if (!path.starts_with("/proc/self/fd/")) return path;
    char target[4096];
    // readlink puts no terminating zero in the buffer, so the string is built from the returned
    // length.
    ssize_t length = Host->readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : path;
}

}  // namespace

const char* StepKindName(StepKind kind) {
    switch (kind) {
        case StepKind::Create:
            return "create";
        case StepKind::Remove:
            return "remove";
        case StepKind::Rename:
            return "rename";
        case StepKind::FileSync:
            return "file sync";
        case StepKind::DirectorySync:
            return "directory sync";
        case StepKind::NewFolder:
            return "new folder";
        case StepKind::Keep:
            return "keep";
    }
    return "step";
}

void ArmWriteFaults(WriteFaultPlan plan) {
    State() = FaultState{};
    State().plan = std::move(plan);
}

void DisarmWriteFaults() {
    State() = FaultState{};
}

uint64_t WritesSeen() {
    return State().seen;
}

uint64_t StepsSeen() {
    return State().steps;
}

const std::vector<SeenStep>& StepLog() {
    return State().log;
}

bool StepAllowed(StepKind kind, const std::string& hostPath) {
    FaultState& state = State();
    const uint64_t number = ++state.steps;
    // Logged before the action runs, so an action that reads StepLog finds its own step there.
    if (state.log.size() < StepsKept) state.log.push_back({kind, OpenedPath(hostPath)});
    if (state.plan.beforeStep) state.plan.beforeStep(number);
    // Numbers start at 1, so a failStep of 0 matches no step.
    if (number != state.plan.failStep) return true;
    // Set last, since the action above could have changed errno.
    errno = state.plan.stepError;
    return false;
}

void StepEnded() {
    // The action may make calls that change errno, while RunHostStep's caller still has to read
    // the host call's error.
    const int error = errno;
    FaultState& state = State();
    if (state.plan.afterStep) state.plan.afterStep(state.steps);
    errno = error;
}

uint64_t WritesFailed(FailedWrite* first) {
    if (first != nullptr) *first = State().first;
    return State().failed;
}

bool WriteFaultInjected(DosHandle handle, int64_t offset, const void* buffer, uint32_t count,
                        uint32_t& transferred) {
    std::lock_guard<std::mutex> hold(CountLock());
    FaultState& state = State();
    const uint64_t number = ++state.seen;
    if (state.plan.beforeWrite) state.plan.beforeWrite(number);
    const WriteFaultPlan& plan = state.plan;
    // With failAt 3 and staysFull, writes 3, 4 and later fail; without staysFull write 4 goes
    // through again.
    bool fails =
        plan.failAt != 0 && (number == plan.failAt || (plan.staysFull && number > plan.failAt));
    if (!fails) return false;
    if (state.failed++ == 0) state.first = FailedWrite{handle, offset, count};
    // Only write failAt can be partial: with bytesBeforeFull 100 and a count of 512 it puts 100
    // bytes in the file, and later failing writes put none.
    uint32_t prefix =
        number == plan.failAt && plan.bytesBeforeFull < count ? plan.bytesBeforeFull : 0;
    transferred = WritePrefix(handle, offset, buffer, prefix);
    return true;
}

void WriteEnded() {
    const int error = errno;
    std::lock_guard<std::mutex> hold(CountLock());
    FaultState& state = State();
    if (state.plan.afterWrite) state.plan.afterWrite(state.seen);
    errno = error;
}
