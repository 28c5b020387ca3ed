// Whole-program runs and the files they leave.
#include "reliability_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/file_set.h"
#include "driver/rebuild.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/fault_injection.h"
#include "platform/platform_start.h"
#include "sample_data.h"

namespace {

// Thrown by the failure handler RunKvfix installs, to unwind out of RunProgram when the script has
// no more input. The run then keeps exitCode -1, with the text in its failure field.
struct ScriptRanOut {
    std::string why;
};

// A handle whose link cannot be read gives an empty string, which matches no directory prefix in
// CloseFilesUnder.
std::string HostPathOfHandle(int handle) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle), error);
    return error ? std::string() : target.string();
}

// The engine's halt ends the program with its files still open, as the end of the process
// would close them; a test process running many programs notes and closes them itself.
std::map<int, std::string> CloseFilesUnder(const std::filesystem::path& dir) {
    // Handles are gathered first and closed after the loop, because closing them while
    // /proc/self/fd is being listed would change the directory under the iterator, which has a
    // handle there itself.
    std::map<int, std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int handle = std::stoi(entry.path().filename().string());
        std::string path = HostPathOfHandle(handle);
        // The added slash keeps a sibling out: for /tmp/a, the file /tmp/ab/x does not match.
        if (path.starts_with(dir.string() + "/")) open[handle] = path;
    }
    for (const auto& [handle, path] : open) close(handle);
    return open;
}

std::string TrimRight(std::string text) {
    // For a text of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

bool RunOutcome::Halted() const {
    return HaltRow(1).starts_with("System Halted Due To Fatal I\\O Error : ") &&
           HaltRow(3) == "Press Any Key...";
}

// Rows count from 1: row 3 reads three lines and keeps the last, without its trailing spaces.
std::string RunOutcome::HaltRow(int row) const {
    std::istringstream lines(screen);
    std::string line;
    for (int r = 1; r <= row && std::getline(lines, line); ++r) {
    }
    return TrimRight(line);
}

void ScriptWholeRebuild(MemoryDevice& device) {
    device.Enter();
    device.Wait(20000);
    device.Key(' ');
}

RunOutcome RunKvfix(const std::filesystem::path& dir, MemoryDevice& device) {
    RunOutcome outcome;
    // The working directory belongs to the whole process and stays at `dir` after the return.
    if (chdir(dir.c_str()) != 0) {
        outcome.failure = "cannot enter " + dir.string();
        return outcome;
    }
    device.SetFailureHandler([](const std::string& why) { throw ScriptRanOut{why}; });
    const char* argv[] = {"kvfix"};
    std::string drives = "C=" + dir.string() + ";D=" + KVFIX_BINARY_DIR;
    StartPlatformForTests(1, argv, drives.c_str(), device);
    SetProgramPathForTests("D:\\KVFIX");
    try {
        RunProgram(ThisBuildTables());
    } catch (const ProgramEnded& end) {
        outcome.exitCode = end.code;
    } catch (const ScriptRanOut& ran) {
        outcome.failure = ran.why;
    }
    // Reached however the program ended, so a halted or cut-short run also gets its screen noted
    // and its files closed before the next run in this process.
    outcome.screen = device.ScreenText();
    outcome.openFiles = CloseFilesUnder(dir);
    ReleaseFileSet();
    return outcome;
}

RunOutcome RunWholeRebuild(const std::filesystem::path& dir) {
    MemoryDevice device;
    ScriptWholeRebuild(device);
    return RunKvfix(dir, device);
}

RunOutcome RunStoppedRebuild(const std::filesystem::path& dir) {
    MemoryDevice device;
    device.Enter();
    device.Key('p');
    device.Esc();
    device.Esc();
    return RunKvfix(dir, device);
}

// Both hooks look at the size of ORDERS.SWP just before the action. Empty means the coming write
// is the one that fills it; non-empty means the coming step follows that write. A position of 0
// means not found yet, so only the first match is kept.
CountedRun RunCountingWrites(const std::filesystem::path& dir) {
    CountedRun run;
    WriteFaultPlan counting;
    counting.beforeStep = [&](uint64_t step) {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(dir / "ORDERS.SWP", error);
        // The error check matters: for a missing file file_size returns the largest uintmax_t,
        // which would pass as a size above 0.
        if (run.intentStep == 0 && !error && size > 0) run.intentStep = step;
    };
    counting.beforeWrite = [&](uint64_t write) {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(dir / "ORDERS.SWP", error);
        if (run.intentWrite == 0 && !error && size == 0) run.intentWrite = write;
    };
    ArmWriteFaults(counting);
    run.outcome = RunWholeRebuild(dir);
    run.writes = WritesSeen();
    run.steps = StepsSeen();
    // The hooks refer to locals of this call, so they must be disarmed before it returns.
    DisarmWriteFaults();
    return run;
}

std::vector<uint8_t> WriteSample(const std::filesystem::path& dir, int32_t slots, uint32_t seed,
                                 int brokenLinks) {
    SampleSettings settings;
    settings.slots = slots;
    settings.seed = seed;
    settings.brokenLinks = brokenLinks;
    SampleSummary summary;
    std::string error;
    // EXPECT, since ASSERT needs a function returning void; after a failure the read below still
    // runs.
    EXPECT_TRUE(WriteSampleDataFile((dir / DataName).string(), settings, summary, error)) << error;
    return ReadFileBytes(dir / DataName);
}

FileImages SetImages(const FileImages& images) {
    FileImages set;
    for (const std::string& name : SetFileNames())
        if (images.contains(name)) set[name] = images.at(name);
    return set;
}

FileImages ReadRunFiles(const std::filesystem::path& dir) {
    FileImages images;
    // A missing file gets no entry, while an empty one gets an entry with no bytes, so the two
    // stay distinct in comparisons.
    for (const std::string& name : RunFileNames())
        if (std::filesystem::exists(dir / name)) images[name] = ReadFileBytes(dir / name);
    return images;
}

std::string DifferingFiles(const FileImages& a, const FileImages& b) {
    std::string names;
    for (const std::string& name : RunFileNames()) {
        auto x = a.find(name), y = b.find(name);
        // Equal means missing on both sides, or present on both with the same bytes. The first
        // test also guards y->second, which is reached only when both exist.
        bool same = (x == a.end()) == (y == b.end()) && (x == a.end() || x->second == y->second);
        if (!same) names += (names.empty() ? "" : " ") + name;
    }
    return names;
}

MemorySetting::MemorySetting(const char* value) {
    if (const char* old = std::getenv("KVMEMORY")) {
        hadValue = true;
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        saved = old;
    }
    setenv("KVMEMORY", value, 1);
}

MemorySetting::~MemorySetting() {
    // hadValue tells a variable that was set to an empty text from one that was not set at all.
    if (hadValue)
        setenv("KVMEMORY", saved.c_str(), 1);
    else
        unsetenv("KVMEMORY");
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the CR in place and getline removes only the LF; a line ending in LF
        // alone passes unchanged.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
