// DOS system services on the host: the command line, the environment, the program's own path,
// date and time, the DOS version, memory figures, the open-files limit and shared blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/short_str.h"

// The command line as the program sees it: ParamCount parameters, ParamStr(1..count) as bytes.
void SetCommandLine(int argc, const char* const* argv);
int ParamCount();
ShortStr<255> ParamStr(int index);  // 1-based; empty outside 1..ParamCount()

// An environment variable's value; `PATH` is handed over as a DOS list (";" between DOS paths).
ShortStr<255> DosGetEnv(const char* name);
// The program's own path in DOS form (the host's /proc/self/exe, links followed), e.g.
// "C:\USR\LOCAL\LIB\KVFIX\KVFIX". Empty when no drive holds it.
PathText DosProgramPath();
// Tests set the program's path (a DOS path) instead of the host's.
void SetProgramPathForTests(const char* dosPath);

struct DosDateTime {
    uint16_t year = 2000;
    uint8_t month = 1, day = 1, dayOfWeek = 6;
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
// Functions 2Ah and 2Ch, from the device's clock.
DosDateTime DosGetDateTime();

// Function 30h: major version in the low byte, minor in the high byte (DOS 5.0 gives 0x0005).
uint16_t DosVersion();

// Batch mode's host services. SIGINT and SIGTERM, once caught, only raise a flag that the
// rebuild looks at between slots; StopSignalled tells whether one came.
void CatchStopSignals();
bool StopSignalled();
void ClearStopSignal();
// Whether standard error is a terminal (a progress bar) or a file or pipe (progress lines).
bool StandardErrorIsTerminal();
// Milliseconds of the host's monotonic clock, for the rate of the progress bar; the device's
// clock may be virtual.
uint64_t HostMilliseconds();

// The largest free memory block in bytes (a platform figure, default 512 KiB).
uint32_t LargestFreeBlock();
// Tests lower or raise the figure; 0 puts the default back.
void SetLargestFreeBlockForTests(uint32_t bytes);

// Hands the memory of `bytes` at `block` (whole host pages) back to the host: the block stays
// the caller's and reads as zeros when touched again, but takes no memory until then.
void ReleaseBlockMemory(void* block, size_t bytes);

// The soft limit of open files, and setting it (false when the host refuses).
int OpenFilesLimit();
bool SetOpenFilesLimit(int limit);

// A POSIX shared-memory object of `size` bytes named `name` (e.g. "/kvgv-1234-0000"):
// attach to an existing one, or create one. Null when that fails.
uint8_t* AttachSharedBlock(const char* name, size_t size);
uint8_t* CreateSharedBlock(const char* name, size_t size);
void DetachSharedBlock(uint8_t* block, size_t size);
// Removes the name of a shared-memory object (blocks already attached stay valid).
bool RemoveSharedBlock(const char* name);

// The run time's random generator: Randomize seeds it from the clock, Random(k) gives 0..k-1
// (0 when k <= 0).
void Randomize();
int Random(int k);
