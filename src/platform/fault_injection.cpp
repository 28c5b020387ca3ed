// The fault-injecting file service: write counting, and full-disk failures on chosen writes.
#include "platform/fault_injection.h"

#include <unistd.h>

#include <utility>

#include "platform/platform_state.h"

namespace {

struct FaultState {
    WriteFaultPlan plan;
    uint64_t seen = 0;
    uint64_t steps = 0;
    uint64_t failed = 0;
    FailedWrite first;
};

FaultState& State() {
    static FaultState state;
    return state;
}

// The part of a write that still fits before the space runs out, written to the host.
uint32_t WritePrefix(DosHandle handle, int64_t offset, const void* buffer, uint32_t count) {
    if (count == 0) return 0;
    ssize_t done = RetryInterrupted([&] {
        return offset < 0 ? write(handle, buffer, count)
                          : pwrite(handle, buffer, count, static_cast<off_t>(offset));
    });
    return done < 0 ? 0 : static_cast<uint32_t>(done);
}

}  // namespace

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

void NoteDirectoryStep() {
    FaultState& state = State();
    const uint64_t number = ++state.steps;
    if (state.plan.beforeStep) state.plan.beforeStep(number);
}

uint64_t WritesFailed(FailedWrite* first) {
    if (first != nullptr) *first = State().first;
    return State().failed;
}

bool WriteFaultInjected(DosHandle handle, int64_t offset, const void* buffer, uint32_t count,
                        uint32_t& transferred) {
    FaultState& state = State();
    const uint64_t number = ++state.seen;
    if (state.plan.beforeWrite) state.plan.beforeWrite(number);
    const WriteFaultPlan& plan = state.plan;
    bool fails =
        plan.failAt != 0 && (number == plan.failAt || (plan.staysFull && number > plan.failAt));
    if (!fails) return false;
    if (state.failed++ == 0) state.first = FailedWrite{handle, offset, count};
    uint32_t prefix =
        number == plan.failAt && plan.bytesBeforeFull < count ? plan.bytesBeforeFull : 0;
    transferred = WritePrefix(handle, offset, buffer, prefix);
    return true;
}
