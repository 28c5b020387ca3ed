// A fault-injecting file service for tests. Every write of the DOS file services (DosWriteAt
// and DosWrite) and every host step that changes a directory or syncs a file (create, removal,
// rename, file and directory sync, backup folder and kept file) is counted here before it
// reaches the host; a test arms a plan that makes a chosen write fail as a full disk or a
// chosen step's host call fail with an error, or runs an action before or after a chosen write
// or step (a crash there, say). With no plan armed the service only counts, and every call goes
// to the host as it is.
#pragma once

#include <errno.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_files.h"

// What a host step does.
enum class StepKind : uint8_t { Create, Remove, Rename, FileSync, DirectorySync, NewFolder, Keep };
// "create", "remove", "rename", "file sync", "directory sync", "new folder", "keep".
const char* StepKindName(StepKind kind);

struct WriteFaultPlan {
    // The write (1-based, counted from the arming) at which the writable space ends; 0: never.
    uint64_t failAt = 0;
    // The space stays used up: every later write fails too. Otherwise only write failAt fails.
    bool staysFull = false;
    // Bytes of the failing write that still reach the file before the space runs out.
    uint32_t bytesBeforeFull = 0;
    // The step (1-based) whose host call is not made and fails with `stepError`; 0: none.
    uint64_t failStep = 0;
    int stepError = EIO;
    // Run before and after each write with its number, whether or not it is to fail.
    std::function<void(uint64_t write)> beforeWrite, afterWrite;
    // Run before and after each step's host call with its number, whether or not it fails.
    std::function<void(uint64_t step)> beforeStep, afterStep;
};

// What the first failed write was given: its handle, its offset (-1 for a write at the handle's
// own position) and its byte count.
struct FailedWrite {
    DosHandle handle = NoHandle;
    int64_t offset = 0;
    uint32_t count = 0;
};

// One step as it was seen: its kind and the host path it named (a descriptor's for a file sync).
struct SeenStep {
    StepKind kind = StepKind::Create;
    std::string path;
};

// Arms `plan` and counts writes and steps from 0 again.
void ArmWriteFaults(WriteFaultPlan plan);
// Back to counting only (the counts start again from 0).
void DisarmWriteFaults();
// Writes seen since the last arming or disarming.
uint64_t WritesSeen();
// Steps seen since the last arming or disarming.
uint64_t StepsSeen();
// The steps seen since the last arming, in their order (step k is element k - 1); the first
// 100,000 of them are kept.
const std::vector<SeenStep>& StepLog();
// Writes made to fail since the last arming; the first of them in `first`.
uint64_t WritesFailed(FailedWrite* first = nullptr);

// The hook of DosWriteAt and DosWrite, called before the host write (`offset` -1 for a write
// at the handle's position): true when the write is to fail with DosWriteFault, `transferred`
// then holding the bytes that reached the file. WriteEnded follows the write either way.
bool WriteFaultInjected(DosHandle handle, int64_t offset, const void* buffer, uint32_t count,
                        uint32_t& transferred);
void WriteEnded();

// The hooks of a step, around its host call: StepAllowed is false when the call is to fail
// (errno then holds the plan's error); StepEnded runs after it, keeping errno.
bool StepAllowed(StepKind kind, const std::string& hostPath);
void StepEnded();

// Makes one host call of a step through the service: `call` returns a negative value with errno
// set on failure, as the host calls do.
template <typename HostCall>
auto RunHostStep(StepKind kind, const std::string& hostPath, HostCall call) -> decltype(call()) {
    decltype(call()) result = -1;
    if (StepAllowed(kind, hostPath)) result = call();
    StepEnded();
    return result;
}
