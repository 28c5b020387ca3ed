// Ownership, whole-file locks, use by other processes, directory checks, links and backup
// folders on the host.
#include "platform/file_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos_paths.h"
#include "platform/fault_injection.h"
#include "platform/host_files.h"
#include "platform/platform_state.h"

namespace {

// An empty result stands for a path that cannot be resolved; the callers test for it before any
// host call.
std::string HostPath(const char* dosPath) {
    std::string host;
    return ResolveDosPath(dosPath, host) == DosOk ? host : std::string();
}

// The directory as a host path with its "/" (a DOS directory may end in "\" or not).
std::string HostDirectory(const char* dosDirectory) {
    // The slash lets DosMakeNewFolder append a name directly: without it "/data" and "OLD" would
    // give "/dataOLD".
    std::string host = HostPath(dosDirectory);
    if (!host.empty() && host.back() != '/') host += '/';
    return host;
}

FileOwnership OwnershipOf(const struct stat& info) {
    FileOwnership ownership;
    ownership.known = true;
    ownership.owner = info.st_uid;
    ownership.group = info.st_gid;
    // Drops the file type bits: 0100644 becomes 0644.
    ownership.mode = info.st_mode & 07777;
    return ownership;
}

// A lock on the whole file, of `type`, as one open file description holds it.
struct flock WholeFile(short type) {
    // Zeroed because the F_OFD_ commands demand an l_pid of 0.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 reaches to the end of the file, however far it grows.
    lock.l_len = 0;
    return lock;
}

// Copies the open file `from` into the new file `to`, then writes it to the disk.
bool CopyContents(int from, int to) {
    char chunk[65536];
    for (;;) {
        ssize_t got = RetryInterrupted([&] { return Host->read(from, chunk, sizeof chunk); });
        if (got < 0) return false;
        if (got == 0) break;
        // A write may take less than it is given: of 65536 bytes, 40000 may go first, and the next
        // turn sends the other 25536. A result of 0 counts as failure, or the loop could go on
        // forever.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = RetryInterrupted([&] { return Host->write(to, chunk + done, got - done); });
            if (put <= 0) return false;
            done += put;
        }
    }
    return Host->fsync(to) == 0;
}

}  // namespace

EntryKind DosEntryKind(const char* dosPath) {
    std::string host = HostPath(dosPath);
    struct stat info;
    if (host.empty() || Host->lstat(host.c_str(), &info) != 0) return EntryKind::Missing;
    if (S_ISREG(info.st_mode)) return EntryKind::Regular;
    if (S_ISLNK(info.st_mode)) return EntryKind::Link;
    return EntryKind::Other;
}

FileOwnership DosPathOwnership(const char* dosPath) {
    std::string host = HostPath(dosPath);
    struct stat info;
    if (host.empty() || Host->lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return OwnershipOf(info);
}

FileOwnership DosHandleOwnership(DosHandle handle) {
    struct stat info;
    if (handle < 0 || Host->fstat(handle, &info) != 0) return {};
    return OwnershipOf(info);
}

int16_t DosGiveOwnership(DosHandle handle, const FileOwnership& ownership) {
    if (handle < 0) return DosInvalidHandle;
    // Unknown ownership, as DosPathOwnership returns for a link or a missing file, changes
    // nothing; its mode of 0 would otherwise take every permission away.
    if (!ownership.known) return DosOk;
    struct stat info;
    if (Host->fstat(handle, &info) != 0) return DosErrorFromHost(errno);
    // Skipped when both already match. For a user other than root the owner passed on is -1, which
    // fchown takes as no change.
    if (info.st_uid != ownership.owner || info.st_gid != ownership.group) {
        // Only root gives a file away; anyone may try the group of the replaced file.
        if (Host->fchown(handle, geteuid() == 0 ? ownership.owner : static_cast<uid_t>(-1),
                   ownership.group) != 0) {
            // Not a member of that group: the file keeps this user's group.
        }
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (Host->fchmod(handle, static_cast<mode_t>(ownership.mode)) != 0) return DosErrorFromHost(errno);
    return DosOk;
}

int16_t DosLockWholeFile(DosHandle handle) {
    if (handle < 0) return DosInvalidHandle;
    struct flock lock = WholeFile(F_WRLCK);
    if (Host->lock(handle, F_OFD_SETLK, &lock) == 0) return DosOk;
    return errno == EAGAIN || errno == EACCES ? int16_t{DosAccessDenied} : DosErrorFromHost(errno);
}

FileUse DosFileUseByOthers(const char* dosPath) {
    std::string host = HostPath(dosPath);
    if (host.empty()) return FileUse::Free;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOFOLLOW
    // makes a link fail to open, which is answered as Free.
    int fd = Host->open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return FileUse::Free;
    FileUse use = FileUse::Free;
    struct stat info;
    // A write lock conflicts with read locks too, so the query finds either kind. F_OFD_GETLK
    // takes no lock; it sets l_type to F_UNLCK when nothing is in the way.
    struct flock lock = WholeFile(F_WRLCK);
    if (Host->fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        use = FileUse::Free;
    } else if (Host->lock(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) {
        use = FileUse::Locked;
    } else if (Host->openForWritingElsewhere(info)) {
        use = FileUse::OpenForWriting;
    }
    Host->close(fd);
    return use;
}

FileStamp DosHandleStamp(DosHandle handle) {
    FileStamp stamp;
    struct stat info;
    if (handle < 0 || Host->fstat(handle, &info) != 0) return stamp;
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return stamp;
}

bool DosSameFile(const char* dosPath, DosHandle handle) {
    std::string host = HostPath(dosPath);
    struct stat named, open;
    // stat follows a link here, so a name that links to the open file counts as the same file.
    if (host.empty() || handle < 0 || Host->stat(host.c_str(), &named) != 0 || Host->fstat(handle, &open) != 0)
        return false;
    // Inode numbers are unique within one file system only, so the device must match too.
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool DosMayWrite(const char* dosPath) {
    std::string host = HostPath(dosPath);
    return !host.empty() && Host->access(host.c_str(), W_OK) == 0;
}

bool DosDirectoryWritable(const char* dosDirectory) {
    std::string host = HostDirectory(dosDirectory);
    return !host.empty() && Host->access(host.c_str(), W_OK | X_OK) == 0;
}

int64_t DosFreeSpace(const char* dosDirectory) {
    std::string host = HostDirectory(dosDirectory);
    struct statvfs info;
    if (host.empty() || Host->statvfs(host.c_str(), &info) != 0) return -1;
    // Root may also use the blocks kept back for it.
    uint64_t blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
    // Both block counts are in units of f_frsize: 1000 free blocks of 4096 bytes give 4096000.
    return static_cast<int64_t>(blocks * info.f_frsize);
}

int16_t DosSyncDirectory(const char* dosDirectory) {
    std::string host = HostDirectory(dosDirectory);
    if (host.empty()) return DosPathNotFound;
    int fd = Host->open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return DosErrorFromHost(errno);
    // The error is read before the close below, which could overwrite errno; RunHostStep hands
    // errno on unchanged.
    int16_t result = RunHostStep(StepKind::DirectorySync, host, [&] { return Host->fsync(fd); }) == 0
                         ? int16_t{DosOk}
                         : DosErrorFromHost(errno);
    Host->close(fd);
    return result;
}

int16_t DosFollowLink(const char* dosPath, bool& isLink, PathText& target) {
    isLink = false;
    std::string host;
    int16_t error = ResolveDosPath(dosPath, host);
    if (error != DosOk) return error;
    struct stat info;
    if (Host->lstat(host.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return DosOk;
    isLink = true;
    char real[PATH_MAX];
    // Follows the whole chain of links and fails when the last one leads nowhere; isLink stays
    // true in that case.
    if (Host->realpath(host.c_str(), real) == nullptr) return DosPathNotFound;
    std::string resolved = real;
    if (Host->stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return DosPathNotFound;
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
        // mkdir itself tells whether the name is taken, so no other process can slip in between a
        // test and the making. With every name up to name-999 taken the answer is DosAccessDenied.
        if (RunHostStep(StepKind::NewFolder, folder, [&] { return Host->mkdir(folder.c_str(), 0777); }) ==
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
    if (host.empty() || Host->lstat(host.c_str(), &info) != 0) return DosFileNotFound;
    if (!S_ISREG(info.st_mode)) return DosAccessDenied;
    std::string kept = hostFolder + "/" + host.substr(host.find_last_of('/') + 1);
    if (RunHostStep(StepKind::Keep, kept, [&] { return Host->link(host.c_str(), kept.c_str()); }) == 0)
        return DosOk;
    // An earlier file of the same name is kept, not overwritten.
    if (errno == EEXIST) return DosAccessDenied;
    // No hard links here (another file system, or links refused): a copy.
    int from = Host->open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (from < 0) return DosErrorFromHost(errno);
    // O_EXCL fails on an existing entry. The copy starts with the owner's read and write bits at
    // most (0644 gives 0600), and DosGiveOwnership sets the full bits once the contents are in.
    int to = Host->open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  info.st_mode & 0600);
    if (to < 0) {
        int err = errno;
        Host->close(from);
        return DosErrorFromHost(err);
    }
    bool copied = CopyContents(from, to) && DosGiveOwnership(to, OwnershipOf(info)) == DosOk;
    Host->close(from);
    // Some file systems report a failed write only at the close, so this result counts too.
    if (Host->close(to) != 0) copied = false;
    if (!copied) {
        // A partial copy must not stay behind, as it would look like a good backup and block the
        // name.
        Host->unlink(kept.c_str());
        return DosWriteFault;
    }
    return DosOk;
}
