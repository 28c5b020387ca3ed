// Read-only file access for the check: paths as the user gives them, sibling files found as
// DOS finds them, and opening for reading only (no create, no lock, no write).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/platform_state.h"

namespace {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

// `name` in host directory `directory`: the exact entry, else the first in sorted order equal
// to it ignoring ASCII case, else the name as written.
std::string FindEntry(const std::string& directory, const std::string& name) {
    std::string exact = directory.empty() ? name : JoinHost(directory, name);
    struct stat info;
    if (lstat(exact.c_str(), &info) == 0) return exact;
    std::string found;
    if (DIR* dir = opendir(directory.empty() ? "." : directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string candidate = entry->d_name;
            if (EqualIgnoringAsciiCase(candidate, name) && (found.empty() || candidate < found))
                found = candidate;
        }
        closedir(dir);
    }
    if (found.empty()) return exact;
    return directory.empty() ? found : JoinHost(directory, found);
}

bool IsDosForm(const char* path) {
    const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    return drive || std::strchr(path, '\\') != nullptr;
}

}  // namespace

int16_t ResolveUserFile(const char* userPath, std::string& hostPath) {
    if (!userPath || !*userPath) return DosFileNotFound;
    if (IsDosForm(userPath)) return ResolveDosPath(userPath, hostPath);
    std::string text = userPath;
    size_t slash = text.find_last_of('/');
    if (slash == std::string::npos) {
        hostPath = FindEntry("", text);
    } else {
        std::string directory = slash == 0 ? "/" : text.substr(0, slash);
        hostPath = FindEntry(directory, text.substr(slash + 1));
    }
    return DosOk;
}

std::string HostSiblingFile(const std::string& hostPath, const std::string& name) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return FindEntry("", name);
    return FindEntry(slash == 0 ? "/" : hostPath.substr(0, slash), name);
}

int16_t OpenFileForReading(const std::string& hostPath, DosHandle& handle) {
    handle = NoHandle;
    // O_NONBLOCK: a FIFO planted under the name does not hang the check; it is refused below.
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return DosErrorFromHost(errno);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return DosAccessDenied;
    }
    int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle = fd;
    return DosOk;
}
