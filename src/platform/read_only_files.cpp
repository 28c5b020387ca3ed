// The files the check reads: paths as the user gives them, and sibling files found as DOS finds
// them.
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"
#include "platform/platform_state.h"

namespace {

// `name` in host directory `directory`: the exact entry, else the first in sorted order equal
// to it ignoring ASCII case, else the name as written.
std::string FindEntry(const std::string& directory, const std::string& name) {
    std::string exact = directory.empty() ? name : JoinHost(directory, name);
    struct stat info;
    if (Host->lstat(exact.c_str(), &info) == 0) return exact;
    std::string found;
    if (Host->findIgnoringCase(directory.empty() ? "." : directory.c_str(), name, found) != 0)
        found.clear();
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
