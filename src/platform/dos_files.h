// DOS file services on the host: handles, create/open/close, positioned transfers, delete,
// rename, commit, and the host's errors given as DOS error codes.
//
// Paths are DOS paths (see dos_paths.h): resolved one component at a time, case-insensitively.
// A path longer than its capacity is refused with code 3 (path not found), never cut.
#pragma once

#include <cstdint>
#include <string>

#include "platform/short_str.h"

// DOS error codes the host errors are given as.
enum DosError : int16_t {
    DosOk = 0,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosNotEnoughMemory = 8,
    DosInvalidAccessCode = 12,
    DosInvalidDrive = 15,
    DosCannotRemoveCurrentDir = 16,
    DosNotSameDevice = 17,
    DosNoMoreFiles = 18,
    // Not DOS codes: a transfer that could not complete (engine maps these to 100 and 101).
    DosReadFault = 100,
    DosWriteFault = 101,
};

using DosHandle = int;  // a host descriptor; -1 is no handle
constexpr DosHandle NoHandle = -1;

enum class DosAccess : uint8_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

// Permission bits of every file DosCreate makes from now on (the umask still applies); 0666 at
// start. The rebuild sets its data file's, so no copy of the data is readable by more users.
extern uint32_t NewFileMode;
// Function 3Ch: create the file afresh and open it read/write. An entry already at the name is
// removed first (a read-only file or a directory is refused), never followed or truncated.
int16_t DosCreate(const char* dosPath, DosHandle& handle);
// Function 3Dh: open an existing file.
int16_t DosOpen(const char* dosPath, DosAccess access, DosHandle& handle);
// Function 3Eh.
int16_t DosClose(DosHandle handle);
// Function 45h: a second handle to the same open file.
int16_t DosDuplicate(DosHandle handle, DosHandle& duplicate);
// Commit a file's buffers and directory entry to disk (fsync).
int16_t DosCommit(DosHandle handle);
// Starts writing `count` bytes of the file from `offset` (0: to its end) to disk without
// waiting for them, so that a later commit finds less to do. Only a hint: it reports nothing,
// its failure changes nothing, and it is not a step of the fault-injecting service; the
// commit still decides what reaches the disk and reports its failure.
void DosStartWriteBack(DosHandle handle, int64_t offset, int64_t count);
// Writes the file's data to disk and waits for it, so that a later commit has only the file's
// metadata left. A hint as DosStartWriteBack is: the commit still decides and reports.
void DosWaitWriteBack(DosHandle handle);

// Positioned transfers (one host call each). `transferred` receives the bytes moved; a read at
// or past the end transfers fewer bytes and still returns 0. A write that cannot complete
// (disk full, file too large) returns DosWriteFault with the bytes actually written.
int16_t DosReadAt(DosHandle handle, int64_t offset, void* buffer, uint32_t count,
                  uint32_t& transferred);
int16_t DosWriteAt(DosHandle handle, int64_t offset, const void* buffer, uint32_t count,
                   uint32_t& transferred);
// Sequential transfers at the handle's own position (functions 3Fh and 40h), for text files.
int16_t DosRead(DosHandle handle, void* buffer, uint32_t count, uint32_t& transferred);
int16_t DosWrite(DosHandle handle, const void* buffer, uint32_t count, uint32_t& transferred);
// Function 42h from the start: moves the handle's position.
int16_t DosSeek(DosHandle handle, int64_t offset);
// The file's length in bytes, or -1 with `error` set.
int64_t DosFileSize(DosHandle handle, int16_t& error);
// Function 41h and 56h.
int16_t DosDelete(const char* dosPath);
int16_t DosRename(const char* oldDosPath, const char* newDosPath);
// Atomically replaces `newDosPath` by `oldDosPath` (host rename over an existing name), then
// syncs the directory.
int16_t DosReplace(const char* oldDosPath, const char* newDosPath);

// True when another process holds an fcntl lock on any byte of [offset, offset + length) of the
// file: the host's stand-in for a DOS region lock held by another station.
bool DosRegionLockedByOther(DosHandle handle, int64_t offset, int64_t length);

// Reads a whole file into `out` (a side file); returns a DOS code.
int16_t DosReadWholeFile(const char* dosPath, std::string& out);

// Read-only access for the check, which never writes, locks or creates a file.
// The host path a path given by the user names: a DOS path (one with a drive letter or a "\")
// through the drive map; any other text as a host path, whose last component, when no entry has
// it exactly, is the entry of its directory equal to it ignoring ASCII case (as DOS finds it).
int16_t ResolveUserFile(const char* userPath, std::string& hostPath);
// The host path of `name` beside the file `hostPath`, found the same way.
std::string HostSiblingFile(const std::string& hostPath, const std::string& name);
// Opens an existing regular file for reading only, for one pass from start to end.
int16_t OpenFileForReading(const std::string& hostPath, DosHandle& handle);

// The host error `err` (errno) given as a DOS error code.
int16_t DosErrorFromHost(int err);
