// DOS names, wildcard matching of 8.3 names and the find-first / find-next directory search.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"
#include "platform/platform_state.h"

namespace {
constexpr size_t FullPathCapacity = 79;

bool IsNameChar(unsigned char ch) {
    if (ch >= 0x80) return true;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
        return true;
    return std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr && ch != 0;
}

// The 11-character directory-entry form of a name or pattern: the name part padded to 8, the
// extension padded to 3, both upper-cased; in a pattern "*" fills the rest of its part with "?".
void ToEntryForm(const char* text, char form[11]) {
    std::memset(form, ' ', 11);
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        std::memcpy(form, text, std::strlen(text));
        return;
    }
    const char* p = text;
    for (int part = 0; part < 2; ++part) {
        int first = part == 0 ? 0 : 8;
        int size = part == 0 ? 8 : 3;
        int filled = 0;
        while (*p && (part == 1 || *p != '.')) {
            if (*p == '*') {
                while (filled < size) form[first + filled++] = '?';
            } else if (filled < size) {
                char ch = *p;
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
                form[first + filled++] = ch;
            }
            ++p;
        }
        if (part == 0 && *p == '.') ++p;
    }
}

// Whether the name matches a pattern already in entry form.
bool MatchesEntryForm(const char wanted[11], const char* name) {
    char entry[11];
    ToEntryForm(name, entry);
    for (int i = 0; i < 11; ++i)
        if (wanted[i] != '?' && wanted[i] != entry[i]) return false;
    return true;
}

uint32_t PackedDosTime(time_t when) {
    struct tm local;
    if (!localtime_r(&when, &local) || local.tm_year < 80) return (1u << 5 | 1u) << 16;
    int year = local.tm_year - 80;
    if (year > 127) year = 127;
    uint32_t date = static_cast<uint32_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

// The name an entry is shown under: upper-cased; a host name that begins with a point is a
// hidden entry whose remainder must be a DOS name. Empty when the program cannot hold it.
std::string ShownName(const std::string& hostName, bool& hidden) {
    hidden = false;
    if (hostName == "." || hostName == "..") return hostName;
    if (hostName.size() > 1 && hostName[0] == '.') {
        hidden = true;
        std::string stem = hostName.substr(1);
        if (!IsDosName(stem) || hostName.size() > 12) return "";
        return UpperAscii(hostName);
    }
    return IsDosName(hostName) ? UpperAscii(hostName) : "";
}
// A pattern without wildcards that is itself a DOS name matches only the host names equal to it
// ignoring ASCII case (and, with AttrHidden, those of its hidden form ".NAME"): the least of
// each form is the one a listing would keep, so it is looked up without listing the directory.
// False when the listing is needed after all: a wildcard or a name DOS cannot hold, or a least
// variant that is gone or of a kind the search leaves out (a later variant might still match).
bool FindExactName(const std::string& host, const std::string& pattern, uint8_t searchAttr,
                   std::vector<std::string>& pending, int16_t& error) {
    error = DosOk;
    if (pattern.find_first_of("?*") != std::string::npos || !IsDosName(pattern)) return false;
    std::pair<std::string, std::string> found[2];  // shown name, host name
    int count = 0;
    for (const bool hidden : {false, true}) {
        // A hidden entry is shown under its host name, which must fit 8.3 with its point.
        if (hidden && (!(searchAttr & AttrHidden) || pattern.size() > 11)) continue;
        std::string name;
        if (Host->findIgnoringCase(host.c_str(), hidden ? "." + pattern : pattern, name) != 0) {
            int err = errno;
            error = err == ENOENT || err == ENOTDIR ? int16_t{DosPathNotFound}
                                                    : DosErrorFromHost(err);
            return true;
        }
        if (name.empty()) continue;
        struct stat info;
        if (Host->stat(JoinHost(host, name).c_str(), &info) != 0) return false;
        if (S_ISDIR(info.st_mode) ? !(searchAttr & AttrDirectory) : !S_ISREG(info.st_mode))
            return false;
        found[count++] = {UpperAscii(name), std::move(name)};
    }
    std::sort(found, found + count);
    for (int i = count - 1; i >= 0; --i) pending.push_back(std::move(found[i].second));
    return true;
}
}  // namespace

bool IsDosName(const std::string& name) {
    size_t point = name.find('.');
    std::string stem = name.substr(0, point);
    if (stem.empty() || stem.size() > 8) return false;
    for (unsigned char ch : stem)
        if (!IsNameChar(ch)) return false;
    if (point == std::string::npos) return true;
    std::string extension = name.substr(point + 1);
    if (extension.empty() || extension.size() > 3) return false;
    for (unsigned char ch : extension)
        if (!IsNameChar(ch)) return false;
    return true;
}

bool DosWildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    char wanted[11];
    ToEntryForm(pattern, wanted);
    return MatchesEntryForm(wanted, name);
}

int16_t DosFindFirst(const char* dosPattern, uint8_t searchAttr, DosSearchRec& rec) {
    rec.pending.clear();
    rec.directory.clear();
    rec.searchAttr = searchAttr;
    // The directory must fit a path; the pattern after it is at most an 8.3 name.
    if (!dosPattern || strnlen(dosPattern, FullPathCapacity + 13) > FullPathCapacity + 12)
        return DosPathNotFound;
    std::string text = dosPattern;
    size_t split = text.find_last_of("\\/:");
    std::string directoryText = split == std::string::npos ? "" : text.substr(0, split + 1);
    std::string pattern = text.substr(directoryText.size());
    if (directoryText.size() > FullPathCapacity || pattern.size() > 12) return DosPathNotFound;

    DosPathParts parts;
    std::string host;
    int16_t error = ParseAndResolve(directoryText.c_str(), parts, host);
    if (error != DosOk) return error;
    if (FindExactName(host, pattern, searchAttr, rec.pending, error)) {
        if (error != DosOk) return error;
        rec.directory = host;
        return DosFindNext(rec);
    }
    std::vector<std::string> names;
    if (Host->list(host.c_str(), names) != 0) {
        int err = errno;
        return err == ENOENT || err == ENOTDIR ? int16_t{DosPathNotFound} : DosErrorFromHost(err);
    }
    bool atRoot = parts.components.empty();
    std::vector<std::pair<std::string, std::string>> found;  // shown name, host name
    char wanted[11];
    ToEntryForm(pattern.c_str(), wanted);
    for (std::string& hostName : names) {
        // The pattern first, on the host name as it is (the entry form ignores case): only the
        // entries it matches are given the name they are shown under.
        const bool dots = hostName == "." || hostName == "..";
        const bool hidden = !dots && hostName.size() > 1 && hostName[0] == '.';
        if (dots && (atRoot || !(searchAttr & AttrDirectory))) continue;
        // A hidden entry is shown under its host name, which must fit 8.3 with its point.
        if (hidden && (!(searchAttr & AttrHidden) || pattern.size() > 11)) continue;
        if (!MatchesEntryForm(wanted, hidden ? hostName.c_str() + 1 : hostName.c_str())) continue;
        bool shownHidden = false;
        std::string shown = ShownName(hostName, shownHidden);
        if (shown.empty()) continue;
        struct stat info;
        if (Host->stat(JoinHost(host, hostName).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (!(searchAttr & AttrDirectory)) continue;
        } else if (!S_ISREG(info.st_mode)) {
            continue;
        }
        found.emplace_back(shown, hostName);
    }

    // Sorted by the shown name; of host names that differ only in case, the first in sorted
    // order is kept, the one that path resolution finds.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                found.end());
    for (auto it = found.rbegin(); it != found.rend(); ++it) rec.pending.push_back(it->second);
    rec.directory = host;
    return DosFindNext(rec);
}

int16_t DosFindNext(DosSearchRec& rec) {
    while (!rec.pending.empty()) {
        std::string hostName = std::move(rec.pending.back());
        rec.pending.pop_back();
        struct stat info;
        std::string path = JoinHost(rec.directory, hostName);
        if (Host->stat(path.c_str(), &info) != 0) continue;
        bool hidden = false;
        std::string shown = ShownName(hostName, hidden);
        uint8_t attr = 0;
        if (S_ISDIR(info.st_mode)) {
            attr = AttrDirectory;
        } else if (S_ISREG(info.st_mode)) {
            attr = AttrArchive;
            if (Host->access(path.c_str(), W_OK) != 0) attr |= AttrReadOnly;
        } else {
            continue;
        }
        if (hidden) attr |= AttrHidden;
        rec.attr = attr;
        rec.time = PackedDosTime(info.st_mtime);
        rec.size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
        rec.name = shown;
        return DosOk;
    }
    return DosNoMoreFiles;
}
