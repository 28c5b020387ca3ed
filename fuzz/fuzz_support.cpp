// The fuzz targets' shared start-up and scratch directory.
#include "fuzz_support.h"

#include <fcntl.h>
#include <limits.h>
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
#include "platform/host_files.h"
#include "platform/memory_files.h"
#include "platform/platform_start.h"

namespace {

std::string scratch;
std::string startDirectory;
std::unique_ptr<MemoryDevice> device;

void RemoveScratch() {
    StopMemoryFiles();
    if (!scratch.empty()) rmdir(scratch.c_str());
}

void MakeScratch() {
    if (!scratch.empty()) return;
    // An empty host directory, so that the host can be in it and name it; what it holds lives
    // in memory (memory_files.h): an input's file calls never reach the host.
    char made[] = "/tmp/kvfix-fuzz-XXXXXX";
    char resolved[PATH_MAX];
    if (mkdtemp(made) == nullptr || realpath(made, resolved) == nullptr)
        FuzzFinding("cannot make the scratch directory");
    scratch = resolved;
    UseMemoryFiles(scratch);
    // The side files on D: are read from the host once and from memory for every input after:
    // they are build outputs that no input changes.
    if (realpath(KVFIX_FUZZ_SIDE_DIR, resolved) == nullptr || !CopyIntoMemory(resolved))
        FuzzFinding("cannot read the side files");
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
    const int out = Host->open(ScratchPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) FuzzFinding("cannot write a scratch file");
    if (size > 0 && Host->write(out, data, size) != static_cast<ssize_t>(size))
        FuzzFinding("short scratch write");
    Host->close(out);
}

std::vector<uint8_t> ScratchFileBytes(const char* name) {
    std::vector<uint8_t> bytes;
    const int in = Host->open(ScratchPath(name).c_str(), O_RDONLY, 0);
    if (in < 0) return bytes;
    struct stat info;
    if (Host->fstat(in, &info) == 0 && info.st_size > 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        const ssize_t got = Host->read(in, bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    Host->close(in);
    return bytes;
}

void ClearScratch() {
    // The input's device and the file service's step log go with it (both grow with the
    // input), so that an input's allocations are matched by its own frees rather than by those
    // of the input before.
    SetDevice(nullptr);
    device.reset();
    DisarmWriteFaults();
    // Every handle still open on a scratch file (a program that ended inside the engine leaves
    // its files open) is closed with the files themselves.
    ClearMemoryFiles();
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
    struct stat info;
    return Host->lstat(ScratchPath(name).c_str(), &info) == 0;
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
