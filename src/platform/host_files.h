// The host's file calls, as one table that every file service of the platform goes through:
// by default each entry forwards to the host call of the same name; a test or the fuzz build may
// put an in-memory file system (memory_files.h) in its place. Every entry keeps the host's
// contract: a negative result (or nullptr) with errno set on failure.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

struct HostFileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* info);
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    // faccessat(AT_FDCWD, path, mode, AT_EACCESS): the effective user's permission.
    int (*access)(const char* path, int mode);
    int (*unlink)(const char* path);
    // renameat2 with its flags (0 or RENAME_NOREPLACE) on paths relative to the working directory.
    int (*rename)(const char* from, const char* to, unsigned int flags);
    int (*link)(const char* from, const char* to);
    int (*mkdir)(const char* path, mode_t mode);
    int (*fsync)(int fd);
    // F_GETFL, F_SETFL and F_DUPFD_CLOEXEC.
    int (*fcntl)(int fd, int command, int argument);
    // F_GETLK, F_OFD_GETLK and F_OFD_SETLK.
    int (*lock)(int fd, int command, struct flock* lock);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*statvfs)(const char* path, struct statvfs* info);
    // Every entry name of a directory, "." and ".." included, in no particular order.
    int (*list)(const char* path, std::vector<std::string>& names);
    // The least entry name of the directory (in byte order) equal to `name` ignoring ASCII case,
    // or "" when there is none; -1 with errno when the directory cannot be listed.
    int (*findIgnoringCase)(const char* directory, const std::string& name, std::string& found);
    // realpath into `resolved` (PATH_MAX bytes); nullptr with errno set on failure.
    char* (*realpath)(const char* path, char* resolved);
    ssize_t (*readlink)(const char* path, char* target, size_t size);
    // Hints that change nothing a caller can see: posix_fadvise and sync_file_range.
    void (*adviseSequential)(int fd);
    void (*startWriteBack)(int fd, off_t offset, off_t count);
    void (*waitWriteBack)(int fd);
    // True when another process holds the file (of this fstat) open for writing.
    bool (*openForWritingElsewhere)(const struct stat& info);
};

// The table in use; the host's own unless another was installed.
extern const HostFileCalls* Host;
// The table that forwards every call to the host.
const HostFileCalls& HostCallsOfTheHost();
// Installs `calls` (nullptr: the host's own) for every file service from now on.
void UseHostFileCalls(const HostFileCalls* calls);

// Whether two names are equal ignoring ASCII case, as DOS compares them; both tables use it to
// find a name that does not exist exactly.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
