// What the fuzz targets share: a scratch directory that is drive C: (and the current directory
// while an input runs), the fuzz build directory (with the side files) as drive D:, a memory device
// whose give-up unwinds instead of ending the process, and EndProgram unwinding with ProgramEnded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/memory_device.h"

// Thrown by the memory device when the program waits for input with the script used up.
struct DeviceGaveUp {
    std::string why;
};

// The platform started afresh for one input on a new device (its script empty); the first call
// also makes the scratch directory. The device lives until the next call.
MemoryDevice& StartFuzzPlatform();
// Writes `size` bytes as the file `name` of the scratch directory.
void WriteScratchFile(const char* name, const uint8_t* data, size_t size);
std::string ScratchPath(const char* name);
// Closes every handle still open on a scratch file (a program that ended inside the engine
// leaves its files open), deletes the scratch files and goes back to the start directory.
void ClearScratch();
// Reports a broken property of the code under test: the fuzzer keeps the input as a finding.
[[noreturn]] void FuzzFinding(const char* what);
