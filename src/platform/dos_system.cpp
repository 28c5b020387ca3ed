// DOS system services on the host: command line, environment, program path, date and time,
// version, memory figure, open-files limit, shared blocks and the random generator.
#include "platform/dos_system.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/dos_paths.h"
#include "platform/platform_state.h"

namespace {
// Answers DOS-style queries from host calls and a few process-wide variables: the stored
// parameters, the free-block figure, a program path override and the generator's seed.
// SetCommandLine has to run before ConfigureDrives, which reads the first parameter through
// ParamCount and ParamStr. PATH and the program path go through HostPathToDos, so their results
// depend on the drive map in force at the time of the call.
constexpr uint32_t DefaultFreeBlock = 512 * 1024;

// Element 0 is argv[0], so a 1-based parameter number is also its index here.
std::vector<std::string> Parameters;
uint32_t FreeBlock = DefaultFreeBlock;
bool ProgramPathOverridden = false;
PathText ProgramPathOverride;
uint32_t RandomSeed = 0;

// PATH as a DOS list: each host directory that a drive holds, in DOS form; a directory that
// would not fit whole is left out rather than cut.
ShortStr<255> DosPathList(const char* hostList) {
    ShortStr<255> list;
    std::string text = hostList;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        // Advanced before the tests below, because each continue would otherwise take the same
        // entry again forever.
        start = end + 1;
        if (entry.empty()) continue;
        // HostPathToDos refuses a path that does not begin with "/", so a relative entry is first
        // joined to the working directory.
        if (entry[0] != '/') {
            char cwd[PATH_MAX];
            if (!getcwd(cwd, sizeof cwd)) continue;
            entry = std::string(cwd) + "/" + entry;
        }
        PathText dos;
        if (!HostPathToDos(entry, dos)) continue;
        int needed = dos.len + (list.Empty() ? 0 : 1);
        // Skips this entry but keeps scanning, since a shorter one may still fit: with 250
        // characters listed, a 5-character path needs 6 and is left out, while a 4-character one
        // fills the list to exactly 255.
        if (list.len + needed > 255) continue;
        if (!list.Empty()) list.Append(';');
        list.Append(dos);
    }
    return list;
}
}  // namespace

// The parameters are kept; a seed of 0 makes Random repeat the same sequence after each reset.
void ResetSystemState() {
    FreeBlock = DefaultFreeBlock;
    ProgramPathOverridden = false;
    ProgramPathOverride = "";
    RandomSeed = 0;
}

void SetCommandLine(int argc, const char* const* argv) {
    Parameters.clear();
    // A null argument is stored as an empty one, so later parameters keep their numbers.
    for (int i = 0; argv && i < argc; ++i) Parameters.emplace_back(argv[i] ? argv[i] : "");
}

int ParamCount() {
    return Parameters.empty() ? 0 : static_cast<int>(Parameters.size()) - 1;
}

ShortStr<255> ParamStr(int index) {
    if (index < 1 || index > ParamCount()) return {};
    return ShortStr<255>(Parameters[static_cast<size_t>(index)]);
}

ShortStr<255> DosGetEnv(const char* name) {
    if (!name) return {};
    const char* value = std::getenv(name);
    if (!value) return {};
    if (std::string(name) == "PATH") return DosPathList(value);
    return ShortStr<255>(value);
}

PathText DosProgramPath() {
    if (ProgramPathOverridden) return ProgramPathOverride;
    char resolved[PATH_MAX];
    PathText dos;
    if (!realpath("/proc/self/exe", resolved) || !HostPathToDos(resolved, dos)) return {};
    return dos;
}

void SetProgramPathForTests(const char* dosPath) {
    // Null returns to the host's path, whereas "" is itself an override and makes DosProgramPath
    // give an empty path.
    ProgramPathOverridden = dosPath != nullptr;
    ProgramPathOverride = dosPath ? dosPath : "";
}

DosDateTime DosGetDateTime() {
    WallClock now = CurrentDevice().Now();
    DosDateTime result;
    result.year = now.year;
    result.month = now.month;
    result.day = now.day;
    result.dayOfWeek = now.dayOfWeek;
    result.hour = now.hour;
    result.minute = now.minute;
    result.second = now.second;
    result.hundredths = now.hundredths;
    return result;
}

uint16_t DosVersion() {
    return 0x0005;
}

uint32_t LargestFreeBlock() {
    return FreeBlock;
}
void SetLargestFreeBlockForTests(uint32_t bytes) {
    FreeBlock = bytes ? bytes : DefaultFreeBlock;
}

void ReleaseBlockMemory(void* block, size_t bytes) {
    // madvise needs a page-aligned start and rounds the length up, so a partial last page would
    // lose its remaining bytes too. Zeros on the next touch hold for private anonymous memory; a
    // shared mapping would show its old contents again.
    if (block != nullptr && bytes > 0) madvise(block, bytes, MADV_DONTNEED);
}

int OpenFilesLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX) return INT_MAX;
    return static_cast<int>(limit.rlim_cur);
}

bool SetOpenFilesLimit(int limit) {
    if (limit < 0) return false;
    struct rlimit current;
    if (getrlimit(RLIMIT_NOFILE, &current) != 0) return false;
    // Only the soft limit changes, so a value above the hard limit is refused here.
    if (current.rlim_max != RLIM_INFINITY && static_cast<rlim_t>(limit) > current.rlim_max)
        return false;
    current.rlim_cur = static_cast<rlim_t>(limit);
    return setrlimit(RLIMIT_NOFILE, &current) == 0;
}

uint8_t* AttachSharedBlock(const char* name, size_t size) {
    if (!name || size == 0) return nullptr;
    int fd = shm_open(name, O_RDWR, 0);
    if (fd < 0) return nullptr;
    struct stat info;
    void* block = MAP_FAILED;
    // Touching pages beyond the object's end raises SIGBUS, so an object smaller than the caller
    // expects is not mapped.
    if (fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= size)
        block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    return block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
}

uint8_t* CreateSharedBlock(const char* name, size_t size) {
    if (!name || size == 0) return nullptr;
    // Only this user may open the block; an existing object of that name is never taken over.
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return nullptr;
    void* block = MAP_FAILED;
    // A new object has length 0 and must be grown before use; the added bytes read as zeros.
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (block == MAP_FAILED) {
        // Without this the name would remain and O_EXCL would make the next attempt fail.
        shm_unlink(name);
        return nullptr;
    }
    return static_cast<uint8_t*>(block);
}

void DetachSharedBlock(uint8_t* block, size_t size) {
    if (block && size) munmap(block, size);
}

bool RemoveSharedBlock(const char* name) {
    return name && shm_unlink(name) == 0;
}

void Randomize() {
    WallClock now = CurrentDevice().Now();
    // Hundredths of a second since midnight, mixed with the device's milliseconds: 12:34:56.78
    // gives 4529678 before the XOR.
    RandomSeed = static_cast<uint32_t>(((now.hour * 60u + now.minute) * 60u + now.second) * 100u +
                                       now.hundredths) ^
                 static_cast<uint32_t>(CurrentDevice().Milliseconds());
}

// A linear congruential generator; the high bits of the product give the range.
int Random(int k) {
    if (k <= 0) return 0;
    RandomSeed = RandomSeed * 134775813u + 1u;
    // Scales the seed from 0..2^32-1 down to 0..k-1; the product needs 64 bits. From seed 0,
    // Random(100) gives 0 (seed 1), then 3 (seed 134775814).
    return static_cast<int>((static_cast<uint64_t>(RandomSeed) * static_cast<uint64_t>(k)) >> 32);
}
