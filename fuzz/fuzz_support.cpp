// The fuzz targets' shared start-up and scratch directory.
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "check/check.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/fault_injection.h"
#include "platform/platform_start.h"

namespace {

std::string scratch;
bool scratchInMemory = false;
std::string startDirectory;
std::unique_ptr<MemoryDevice> device;

void RemoveScratch() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

void MakeScratch() {
    if (!scratch.empty()) return;
    // On the memory file system when there is one: an input's files never wait on a disk.
    char memory[] = "/dev/shm/kvfix-fuzz-XXXXXX";
    char disk[] = "/tmp/kvfix-fuzz-XXXXXX";
    const char* made = mkdtemp(memory);
    scratchInMemory = made != nullptr;
    if (made == nullptr) made = mkdtemp(disk);
    if (made == nullptr) FuzzFinding("cannot make the scratch directory");
    scratch = made;
    std::atexit(RemoveScratch);
    startDirectory = std::filesystem::current_path().string();
    // The side files are found on drive D: without a search of every directory of PATH (the
    // program looks along KVPATH, then PATH, then its own directory; an empty list's entry is
    // the current drive's root, another directory search), and the check reads its index files
    // without a thread each: both cost more than the rest of a small input's run.
    unsetenv("PATH");
    setenv("KVPATH", "D:\\", 1);
    CheckIndexesOnThreads = false;
    SetTerminator([](int code) { throw ProgramEnded{code}; });
}

}  // namespace

MemoryDevice& StartFuzzPlatform() {
    const char* argv[] = {"kvfix"};
    return StartFuzzPlatform(1, argv);
}

MemoryDevice& StartFuzzPlatform(int argc, const char* const* argv) {
    MakeScratch();
    // The scratch directory is the current directory while an input runs (so that it is the
    // current drive, C:, and the fatal log lands there), and only then: the fuzzer's own
    // relative paths keep their meaning between inputs.
    if (chdir(scratch.c_str()) != 0) FuzzFinding("cannot enter the scratch directory");
    // The file service's step log starts empty for each input: kept across inputs it would
    // grow by every input's steps (up to 100,000 of them), so no input would end with as many
    // frees as allocations and libFuzzer's leak check would run each input twice.
    DisarmWriteFaults();
    device = std::make_unique<MemoryDevice>();
    device->SetFailureHandler([](const std::string& why) { throw DeviceGaveUp{why}; });
    std::string drives = "C=" + scratch + ";D=" + KVFIX_FUZZ_SIDE_DIR;
    StartPlatformForTests(argc, argv, drives.c_str(), *device);
    SetProgramPathForTests("D:\\KVFIX");
    return *device;
}

std::string ScratchPath(const char* name) {
    return scratch + "/" + name;
}

void WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(ScratchPath(name).c_str(), "wb");
    if (out == nullptr) FuzzFinding("cannot write a scratch file");
    if (size > 0 && std::fwrite(data, 1, size, out) != size) FuzzFinding("short scratch write");
    std::fclose(out);
}

void ClearScratch() {
    // A handle is on a scratch file when it is on the scratch directory's file system, if that is
    // the memory file system (where the fuzzer keeps no file): fstat, which walks no path, tells.
    // Otherwise the path the handle leads to tells.
    struct stat directory, open;
    std::vector<int> handles;
    std::error_code error;
    if (stat(scratch.c_str(), &directory) == 0) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            int handle = std::atoi(entry.path().filename().c_str());
            if (handle <= 2 || fstat(handle, &open) != 0 || open.st_dev != directory.st_dev)
                continue;
            if (scratchInMemory || std::filesystem::read_symlink(entry.path(), error)
                                       .string()
                                       .starts_with(scratch + "/"))
                handles.push_back(handle);
        }
    }
    for (int handle : handles) close(handle);
    // The input's device and the file service's step log go with it (both grow with the
    // input), so that an input's allocations are matched by its own frees rather than by those
    // of the input before.
    SetDevice(nullptr);
    device.reset();
    DisarmWriteFaults();
    for (const auto& entry : std::filesystem::directory_iterator(scratch, error))
        std::filesystem::remove_all(entry.path(), error);
    if (chdir(startDirectory.c_str()) != 0) FuzzFinding("cannot return to the start directory");
}

void FuzzFinding(const char* what) {
    std::fprintf(stderr, "kvfix fuzz finding: %s\n", what);
    if (!startDirectory.empty() && chdir(startDirectory.c_str()) != 0) std::perror("chdir");
    std::abort();
}

const GeneratedTables& SmallLayout() {
    static const GeneratedTables tables = [] {
        GeneratedTables parsed;
        std::string error;
        if (!ParseLayout("file ORDERS\n"
                         "record-length 40\n"
                         "field CODE C \"U9X\" 4 11\n"
                         "field NOTE M \"30*2\" 15 4\n"
                         "field CITY C \"20X\" 19 21\n"
                         "index 10 no CODE:10\n"
                         "index 14 yes CITY:8 CODE:6\n",
                         "SMALL.LAY", parsed, error))
            FuzzFinding("the small layout is refused");
        return parsed;
    }();
    return tables;
}

bool ScratchFileExists(const char* name) {
    std::error_code error;
    return std::filesystem::exists(ScratchPath(name), error);
}

int RunBatchRebuild(const char* dosPath, const GeneratedTables& tables, DuplicatePolicy rule) {
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    Unattended = true;
    SettleDuplicatesByRule = true;
    DuplicateRule = rule;
    StopForDuplicate = false;
    DuplicateStopReason.clear();
    FileAccounts.clear();
    BatchDataFile = dosPath;
    FileAccount account;
    account.hostPath = HostPathOf(BatchDataFile);
    FileAccounts.push_back(account);
    int code = -1;
    try {
        RunProgram(tables);
    } catch (const ProgramEnded& end) {
        code = end.code;
    } catch (const DeviceGaveUp&) {
    }
    BatchDataFile = "";
    Unattended = false;
    SettleDuplicatesByRule = false;
    ReleaseFileSet();
    return code;
}
