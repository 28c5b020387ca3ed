// Ownership, whole-file locks, use by other processes, directory checks, links and backup
// folders on the host.
#include "platform/file_guard.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/dos_paths.h"
#include "platform/fault_injection.h"
#include "platform/platform_state.h"

namespace {

std::string HostPath(const char* dosPath) {
    std::string host;
    return ResolveDosPath(dosPath, host) == DosOk ? host : std::string();
}

// The directory as a host path with its "/" (a DOS directory may end in "\" or not).
std::string HostDirectory(const char* dosDirectory) {
    std::string host = HostPath(dosDirectory);
    if (!host.empty() && host.back() != '/') host += '/';
    return host;
}

FileOwnership OwnershipOf(const struct stat& info) {
    FileOwnership ownership;
    ownership.known = true;
    ownership.owner = info.st_uid;
    ownership.group = info.st_gid;
    ownership.mode = info.st_mode & 07777;
    return ownership;
}

// A lock on the whole file, of `type`, as one open file description holds it.
struct flock WholeFile(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// True when another process holds the file (device, inode) open for writing.
bool OpenForWritingElsewhere(dev_t device, ino_t inode) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    const std::string self = std::to_string(getpid());
    bool found = false;
    while (!found) {
        struct dirent* process = readdir(processes);
        if (process == nullptr) break;
        std::string pid = process->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        std::string fdDir = "/proc/" + pid + "/fd/";
        DIR* handles = opendir(fdDir.c_str());
        if (handles == nullptr) continue;  // gone, or another user's
        while (struct dirent* handle = readdir(handles)) {
            if (handle->d_name[0] == '.') continue;
            struct stat info;
            if (stat((fdDir + handle->d_name).c_str(), &info) != 0) continue;
            if (info.st_dev != device || info.st_ino != inode) continue;
            std::ifstream fdinfo("/proc/" + pid + "/fdinfo/" + handle->d_name);
            std::string field;
            unsigned long flags = 0;
            while (fdinfo >> field) {
                if (field == "flags:") {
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

// Copies the open file `from` into the new file `to`, then writes it to the disk.
bool CopyContents(int from, int to) {
    char chunk[65536];
    for (;;) {
        ssize_t got = RetryInterrupted([&] { return read(from, chunk, sizeof chunk); });
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = RetryInterrupted([&] { return write(to, chunk + done, got - done); });
            if (put <= 0) return false;
            done += put;
        }
    }
    return fsync(to) == 0;
}

}  // namespace

EntryKind DosEntryKind(const char* dosPath) {
    std::string host = HostPath(dosPath);
    struct stat info;
    if (host.empty() || lstat(host.c_str(), &info) != 0) return EntryKind::Missing;
    if (S_ISREG(info.st_mode)) return EntryKind::Regular;
    if (S_ISLNK(info.st_mode)) return EntryKind::Link;
    return EntryKind::Other;
}

FileOwnership DosPathOwnership(const char* dosPath) {
    std::string host = HostPath(dosPath);
    struct stat info;
    if (host.empty() || lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return OwnershipOf(info);
}

FileOwnership DosHandleOwnership(DosHandle handle) {
    struct stat info;
    if (handle < 0 || fstat(handle, &info) != 0) return {};
    return OwnershipOf(info);
}

int16_t DosGiveOwnership(DosHandle handle, const FileOwnership& ownership) {
    if (handle < 0) return DosInvalidHandle;
    if (!ownership.known) return DosOk;
    struct stat info;
    if (fstat(handle, &info) != 0) return DosErrorFromHost(errno);
    if (info.st_uid != ownership.owner || info.st_gid != ownership.group) {
        // Only root gives a file away; anyone may try the group of the replaced file.
        if (fchown(handle, geteuid() == 0 ? ownership.owner : static_cast<uid_t>(-1),
                   ownership.group) != 0) {
            // Not a member of that group: the file keeps this user's group.
        }
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (fchmod(handle, static_cast<mode_t>(ownership.mode)) != 0) return DosErrorFromHost(errno);
    return DosOk;
}

int16_t DosLockWholeFile(DosHandle handle) {
    if (handle < 0) return DosInvalidHandle;
    struct flock lock = WholeFile(F_WRLCK);
    if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return DosOk;
    return errno == EAGAIN || errno == EACCES ? int16_t{DosAccessDenied} : DosErrorFromHost(errno);
}

FileUse DosFileUseByOthers(const char* dosPath) {
    std::string host = HostPath(dosPath);
    if (host.empty()) return FileUse::Free;
    int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileUse::Free;
    FileUse use = FileUse::Free;
    struct stat info;
    struct flock lock = WholeFile(F_WRLCK);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        use = FileUse::Free;
    } else if (fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
        use = FileUse::Locked;
    } else if (OpenForWritingElsewhere(info.st_dev, info.st_ino)) {
        use = FileUse::OpenForWriting;
    }
    close(fd);
    return use;
}

FileStamp DosHandleStamp(DosHandle handle) {
    FileStamp stamp;
    struct stat info;
    if (handle < 0 || fstat(handle, &info) != 0) return stamp;
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return stamp;
}

bool DosSameFile(const char* dosPath, DosHandle handle) {
    std::string host = HostPath(dosPath);
    struct stat named, open;
    if (host.empty() || handle < 0 || stat(host.c_str(), &named) != 0 || fstat(handle, &open) != 0)
        return false;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool DosMayWrite(const char* dosPath) {
    std::string host = HostPath(dosPath);
    return !host.empty() && faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) == 0;
}

bool DosDirectoryWritable(const char* dosDirectory) {
    std::string host = HostDirectory(dosDirectory);
    return !host.empty() && faccessat(AT_FDCWD, host.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int64_t DosFreeSpace(const char* dosDirectory) {
    std::string host = HostDirectory(dosDirectory);
    struct statvfs info;
    if (host.empty() || statvfs(host.c_str(), &info) != 0) return -1;
    // Root may also use the blocks kept back for it.
    uint64_t blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
    return static_cast<int64_t>(blocks * info.f_frsize);
}

int16_t DosSyncDirectory(const char* dosDirectory) {
    std::string host = HostDirectory(dosDirectory);
    if (host.empty()) return DosPathNotFound;
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromHost(errno);
    int16_t result = RunHostStep(StepKind::DirectorySync, host, [&] { return fsync(fd); }) == 0
                         ? int16_t{DosOk}
                         : DosErrorFromHost(errno);
    close(fd);
    return result;
}

int16_t DosFollowLink(const char* dosPath, bool& isLink, PathText& target) {
    isLink = false;
    std::string host;
    int16_t error = ResolveDosPath(dosPath, host);
    if (error != DosOk) return error;
    struct stat info;
    if (lstat(host.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return DosOk;
    isLink = true;
    char* real = realpath(host.c_str(), nullptr);
    if (real == nullptr) return DosPathNotFound;
    std::string resolved = real;
    free(real);
    if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return DosPathNotFound;
    std::string name = resolved.substr(resolved.find_last_of('/') + 1);
    if (!IsDosName(name) || !HostPathToDos(resolved, target)) return DosPathNotFound;
    return DosOk;
}

int16_t DosMakeNewFolder(const char* dosDirectory, const std::string& name,
                         std::string& hostFolder) {
    std::string host = HostDirectory(dosDirectory);
    if (host.empty()) return DosPathNotFound;
    for (int n = 1; n < 1000; ++n) {
        std::string folder = host + name;
        if (n > 1) folder.append("-").append(std::to_string(n));
        if (RunHostStep(StepKind::NewFolder, folder, [&] { return mkdir(folder.c_str(), 0777); }) ==
            0) {
            hostFolder = folder;
            return DosOk;
        }
        if (errno != EEXIST) return DosErrorFromHost(errno);
    }
    return DosAccessDenied;
}

int16_t DosKeepFileIn(const char* dosPath, const std::string& hostFolder) {
    std::string host = HostPath(dosPath);
    struct stat info;
    if (host.empty() || lstat(host.c_str(), &info) != 0) return DosFileNotFound;
    if (!S_ISREG(info.st_mode)) return DosAccessDenied;
    std::string kept = hostFolder + "/" + host.substr(host.find_last_of('/') + 1);
    if (RunHostStep(StepKind::Keep, kept, [&] { return link(host.c_str(), kept.c_str()); }) == 0)
        return DosOk;
    if (errno == EEXIST) return DosAccessDenied;
    // No hard links here (another file system, or links refused): a copy.
    int from = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return DosErrorFromHost(errno);
    int to = open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  info.st_mode & 0600);
    if (to < 0) {
        int err = errno;
        close(from);
        return DosErrorFromHost(err);
    }
    bool copied = CopyContents(from, to) && DosGiveOwnership(to, OwnershipOf(info)) == DosOk;
    close(from);
    if (close(to) != 0) copied = false;
    if (!copied) {
        unlink(kept.c_str());
        return DosWriteFault;
    }
    return DosOk;
}
