// DOS file handles over host descriptors: create, open, transfers, commit, delete, rename and
// region-lock queries, with host errors given as DOS codes.
#include "platform/dos_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_paths.h"
#include "platform/fault_injection.h"
#include "platform/host_files.h"
#include "platform/platform_state.h"

namespace {
// Side files are small; a larger one is refused as out of memory rather than read whole.
constexpr int64_t WholeFileLimit = 64 * 1024 * 1024;

// An I/O error is a fault of the transfer; DosErrorFromHost gives a full disk as a write fault.
int16_t ReadError(int err) {
    return err == EIO ? int16_t{DosReadFault} : DosErrorFromHost(err);
}
int16_t WriteError(int err) {
    return err == EIO ? int16_t{DosWriteFault} : DosErrorFromHost(err);
}

// A read by one host call: a read at or past the end moves fewer bytes and still succeeds.
template <typename HostRead>
int16_t ReadBy(DosHandle handle, uint32_t count, uint32_t& transferred, HostRead hostRead) {
    transferred = 0;
    if (handle < 0) return DosInvalidHandle;
    if (count == 0) return DosOk;
    ssize_t done = RetryInterrupted(hostRead);
    if (done < 0) return ReadError(errno);
    transferred = static_cast<uint32_t>(done);
    return DosOk;
}

// A write by one host call, counted by the fault-injecting service first (`offset` -1 for a
// write at the handle's position); a write that moves fewer bytes than asked is a write fault.
template <typename HostWrite>
int16_t WriteBy(DosHandle handle, int64_t offset, const void* buffer, uint32_t count,
                uint32_t& transferred, HostWrite hostWrite) {
    transferred = 0;
    if (handle < 0) return DosInvalidHandle;
    if (count == 0) return DosOk;
    if (WriteFaultInjected(handle, offset, buffer, count, transferred)) {
        WriteEnded();
        return DosWriteFault;
    }
    ssize_t done = RetryInterrupted(hostWrite);
    WriteEnded();
    if (done < 0) return WriteError(errno);
    transferred = static_cast<uint32_t>(done);
    return transferred == count ? DosOk : DosWriteFault;
}

// Opens a host path without blocking on a FIFO or device, and only when it is a regular file.
int16_t OpenRegular(const std::string& host, int flags, DosHandle& handle) {
    int fd = Host->open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return DosErrorFromHost(errno);
    struct stat info;
    if (Host->fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Host->close(fd);
        return DosAccessDenied;
    }
    int status = Host->fcntl(fd, F_GETFL, 0);
    if (status >= 0) Host->fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    handle = fd;
    return DosOk;
}

// Both paths resolved, on the same drive.
int16_t ResolvePair(const char* oldDosPath, const char* newDosPath, std::string& oldHost,
                    std::string& newHost) {
    DosPathParts oldParts, newParts;
    int16_t error = ParseAndResolve(oldDosPath, oldParts, oldHost);
    if (error != DosOk) return error;
    error = ParseAndResolve(newDosPath, newParts, newHost);
    if (error != DosOk) return error;
    return oldParts.drive == newParts.drive ? DosOk : DosNotSameDevice;
}
}  // namespace

int16_t DosErrorFromHost(int err) {
    switch (err) {
        case 0:
            return DosOk;
        case ENOENT:
            return DosFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DosPathNotFound;
        case EMFILE:
        case ENFILE:
            return DosTooManyOpenFiles;
        case EBADF:
            return DosInvalidHandle;
        case ENOMEM:
            return DosNotEnoughMemory;
        case ENXIO:
        case ENODEV:
            return DosInvalidDrive;
        case EXDEV:
            return DosNotSameDevice;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return DosWriteFault;
        default:
            // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EEXIST and every other refusal.
            return DosAccessDenied;
    }
}

uint32_t NewFileMode = 0666;

int16_t DosCreate(const char* dosPath, DosHandle& handle) {
    handle = NoHandle;
    std::string host;
    int16_t error = ResolveDosPath(dosPath, host);
    if (error != DosOk) return error;
    // What is at the name goes first, never followed: a link planted there is removed, not
    // written through, and a file someone holds open keeps its data to itself. As on DOS, a
    // read-only file is not replaced.
    struct stat info;
    if (Host->lstat(host.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return DosAccessDenied;
        if (S_ISREG(info.st_mode) && Host->access(host.c_str(), W_OK) != 0)
            return DosAccessDenied;
        if (RunHostStep(StepKind::Remove, host, [&] { return Host->unlink(host.c_str()); }) != 0)
            return DosErrorFromHost(errno);
    }
    int fd = RunHostStep(StepKind::Create, host, [&] {
        return Host->open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(NewFileMode & 07777));
    });
    if (fd < 0) return DosErrorFromHost(errno);
    handle = fd;
    return DosOk;
}

int16_t DosOpen(const char* dosPath, DosAccess access, DosHandle& handle) {
    handle = NoHandle;
    int flags;
    switch (access) {
        case DosAccess::ReadOnly:
            flags = O_RDONLY;
            break;
        case DosAccess::WriteOnly:
            flags = O_WRONLY;
            break;
        case DosAccess::ReadWrite:
            flags = O_RDWR;
            break;
        default:
            return DosInvalidAccessCode;
    }
    // A file opened for writing is never reached through a link planted at its name: what
    // the program writes goes into the directory's own file or nowhere.
    if (flags != O_RDONLY) flags |= O_NOFOLLOW;
    std::string host;
    int16_t error = ResolveDosPath(dosPath, host);
    if (error != DosOk) return error;
    return OpenRegular(host, flags, handle);
}

int16_t OpenFileForReading(const std::string& hostPath, DosHandle& handle) {
    handle = NoHandle;
    int16_t error = OpenRegular(hostPath, O_RDONLY | O_NOCTTY, handle);
    if (error == DosOk) Host->adviseSequential(handle);
    return error;
}

int16_t DosClose(DosHandle handle) {
    if (handle < 0) return DosInvalidHandle;
    return Host->close(handle) == 0 || errno == EINTR ? int16_t{DosOk} : DosErrorFromHost(errno);
}

int16_t DosDuplicate(DosHandle handle, DosHandle& duplicate) {
    duplicate = NoHandle;
    if (handle < 0) return DosInvalidHandle;
    int fd = Host->fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return DosErrorFromHost(errno);
    duplicate = fd;
    return DosOk;
}

int16_t DosCommit(DosHandle handle) {
    if (handle < 0) return DosInvalidHandle;
    // A descriptor names no path; the step is noted under the file it has open.
    std::string path = "/proc/self/fd/";
    path += std::to_string(handle);
    if (RunHostStep(StepKind::FileSync, path, [&] { return Host->fsync(handle); }) == 0) return DosOk;
    return WriteError(errno);
}

void DosStartWriteBack(DosHandle handle, int64_t offset, int64_t count) {
    if (handle < 0 || offset < 0 || count < 0) return;
    Host->startWriteBack(handle, static_cast<off_t>(offset), static_cast<off_t>(count));
}

void DosWaitWriteBack(DosHandle handle) {
    if (handle >= 0) Host->waitWriteBack(handle);
}

int16_t DosReadAt(DosHandle handle, int64_t offset, void* buffer, uint32_t count,
                  uint32_t& transferred) {
    return ReadBy(handle, count, transferred,
                  [&] { return Host->pread(handle, buffer, count, static_cast<off_t>(offset)); });
}

int16_t DosWriteAt(DosHandle handle, int64_t offset, const void* buffer, uint32_t count,
                   uint32_t& transferred) {
    return WriteBy(handle, offset, buffer, count, transferred,
                   [&] { return Host->pwrite(handle, buffer, count, static_cast<off_t>(offset)); });
}

int16_t DosRead(DosHandle handle, void* buffer, uint32_t count, uint32_t& transferred) {
    return ReadBy(handle, count, transferred, [&] { return Host->read(handle, buffer, count); });
}

int16_t DosWrite(DosHandle handle, const void* buffer, uint32_t count, uint32_t& transferred) {
    return WriteBy(handle, -1, buffer, count, transferred,
                   [&] { return Host->write(handle, buffer, count); });
}

int16_t DosSeek(DosHandle handle, int64_t offset) {
    if (handle < 0) return DosInvalidHandle;
    if (offset < 0) return DosAccessDenied;
    if (Host->lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return DosErrorFromHost(errno);
    return DosOk;
}

int64_t DosFileSize(DosHandle handle, int16_t& error) {
    struct stat info;
    if (handle < 0) {
        error = DosInvalidHandle;
        return -1;
    }
    if (Host->fstat(handle, &info) != 0) {
        error = DosErrorFromHost(errno);
        return -1;
    }
    error = DosOk;
    return static_cast<int64_t>(info.st_size);
}

int16_t DosDelete(const char* dosPath) {
    std::string host;
    int16_t error = ResolveDosPath(dosPath, host);
    if (error != DosOk) return error;
    struct stat info;
    if (Host->lstat(host.c_str(), &info) != 0) return DosErrorFromHost(errno);
    if (S_ISDIR(info.st_mode)) return DosAccessDenied;
    if (RunHostStep(StepKind::Remove, host, [&] { return Host->unlink(host.c_str()); }) != 0)
        return DosErrorFromHost(errno);
    return DosOk;
}

int16_t DosRename(const char* oldDosPath, const char* newDosPath) {
    std::string oldHost, newHost;
    int16_t error = ResolvePair(oldDosPath, newDosPath, oldHost, newHost);
    if (error != DosOk) return error;
    struct stat info;
    if (Host->lstat(oldHost.c_str(), &info) != 0) return DosErrorFromHost(errno);
    // A new name that resolves to the old file itself (a change of case only) renames nothing.
    if (oldHost == newHost) return DosOk;
    // As on DOS, an existing name is never replaced; the host refuses atomically.
    if (RunHostStep(StepKind::Rename, newHost, [&] {
            return Host->rename(oldHost.c_str(), newHost.c_str(), RENAME_NOREPLACE);
        }) == 0)
        return DosOk;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without the no-replace form: check first, then rename.
        if (Host->lstat(newHost.c_str(), &info) == 0) return DosAccessDenied;
        if (Host->rename(oldHost.c_str(), newHost.c_str(), 0) == 0) return DosOk;
        err = errno;
    }
    return err == EEXIST ? int16_t{DosAccessDenied} : DosErrorFromHost(err);
}

// After the rename the directory is synced, so the new name survives a power loss. Owner and
// permission bits are the caller's to give, through the new file's descriptor, beforehand.
int16_t DosReplace(const char* oldDosPath, const char* newDosPath) {
    std::string oldHost, newHost;
    int16_t error = ResolvePair(oldDosPath, newDosPath, oldHost, newHost);
    if (error != DosOk) return error;
    if (oldHost == newHost) return DosOk;
    if (RunHostStep(StepKind::Rename, newHost,
                    [&] { return Host->rename(oldHost.c_str(), newHost.c_str(), 0); }) != 0)
        return DosErrorFromHost(errno);
    const size_t slash = newHost.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : newHost.substr(0, slash + 1);
    RunHostStep(StepKind::DirectorySync, directory, [&] {
        int fd = Host->open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) return -1;
        int synced = Host->fsync(fd);
        Host->close(fd);
        return synced;
    });
    return DosOk;
}

bool DosRegionLockedByOther(DosHandle handle, int64_t offset, int64_t length) {
    if (handle < 0 || offset < 0 || length <= 0) return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    if (Host->lock(handle, F_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

int16_t DosReadWholeFile(const char* dosPath, std::string& out) {
    out.clear();
    DosHandle handle;
    int16_t error = DosOpen(dosPath, DosAccess::ReadOnly, handle);
    if (error != DosOk) return error;
    int64_t size = DosFileSize(handle, error);
    if (error == DosOk && size > WholeFileLimit) error = DosNotEnoughMemory;
    char chunk[16384];
    while (error == DosOk) {
        uint32_t got = 0;
        error = DosRead(handle, chunk, sizeof chunk, got);
        if (got == 0) break;
        if (static_cast<int64_t>(out.size() + got) > WholeFileLimit) error = DosNotEnoughMemory;
        out.append(chunk, got);
    }
    DosClose(handle);
    if (error != DosOk) out.clear();
    return error;
}
