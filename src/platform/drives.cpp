// The drive map, the current drive with each drive's current directory, and the translation of
// DOS paths to host paths and back.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "platform/host_files.h"
#include "platform/platform_state.h"

namespace {
constexpr int DriveCount = 26;
constexpr int FullPathCapacity = 79;
// The longest DOS form a start-up directory may have before it gets a drive of its own: room
// for "\" and an 8.3 name within the capacity of the files kept there, 66 characters for the
// data files the engine opens, 79 for the side files beside the program.
constexpr size_t DataDirectoryLimit = 66 - 13;
constexpr size_t ProgramDirectoryLimit = FullPathCapacity - 13;

// Host directory of each drive ("" when unmapped), canonical and without a trailing "/"
// except for the host root itself.
std::string Roots[DriveCount];
// Each drive's current directory as components from its root, upper-cased.
std::vector<std::string> CurrentDirs[DriveCount];
char CurrentDriveLetter = 'C';

int DriveIndex(char drive) {
    if (drive >= 'a' && drive <= 'z') return drive - 'a';
    if (drive >= 'A' && drive <= 'Z') return drive - 'A';
    return -1;
}

bool IsMapped(char drive) {
    int index = DriveIndex(drive);
    return index >= 0 && !Roots[index].empty();
}

// Applies the names of `path` from `start` on, split at `separator`, to `components`: "." and
// empty names are skipped, ".." takes the last component off (never above the root).
void ApplyNames(const std::string& path, size_t start, char separator,
                std::vector<std::string>& components) {
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        const std::string_view name(path.data() + start, end - start);
        if (name == "..") {
            if (!components.empty()) components.pop_back();
        } else if (!name.empty() && name != ".") {
            components.emplace_back(name);
        }
        start = end + 1;
    }
}

// The host path's components after "." and ".." are applied; false for a relative path.
bool HostComponents(const std::string& hostPath, std::vector<std::string>& components) {
    if (hostPath.empty() || hostPath[0] != '/') return false;
    components.clear();
    ApplyNames(hostPath, 0, '/', components);
    return true;
}

// The drive whose root holds `components` (the longest root), with the rest as the DOS path of
// any length; false when no drive holds them or a name holds the DOS separator.
bool ComponentsToDosText(const std::vector<std::string>& components, std::string& text) {
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < DriveCount; ++i) {
        std::vector<std::string> root;
        if (Roots[i].empty() || !HostComponents(Roots[i], root)) continue;
        if (root.size() > components.size()) continue;
        if (!std::equal(root.begin(), root.end(), components.begin())) continue;
        if (best < 0 || root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    if (best < 0) return false;
    DosPathParts parts;
    parts.drive = static_cast<char>('A' + best);
    for (size_t i = bestLength; i < components.size(); ++i) {
        // A host name holding the DOS separator cannot be named by a DOS path.
        if (components[i].find('\\') != std::string::npos) return false;
        parts.components.push_back(components[i]);
    }
    text = FullDosText(parts);
    return true;
}

bool ComponentsToDos(const std::vector<std::string>& components, PathText& dosPath) {
    std::string text;
    if (!ComponentsToDosText(components, text) || text.size() > FullPathCapacity) return false;
    dosPath = text;
    return true;
}

// A directory of the start-up (the current one, the one named on the command line, the
// program's own) that a drive holds, but whose DOS form is longer than `limit`, gets a drive
// of its own, as DOS's SUBST gives one: the first free letter from Z backwards, mapped to the
// directory itself, so it is "Z:\" and every path built in it stays within its capacity.
void GiveOwnDriveIfDeep(const std::string& hostDirectory, size_t limit) {
    char resolved[PATH_MAX];
    struct stat info;
    if (!Host->realpath(hostDirectory.c_str(), resolved) || Host->stat(resolved, &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return;
    std::vector<std::string> components;
    std::string text;
    if (!HostComponents(resolved, components) || !ComponentsToDosText(components, text) ||
        text.size() <= limit)
        return;
    for (int i = DriveCount - 1; i >= 0; --i) {
        if (!Roots[i].empty()) continue;
        Roots[i] = resolved;
        return;
    }
}

// The first parameter as a host directory, when it may name one (not a switch, not the
// parent's tag): absolute, or relative to the host's current directory.
std::string ParameterDirectory(const std::string& cwd) {
    if (ParamCount() < 1) return "";
    std::string parameter = ParamStr(1).Str();
    if (parameter.empty() || parameter[0] == '-') return "";
    if (parameter.size() >= 4 && UpperAscii(parameter.substr(0, 4)) == "KVGV") return "";
    std::replace(parameter.begin(), parameter.end(), '\\', '/');
    if (parameter[0] == '/') return parameter;
    return cwd.empty() ? "" : JoinHost(cwd, parameter);
}

// Makes the host's working directory follow the current drive's current directory.
void FollowWithHostDirectory() {
    DosPathParts parts;
    parts.drive = CurrentDriveLetter;
    int index = DriveIndex(CurrentDriveLetter);
    if (index < 0) return;
    parts.components = CurrentDirs[index];
    std::string host;
    if (ResolveParts(parts, host) == DosOk && chdir(host.c_str()) != 0) {
        // The platform's own current directory stays authoritative.
    }
}

// Shows an entry of KVDRIVES on standard error with control and non-ASCII bytes escaped.
void ReportDriveEntry(const std::string& entry, const char* why) {
    std::string shown;
    for (unsigned char ch : entry) {
        if (ch >= 0x20 && ch < 0x7F) {
            shown += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            shown += hex;
        }
    }
    std::fprintf(stderr, "kvfix: KVDRIVES entry \"%s\" ignored: %s\n", shown.c_str(), why);
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void AddDriveEntry(const std::string& entry) {
    if (entry.size() < 3 || entry[1] != '=' || DriveIndex(entry[0]) < 0) {
        ReportDriveEntry(entry, "not of the form X=/directory");
        return;
    }
    std::string directory = entry.substr(2);
    if (directory[0] != '/') {
        ReportDriveEntry(entry, "the directory is not an absolute path");
        return;
    }
    int index = DriveIndex(entry[0]);
    if (!Roots[index].empty()) {
        ReportDriveEntry(entry, "the drive is mapped twice");
        return;
    }
    char resolved[PATH_MAX];
    struct stat info;
    if (!Host->realpath(directory.c_str(), resolved) || Host->stat(resolved, &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        ReportDriveEntry(entry, "not an existing directory");
        return;
    }
    Roots[index] = resolved;
}
}  // namespace

std::string JoinHost(const std::string& directory, const std::string& name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path = directory;
    if (directory != "/") path += '/';
    path += name;
    return path;
}

std::string UpperAscii(const std::string& text) {
    std::string upper = text;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return upper;
}

void ConfigureDrives(const char* driveMap) {
    for (int i = 0; i < DriveCount; ++i) {
        Roots[i].clear();
        CurrentDirs[i].clear();
    }
    std::string text = driveMap ? driveMap : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = Trim(text.substr(start, end - start));
        if (!entry.empty()) AddDriveEntry(entry);
        start = end + 1;
    }
    bool any = false;
    for (int i = 0; i < DriveCount; ++i) any = any || !Roots[i].empty();
    if (!any) Roots['C' - 'A'].assign(1, '/');

    char cwd[PATH_MAX];
    std::string hostCwd = getcwd(cwd, sizeof cwd) ? cwd : "";
    if (!hostCwd.empty()) GiveOwnDriveIfDeep(hostCwd, DataDirectoryLimit);
    std::string parameter = ParameterDirectory(hostCwd);
    if (!parameter.empty()) GiveOwnDriveIfDeep(parameter, DataDirectoryLimit);
    // The program's own directory is looked up once: its file stays where it was started from.
    static const std::string programDirectory = [] {
        char program[PATH_MAX];
        if (!realpath("/proc/self/exe", program)) return std::string();
        std::string directory = program;
        directory.resize(directory.find_last_of('/') + 1);
        return directory;
    }();
    if (!programDirectory.empty()) GiveOwnDriveIfDeep(programDirectory, ProgramDirectoryLimit);

    // The current drive is the one whose mapping holds the host's working directory.
    CurrentDriveLetter = 0;
    PathText dosCwd;
    if (getcwd(cwd, sizeof cwd) && HostPathToDos(cwd, dosCwd)) {
        DosPathParts parts;
        if (ParseDosPath(dosCwd.Str().c_str(), parts) == DosOk) {
            CurrentDriveLetter = parts.drive;
            CurrentDirs[DriveIndex(parts.drive)] = parts.components;
        }
    }
    if (CurrentDriveLetter == 0) {
        CurrentDriveLetter = 'C';
        for (int i = 0; !IsMapped('C') && i < DriveCount; ++i) {
            if (!Roots[i].empty()) {
                CurrentDriveLetter = static_cast<char>('A' + i);
                break;
            }
        }
    }
}

void ConfigureDrivesFromEnvironment() {
    ConfigureDrives(std::getenv("KVDRIVES"));
}

std::string DriveRoot(char drive) {
    int index = DriveIndex(drive);
    return index < 0 ? std::string() : Roots[index];
}

char DosCurrentDrive() {
    return CurrentDriveLetter;
}

int16_t DosSetCurrentDrive(char drive) {
    if (!IsMapped(drive)) return DosInvalidDrive;
    CurrentDriveLetter = static_cast<char>('A' + DriveIndex(drive));
    FollowWithHostDirectory();
    return DosOk;
}

int16_t DosGetCurrentDir(char drive, PathText& directory) {
    if (drive >= 1 && drive <= DriveCount) drive = static_cast<char>('A' + drive - 1);
    if (drive == 0) drive = CurrentDriveLetter;
    if (!IsMapped(drive)) return DosInvalidDrive;
    DosPathParts parts;
    parts.drive = static_cast<char>('A' + DriveIndex(drive));
    parts.components = CurrentDirs[DriveIndex(drive)];
    directory = FullDosText(parts);
    return DosOk;
}

int16_t DosChangeDir(const char* dosPath) {
    if (!dosPath || !*dosPath) return DosPathNotFound;
    DosPathParts parts;
    std::string host;
    int16_t error = ParseAndResolve(dosPath, parts, host);
    if (error != DosOk) return error;
    struct stat info;
    if (Host->stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;
    std::vector<std::string>& current = CurrentDirs[DriveIndex(parts.drive)];
    current.clear();
    for (const std::string& name : parts.components) current.push_back(UpperAscii(name));
    if (parts.drive == CurrentDriveLetter) FollowWithHostDirectory();
    return DosOk;
}

int16_t ParseDosPath(const char* dosPath, DosPathParts& parts, bool textual) {
    std::string text = dosPath ? dosPath : "";
    std::replace(text.begin(), text.end(), '/', '\\');
    size_t position = 0;
    parts.drive = CurrentDriveLetter;
    if (text.size() >= 2 && text[1] == ':') {
        if (DriveIndex(text[0]) < 0) return DosInvalidDrive;
        parts.drive = static_cast<char>('A' + DriveIndex(text[0]));
        position = 2;
    }
    int index = DriveIndex(parts.drive);
    if (index < 0 || (Roots[index].empty() && !textual)) return DosInvalidDrive;
    parts.components.clear();
    if (position >= text.size() || text[position] != '\\') parts.components = CurrentDirs[index];
    ApplyNames(text, position, '\\', parts.components);
    return DosOk;
}

std::string FullDosText(const DosPathParts& parts) {
    std::string text;
    text += parts.drive;
    text += ":\\";
    for (size_t i = 0; i < parts.components.size(); ++i) {
        if (i > 0) text += '\\';
        text += UpperAscii(parts.components[i]);
    }
    return text;
}

// The host path is built in one string, reserved for its whole length at the start (a name
// found ignoring case has the length of the name given).
int16_t ResolveParts(const DosPathParts& parts, std::string& hostPath) {
    const int index = DriveIndex(parts.drive);
    if (index < 0 || Roots[index].empty()) return DosInvalidDrive;
    size_t length = Roots[index].size();
    for (const std::string& name : parts.components) length += 1 + name.size();
    std::string host;
    host.reserve(length);
    host = Roots[index];
    for (size_t i = 0; i < parts.components.size(); ++i) {
        const std::string& name = parts.components[i];
        const bool last = i + 1 == parts.components.size();
        const size_t directoryLength = host.size();
        if (host != "/") host += '/';
        host += name;
        struct stat info;
        if (Host->lstat(host.c_str(), &info) == 0) {
            if (!last && (Host->stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
                return DosPathNotFound;
            continue;
        }
        // The first entry in sorted order that equals the name ignoring ASCII case.
        std::string found;
        host.resize(directoryLength);
        if (Host->findIgnoringCase(host.c_str(), name, found) != 0) found.clear();
        if (host != "/") host += '/';
        if (!found.empty()) {
            host += found;
            if (!last && (Host->stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
                return DosPathNotFound;
        } else if (last) {
            host += name;
        } else {
            return DosPathNotFound;
        }
    }
    hostPath = std::move(host);
    return DosOk;
}

bool DosExpandPath(const char* dosPath, PathText& full) {
    if (!dosPath) return false;
    DosPathParts parts;
    if (ParseDosPath(dosPath, parts, true) != DosOk) return false;
    std::string text = FullDosText(parts);
    if (text.size() > FullPathCapacity) return false;
    full = text;
    return true;
}

void DosSplitPath(const char* dosPath, ShortStr<67>& directory, ShortStr<8>& name,
                  ShortStr<4>& extension) {
    std::string text = dosPath ? dosPath : "";
    size_t split = text.find_last_of("\\/:");
    size_t nameStart = split == std::string::npos ? 0 : split + 1;
    directory = std::string_view(text).substr(0, nameStart);
    std::string rest = text.substr(nameStart);
    size_t point = rest.find_last_of('.');
    if (rest == "." || rest == ".." || point == std::string::npos) {
        name = rest;
        extension = "";
    } else {
        name = std::string_view(rest).substr(0, point);
        extension = std::string_view(rest).substr(point);
    }
}

int16_t ResolveDosPath(const char* dosPath, std::string& hostPath, int capacity) {
    DosPathParts parts;
    return ParseAndResolve(dosPath, parts, hostPath, capacity);
}

int16_t ParseAndResolve(const char* dosPath, DosPathParts& parts, std::string& hostPath,
                        int capacity) {
    if (capacity > FullPathCapacity) capacity = FullPathCapacity;
    if (!dosPath || capacity < 0 ||
        strnlen(dosPath, static_cast<size_t>(capacity) + 1) > static_cast<size_t>(capacity))
        return DosPathNotFound;
    int16_t error = ParseDosPath(dosPath, parts);
    if (error != DosOk) return error;
    // The length of FullDosText(parts): "X:\" and the components with a "\" between each two.
    size_t fullLength = 3;
    for (const std::string& name : parts.components) fullLength += name.size() + 1;
    if (!parts.components.empty()) --fullLength;
    if (fullLength > FullPathCapacity) return DosPathNotFound;
    return ResolveParts(parts, hostPath);
}

bool HostPathToDos(const std::string& hostPath, PathText& dosPath) {
    std::vector<std::string> components;
    if (!HostComponents(hostPath, components)) return false;
    if (ComponentsToDos(components, dosPath)) return true;
    // A path through a symbolic link may reach a drive's root only once the links are followed.
    char resolved[PATH_MAX];
    if (!Host->realpath(hostPath.c_str(), resolved) || !HostComponents(resolved, components))
        return false;
    return ComponentsToDos(components, dosPath);
}

// A file whose directory is too deep for a DOS path (named on the command line, say): the
// directory gets a drive of its own, as the start-up directories do, and the file is on it.
bool HostPathToDosOnOwnDrive(const std::string& hostPath, PathText& dosPath) {
    if (HostPathToDos(hostPath, dosPath)) return true;
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    GiveOwnDriveIfDeep(hostPath.substr(0, slash), DataDirectoryLimit);
    return HostPathToDos(hostPath, dosPath);
}

bool UserPathToDos(const char* userPath, PathText& dosPath) {
    if (!userPath) return false;
    if (userPath[0] == '/') return HostPathToDosOnOwnDrive(userPath, dosPath);
    std::string text = userPath;
    std::replace(text.begin(), text.end(), '/', '\\');
    PathText full;
    if (text.size() <= FullPathCapacity && DosExpandPath(text.c_str(), full)) {
        dosPath = text;
        return true;
    }
    // Too deep below the current directory for a DOS path: the directory's own drive.
    char cwd[PATH_MAX];
    std::string host = userPath;
    std::replace(host.begin(), host.end(), '\\', '/');
    return getcwd(cwd, sizeof cwd) && HostPathToDosOnOwnDrive(JoinHost(cwd, host), dosPath);
}
