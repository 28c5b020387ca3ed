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
    static const std::vector<std::string> names = {
        "ORDERS.BLF", "ORDERS.K1", "ORDERS.K2", "ORDERS.K3", "ORDERS.K4",  "ORDERS.TMP",
        "ORDERS.T1",  "ORDERS.T2", "ORDERS.T3", "ORDERS.T4", "ORDERS.SWP", "KVIOERR.OR"};
    return names;
}
// The five files an application uses: the data file and its index files.
inline const std::vector<std::string>& SetFileNames() {
    static const std::vector<std::string> names = {"ORDERS.BLF", "ORDERS.K1", "ORDERS.K2",
                                                   "ORDERS.K3", "ORDERS.K4"};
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

// A run stopped with Esc at the pause prompt after its first record (a box that opens before
// the pass, such as the one after finishing an earlier swap, takes a key of its own).
RunOutcome RunStoppedRebuild(const std::filesystem::path& dir);

// A whole rebuild that counts its writes and its host steps (create, delete, rename, file and
// directory sync) and finds the swap: the write into the intent file, and the first step taken
// while the whole intent file is on the disk.
struct CountedRun {
    RunOutcome outcome;
    uint64_t writes = 0;
    uint64_t steps = 0;
    uint64_t intentStep = 0;
    uint64_t intentWrite = 0;  // the write that records the swap in the (empty) intent file
};
CountedRun RunCountingWrites(const std::filesystem::path& dir);

// Writes a kvgen sample of `slots` slots from `seed` as ORDERS.BLF in `dir` (with `brokenLinks`
// memo chains ending past the file's end); its bytes.
std::vector<uint8_t> WriteSample(const std::filesystem::path& dir, int32_t slots, uint32_t seed,
                                 int brokenLinks = 1);

// The bytes of every file in RunFileNames that exists in `dir`, by name.
using FileImages = std::map<std::string, std::vector<uint8_t>>;
FileImages ReadRunFiles(const std::filesystem::path& dir);
// The images of the five files of the set only.
FileImages SetImages(const FileImages& images);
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
