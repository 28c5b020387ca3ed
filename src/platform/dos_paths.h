// The DOS view of the host's file system: drives mapped to host directories (KVDRIVES, default
// C: = /), the current drive and each drive's current directory, path expansion and splitting,
// and the find-first / find-next directory search.
//
// A DOS path is resolved to a host path one component at a time: the entry of that exact name,
// else an entry whose name equals it ignoring ASCII case (the first in sorted order when several
// do), else the component as written (for a file about to be created).
//
// Directories at any depth: a DOS path holds at most 79 characters, an engine file's path 66.
// At start-up (ConfigureDrives) each of the host's current directory, the directory the first
// parameter names and the program's own directory that a drive holds, but whose DOS form
// leaves no room for "\" and an 8.3 name within those capacities (53 characters for the first
// two, 66 for the program's), gets a drive of its own, as DOS's SUBST gives one: the first
// unmapped letter from Z backwards, mapped to that directory. The longest-mapping rule then
// shows the directory as the root of that drive ("Z:\"), so every path built in it fits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/short_str.h"

// DOS file attributes.
enum DosAttribute : uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolumeId = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
    AttrAnyFile = 0x3F,
};

// Reads the drive map from `driveMap` ("C=/;D=/srv/data"); a malformed entry is reported on
// standard error and ignored, the others kept. An empty or absent one maps C: to "/". Gives
// the start-up directories too deep for a DOS path drives of their own (above), then sets the
// current drive and directory from the host's current directory.
void ConfigureDrives(const char* driveMap);
// ConfigureDrives(getenv("KVDRIVES")).
void ConfigureDrivesFromEnvironment();
// The host directory a drive letter ('A' to 'Z', any case) is mapped to; empty when unmapped.
std::string DriveRoot(char drive);

// The current drive as a letter 'A' to 'Z'.
char DosCurrentDrive();
// Function 0Eh: selects a drive; DosInvalidDrive when it is not mapped.
int16_t DosSetCurrentDrive(char drive);
// The current directory of `drive` (0 = current drive) in full form, e.g. "C:\HOME\ANN"
// (a drive root is "C:\"). Returns DosInvalidDrive for an unmapped drive.
int16_t DosGetCurrentDir(char drive, PathText& directory);
// Function 3Bh: changes the current directory of the drive the path names (or the current one);
// does not change the current drive. The host's working directory follows the current drive's.
int16_t DosChangeDir(const char* dosPath);

// Full form of a path: drive letter, root-relative and relative forms, "." and ".." resolved,
// "/" taken as "\", letters upper-cased. A result longer than 79 characters gives false.
bool DosExpandPath(const char* dosPath, PathText& full);
// Splits a path into its directory (up to and including the last "\" or ":"), name (at most 8)
// and extension (the point and up to 3 characters).
void DosSplitPath(const char* dosPath, ShortStr<67>& directory, ShortStr<8>& name,
                  ShortStr<4>& extension);

// The host path that a DOS path names. DosPathNotFound for a path longer than `capacity`
// characters or a missing directory on the way; DosInvalidDrive for an unmapped drive.
int16_t ResolveDosPath(const char* dosPath, std::string& hostPath, int capacity = 79);
// The DOS form of a host path ("/srv/data/x" is "D:\X" when D: maps /srv/data), choosing the
// drive whose mapping holds it (the longest such mapping). False when no drive holds it.
bool HostPathToDos(const std::string& hostPath, PathText& dosPath);
// A path given by the user: "/" becomes "\"; a text that begins with "/" is a host absolute
// path and is given in its DOS form (false when no drive holds it). A file whose directory is
// too deep for a DOS path, written either way, is given on a drive of its directory's own (the
// one it got at start-up, else a new one).
bool UserPathToDos(const char* userPath, PathText& dosPath);

// True when `name` is a valid DOS name: 1 to 8 name characters, optionally a point and 1 to 3
// more, of the characters DOS allows in names (any case).
bool IsDosName(const std::string& name);
// DOS wildcard match of an upper-cased 8.3 name against a pattern with "*" and "?".
bool DosWildcardMatch(const char* pattern, const char* name);

// Find-first / find-next (functions 4Eh / 4Fh).
struct DosSearchRec {
    uint8_t attr = 0;   // the entry's attributes
    uint32_t time = 0;  // packed DOS date (high word) and time (low word)
    int32_t size = 0;   // file size in bytes (capped at the int32 range)
    ShortStr<12> name;  // the host name upper-cased
    // Search state, private to the platform.
    std::vector<std::string> pending;
    std::string directory;
    uint8_t searchAttr = 0;
};
// Lists the entries of the directory of `dosPattern` whose names match its last component.
// Normal files always match; hidden (02h) and directory (10h) entries only when `searchAttr`
// has their bit. Only DOS-valid names are listed; "." and ".." are listed for a directory
// search outside a drive root. Returns 0, DosNoMoreFiles when nothing (more) matches, or
// DosPathNotFound / DosInvalidDrive.
int16_t DosFindFirst(const char* dosPattern, uint8_t searchAttr, DosSearchRec& rec);
int16_t DosFindNext(DosSearchRec& rec);
