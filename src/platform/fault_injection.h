// A fault-injecting file service for tests. Every write of the DOS file services (DosWriteAt
// and DosWrite) is counted here before it reaches the host; a test arms a plan that makes a
// chosen write fail as a full disk, or runs an action at a chosen write (a crash there, say).
// With no plan armed the service only counts, and every write goes to the host as it is.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/dos_files.h"

struct WriteFaultPlan {
    // The write (1-based, counted from the arming) at which the writable space ends; 0: never.
    uint64_t failAt = 0;
    // The space stays used up: every later write fails too. Otherwise only write failAt fails.
    bool staysFull = false;
    // Bytes of the failing write that still reach the file before the space runs out.
    uint32_t bytesBeforeFull = 0;
    // Runs before each write with its number, whether or not it is to fail.
    std::function<void(uint64_t write)> beforeWrite;
    // Runs before each change of a directory entry (create, delete, rename) with its number.
    std::function<void(uint64_t step)> beforeStep;
};

// What the first failed write was given: its handle, its offset (-1 for a write at the handle's
// own position) and its byte count.
struct FailedWrite {
    DosHandle handle = NoHandle;
    int64_t offset = 0;
    uint32_t count = 0;
};

// Arms `plan` and counts writes from 0 again.
void ArmWriteFaults(WriteFaultPlan plan);
// Back to counting only (the count starts again from 0).
void DisarmWriteFaults();
// Writes seen since the last arming or disarming.
uint64_t WritesSeen();
// Directory steps seen since the last arming or disarming.
uint64_t StepsSeen();
// Writes made to fail since the last arming; the first of them in `first`.
uint64_t WritesFailed(FailedWrite* first = nullptr);

// The hook of DosWriteAt and DosWrite, called before the host write (`offset` -1 for a write
// at the handle's position): true when the write is to fail with DosWriteFault, `transferred`
// then holding the bytes that reached the file.
bool WriteFaultInjected(DosHandle handle, int64_t offset, const void* buffer, uint32_t count,
                        uint32_t& transferred);

// The hook of the services that change a directory entry, called before the host call.
void NoteDirectoryStep();
