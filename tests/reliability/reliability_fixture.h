// Whole-program runs for the reliability tests: kvfix started headless on a memory device in a
// host directory mapped as drive C: (the current directory), with the build directory as D:
// where the side files are, and the files the run leaves behind read back byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/memory_device.h"
#include "support/data_file_reader.h"

// The data file every reliability run rebuilds, and the files a run may leave beside it.
inline constexpr const char* DataName = "ORDERS.BLF";
inline const std::vector<std::string>& RunFileNames() {
    static const std::vector<std::string> names = {"ORDERS.BLF", "ORDERS.K1", "ORDERS.K2",
                                                   "ORDERS.K3",  "ORDERS.K4", "ORDERS.TMP",
                                                   "KVIOERR.OR"};
    return names;
}

struct RunOutcome {
    int exitCode = -1;    // -1: the program did not end through EndProgram
    std::string failure;  // the memory device's complaint, when the script ran out
    std::string screen;   // the screen when the program ended
    // The files under the run's directory still open when it ended, by handle (the engine's
    // halt leaves them open); they are closed after being noted.
    std::map<int, std::string> openFiles;
    bool Halted() const;  // the engine's halt screen is showing
    std::string HaltRow(int row) const;
};

// The script of one whole rebuild: Enter on the only data file, then time for the pass, then
// the key that ends the run (or answers the engine's halt screen).
void ScriptWholeRebuild(MemoryDevice& device);

// Runs kvfix in `dir` with the device's script until it ends.
RunOutcome RunKvfix(const std::filesystem::path& dir, MemoryDevice& device);
// A whole rebuild of ORDERS.BLF in `dir`.
RunOutcome RunWholeRebuild(const std::filesystem::path& dir);

// A whole rebuild that counts its writes and finds the swap: the first write that finds the TMP
// file gone again is the first index write after the rename (0 when none did).
struct CountedRun {
    RunOutcome outcome;
    uint64_t writes = 0;
    uint64_t swapAt = 0;
};
CountedRun RunCountingWrites(const std::filesystem::path& dir);

// The bytes of every file in RunFileNames that exists in `dir`, by name.
using FileImages = std::map<std::string, std::vector<uint8_t>>;
FileImages ReadRunFiles(const std::filesystem::path& dir);
// The names whose images differ (missing on one side counts), for failure messages.
std::string DifferingFiles(const FileImages& a, const FileImages& b);

// KVMEMORY, the memory of the rebuild's buffers, set for the object's lifetime ("0": none,
// every record one host transfer; "4K": so little that index records are evicted all the time;
// "": the default) and restored after it.
class MemorySetting {
  public:
    explicit MemorySetting(const char* value);
    ~MemorySetting();
    MemorySetting(const MemorySetting&) = delete;
    MemorySetting& operator=(const MemorySetting&) = delete;

  private:
    bool hadValue = false;
    std::string saved;
};

// The lines of a text file, without their CR LF.
std::vector<std::string> ReadLines(const std::filesystem::path& path);
