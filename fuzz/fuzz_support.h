// What the fuzz targets share: a scratch directory that is drive C: (and the current directory
// while an input runs), the fuzz build's directory of side files as drive D:, both held in memory
// (platform/memory_files.h: no input's file call reaches the host; C: starts empty for each
// input, D: as the side files were read at the start), a memory device whose give-up unwinds
// instead of ending the process, and EndProgram unwinding with ProgramEnded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "options/command_options.h"
#include "platform/memory_device.h"

// Thrown by the memory device when the program waits for input with the script used up.
struct DeviceGaveUp {
    std::string why;
};

// The platform started afresh for one input on a new device (its script empty); the first call
// also makes the scratch directory. The device lives until ClearScratch.
MemoryDevice& StartFuzzPlatform();
// The same with the command line `argv` (argv[0] is the program).
MemoryDevice& StartFuzzPlatform(int argc, const char* const* argv);
// Writes `size` bytes as the file `name` of the scratch directory.
void WriteScratchFile(const char* name, const uint8_t* data, size_t size);
// The host path of the scratch file `name`; only the platform's file services (and the check
// over them) reach it, as the scratch directory is in memory.
std::string ScratchPath(const char* name);
// The bytes of the scratch file `name` (none when it is missing).
std::vector<uint8_t> ScratchFileBytes(const char* name);
// Closes every handle still open on a scratch file (a program that ended inside the engine
// leaves its files open), ends the input's device, deletes the scratch files and goes back to
// the start directory.
void ClearScratch();
// Reports a broken property of the code under test: the fuzzer keeps the input as a finding.
[[noreturn]] void FuzzFinding(const char* what);

// The description of the targets that run or check a data file: ORDERS.BLF of 40-byte records
// with a memo field, index 1 refusing equal keys and index 2 accepting them, so that a run
// takes little time a slot.
const GeneratedTables& SmallLayout();
// Whether the scratch file `name` exists.
bool ScratchFileExists(const char* name);
// Runs the whole program on the started platform as batch mode runs a data file (the device
// unattended, duplicates settled by `rule`) on `dosPath`; its exit status, or -1 when it did not
// end (it waited for a key). Its per-file lines go nowhere; the file set is released after.
int RunBatchRebuild(const char* dosPath, const GeneratedTables& tables, DuplicatePolicy rule);
