// The host's own file calls behind the table of host_files.h.
#include "platform/host_files.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string_view>

namespace {

// open and fcntl take a variable argument list, so the table needs wrappers with a fixed
// signature.
int HostOpen(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int HostStat(const char* path, struct stat* info) {
    return ::stat(path, info);
}
int HostLstat(const char* path, struct stat* info) {
    return ::lstat(path, info);
}
int HostFstat(int fd, struct stat* info) {
    return ::fstat(fd, info);
}
int HostAccess(const char* path, int mode) {
    // Tests with the effective user and group, as a later open would; plain access() tests with
    // the real ones.
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}
int HostRename(const char* from, const char* to, unsigned int flags) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int HostFcntl(int fd, int command, int argument) {
    return ::fcntl(fd, command, argument);
}
// Separate from HostFcntl because the lock commands take a pointer where the others take an int.
int HostLock(int fd, int command, struct flock* lock) {
    return ::fcntl(fd, command, lock);
}
int HostStatvfs(const char* path, struct statvfs* info) {
    return ::statvfs(path, info);
}
char* HostRealpath(const char* path, char* resolved) {
    return ::realpath(path, resolved);
}

// The names come in the order of the directory and include "." and "..".
int HostList(const char* path, std::vector<std::string>& names) {
    names.clear();
    DIR* directory = opendir(path);
    if (directory == nullptr) return -1;
    while (dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
    closedir(directory);
    return 0;
}

// Returns 0 with an empty `found` when no name matches; -1 means the directory could not be read.
// Of several matches the smallest in byte order wins, whatever the directory's order: "ORDERS.DAT"
// before "Orders.dat", as 'R' is 82 and 'r' 114.
int HostFindIgnoringCase(const char* directory, const std::string& name, std::string& found) {
    found.clear();
    std::vector<std::string> names;
    if (HostList(directory, names) != 0) return -1;
    for (const std::string& candidate : names)
        if (EqualIgnoringAsciiCase(candidate, name) && (found.empty() || candidate < found))
            found = candidate;
    return 0;
}

void HostAdviseSequential(int fd) {
    // An offset and length of 0 cover the whole file. This is a hint for read-ahead, so its result
    // is not needed.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void HostStartWriteBack(int fd, off_t offset, off_t count) {
#ifdef __linux__
    // Queues the range's dirty pages for writing and returns; pages already being written
    // are not waited for.
    sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)count;
#endif
}

void HostWaitWriteBack(int fd) {
#ifdef __linux__
    // Writes every dirty page of the file and waits for them; the file's metadata is left to
    // the commit.
    sync_file_range(
        fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#else
    (void)fd;
#endif
}

// Looks through /proc for a descriptor of another process on the same file opened for writing
// (for the processes this user may see).
bool HostOpenForWritingElsewhere(const struct stat& file) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    const std::string self = std::to_string(getpid());
    bool found = false;
    while (!found) {
        struct dirent* process = readdir(processes);
        if (process == nullptr) break;
        std::string pid = process->d_name;
        // Only names made of digits are processes. This also passes over "self", which would lead
        // back to this process.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        std::string fdDir = "/proc/" + pid + "/fd/";
        DIR* handles = opendir(fdDir.c_str());
        if (handles == nullptr) continue;  // gone, or another user's
        while (struct dirent* handle = readdir(handles)) {
            if (handle->d_name[0] == '.') continue;
            struct stat info;
            // stat follows the entry to the open file itself, so a file opened under another name
            // is recognised by device and inode.
            if (::stat((fdDir + handle->d_name).c_str(), &info) != 0) continue;
            if (info.st_dev != file.st_dev || info.st_ino != file.st_ino) continue;
            std::ifstream fdinfo("/proc/" + pid + "/fdinfo/" + handle->d_name);
            std::string field;
            // Stays 0 when fdinfo can no longer be read, and so counts as opened for reading only.
            unsigned long flags = 0;
            while (fdinfo >> field) {
                if (field == "flags:") {
                    // The flags are written in octal: 0100002 masked with O_ACCMODE leaves 2,
                    // which is O_RDWR.
                    fdinfo >> std::oct >> flags;
                    break;
                }
            }
            if ((flags & O_ACCMODE) != O_RDONLY) {
                found = true;
                break;
            }
        }
        closedir(handles);
    }
    closedir(processes);
    return found;
}

// Calls whose signature fits go in directly; the rest go through the wrappers above.
const HostFileCalls HostCalls = {
    .open = HostOpen,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .fstat = HostFstat,
    .stat = HostStat,
    .lstat = HostLstat,
    .access = HostAccess,
    .unlink = ::unlink,
    .rename = HostRename,
    .link = ::link,
    .mkdir = ::mkdir,
    .fsync = ::fsync,
    .fcntl = HostFcntl,
    .lock = HostLock,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .statvfs = HostStatvfs,
    .list = HostList,
    .findIgnoringCase = HostFindIgnoringCase,
    .realpath = HostRealpath,
    .readlink = ::readlink,
    .adviseSequential = HostAdviseSequential,
    .startWriteBack = HostStartWriteBack,
    .waitWriteBack = HostWaitWriteBack,
    .openForWritingElsewhere = HostOpenForWritingElsewhere,
};

}  // namespace

const HostFileCalls* Host = &HostCalls;

const HostFileCalls& HostCallsOfTheHost() {
    return HostCalls;
}

// Only the pointer is kept, so the table must live as long as it is in use. Null brings back the
// host's own calls.
void UseHostFileCalls(const HostFileCalls* calls) {
    Host = calls != nullptr ? calls : &HostCalls;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Upper case lies 32 below lower case: 'q' (113) becomes 'Q' (81). Bytes outside a to z
        // are compared as they are, so accented letters match only exactly.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}
