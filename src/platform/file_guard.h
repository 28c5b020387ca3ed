// Host services that keep a rebuild from harming the files around it: who owns a file and with
// which permission bits, a lock that one open handle holds on a whole file, whether another
// process uses a file, free space and write permission of a directory, where a symbolic link
// leads, syncing a directory, and a backup folder with links or copies of files.
//
// Files are named by DOS paths (dos_paths.h); nothing here follows a link unless it says so.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_files.h"
#include "platform/short_str.h"

// The owner, group and permission bits of a file.
struct FileOwnership {
    bool known = false;
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0;  // permission bits (07777)
};

// What a directory entry is, without following a link.
enum class EntryKind : uint8_t { Missing, Regular, Link, Other };
EntryKind DosEntryKind(const char* dosPath);

// The ownership of the regular file at `dosPath` (not known for a link, a missing file or any
// other kind of entry), and of an open file.
FileOwnership DosPathOwnership(const char* dosPath);
FileOwnership DosHandleOwnership(DosHandle handle);
// Gives the open file the owner (when this process may: as root), the group (where the host
// lets this user) and the permission bits, all through the descriptor.
int16_t DosGiveOwnership(DosHandle handle, const FileOwnership& ownership);

// Takes a write lock on the whole file, held by this open handle until it is closed (closing
// another handle of the same file keeps it). DosAccessDenied when another process, or another
// handle, holds a lock on any part of it. The handle must be open for writing.
int16_t DosLockWholeFile(DosHandle handle);

// How other processes use a file, as far as the host can tell.
enum class FileUse : uint8_t { Free, Locked, OpenForWriting };
// Locked: another handle holds a lock on some part of it; OpenForWriting: another process
// holds it open for writing (found through /proc, for the processes this user may see).
FileUse DosFileUseByOthers(const char* dosPath);
// The last time the file's data changed and its size, to tell whether another process wrote it.
struct FileStamp {
    int64_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp DosHandleStamp(DosHandle handle);
// True when the name still leads to the open file (not moved away or replaced meanwhile).
bool DosSameFile(const char* dosPath, DosHandle handle);

// True when this process may write the file (a missing file gives false).
bool DosMayWrite(const char* dosPath);
// True when this process may create and rename files in the directory.
bool DosDirectoryWritable(const char* dosDirectory);
// Bytes this process may still write in the directory's file system; -1 when unknown.
int64_t DosFreeSpace(const char* dosDirectory);
// Writes the directory's entries to the disk (fsync of the directory).
int16_t DosSyncDirectory(const char* dosDirectory);

// When `dosPath` is a symbolic link: true, and the DOS path of the file it finally leads to in
// `target` (DosPathNotFound when that file is missing or no drive holds it, or its DOS path does
// not fit). False, with DosOk, for any other entry.
int16_t DosFollowLink(const char* dosPath, bool& isLink, PathText& target);

// Makes a new folder `name` (then name-2, name-3, ... when it exists: an earlier folder is never
// used) in the directory; its host path in `hostFolder`.
int16_t DosMakeNewFolder(const char* dosDirectory, const std::string& name,
                         std::string& hostFolder);
// Keeps the regular file at `dosPath` in `hostFolder` under its host name: a hard link where the
// file system allows, else a copy with the same permission bits, written to the disk.
int16_t DosKeepFileIn(const char* dosPath, const std::string& hostFolder);
