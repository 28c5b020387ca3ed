// Safe repair: the old files of a data file are never touched until the new ones are complete,
// then all of them change together.
//
// Before anything is created (GuardDataFile):
// 1. A data file that is a symbolic link is rebuilt where the file it leads to lives.
// 2. The data file is locked for the whole run; a file another kvfix or a program of the
//    application locks or writes is refused.
// 3. A swap that an earlier run recorded but did not finish is finished; files a killed run
//    left behind are removed without a word.
// 4. The checks: a file that does not look like a data file of the layout, a read-only index
//    file, a directory that cannot be written or lacks the space for the new files are refused.
// The new files are made under names of their own (NAME.TMP, NAME.T1 to NAME.T4) with the old
// files' owner and permission bits, and taken away on every early end.
//
// The swap (SwapFileSet):
// 1. The new files are on the disk and closed; the data file is checked to be as it was.
// 2. With -B the old files are kept in a new folder of the data directory.
// 3. The intent file NAME.SWP lists the renames, in their order, and reaches the disk.
// 4. Each new file is renamed over its old name in one step (index files first, the data file
//    last), the directory synced; then the intent file goes.
// A run killed during step 4 leaves the intent file, and the next run finishes the renames.
#include <algorithm>
#include <string>

#include "dialogs/message_box.h"
#include "dialogs/text_helpers.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "platform/file_guard.h"
#include "screen/window_file.h"
#include "screen/window_text.h"

namespace {

constexpr double BoxSeconds = 4.0;
// Slots whose marks are looked at to tell a data file: all of a smaller file, else this many
// spread evenly over it.
constexpr int32_t MarksLookedAt = 4096;
constexpr const char* IntentHeader = "KVFIX SWAP";
constexpr const char* IntentEnd = "END";

// The run-time guard of one data file.
struct Guard {
    DosHandle lock = NoHandle;  // holds the lock on the data file
    FileStamp stamp;            // the data file when the run began
    FileOwnership data;
    std::array<FileOwnership, IndexSlots> index{};
    bool temporariesOurs = false;  // the temporary names are this run's to remove
};
std::vector<Guard> Guards;

// The data file's name up to its first point, then `extension` (".TMP").
ShortStr<14> SiblingName(const FileSetEntry& entry, const char* extension) {
    ShortStr<14> name = entry.dataName;
    if (int point = name.Find('.')) name.Truncate(point - 1);
    return name + extension;
}

ShortStr<14> IntentName(const FileSetEntry& entry) {
    return SiblingName(entry, ".SWP");
}

std::string PathOf(const ShortStr<14>& name) {
    return FileSetPath(name).Str();
}

// One rename of the swap: the new file and the name it takes.
struct SwapStep {
    ShortStr<14> from, to;
};

// The renames of the swap, in their order: index files first, the data file last.
std::vector<SwapStep> SwapSteps(const FileSetEntry& entry) {
    std::vector<SwapStep> steps;
    for (int j = 1; j <= IndexSlots; ++j)
        if (entry.KeyLength[j - 1] > 0)
            steps.push_back({TempIndexName(entry, j), entry.indexNames[j - 1]});
    steps.push_back({SiblingName(entry, ".TMP"), entry.dataName});
    return steps;
}

std::string IntentText(const std::vector<SwapStep>& steps) {
    std::string text = std::string(IntentHeader) + "\r\n";
    for (const SwapStep& step : steps) text += step.from.Str() + " " + step.to.Str() + "\r\n";
    return text + IntentEnd + "\r\n";
}

// The renames an intent file records, when it is whole and names only files of this data file
// (every slot's names are accepted, so a changed layout still finishes an earlier swap).
bool ReadIntent(const FileSetEntry& entry, const std::string& text, std::vector<SwapStep>& steps) {
    FileSetEntry every = entry;
    for (int j = 0; j < IndexSlots; ++j) every.KeyLength[j] = 1;
    const std::vector<SwapStep> allowed = SwapSteps(every);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return false;  // cut short by a kill
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() < 2 || lines.front() != IntentHeader || lines.back() != IntentEnd)
        return false;
    steps.clear();
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        auto match = std::find_if(allowed.begin(), allowed.end(), [&](const SwapStep& step) {
            return lines[i] == step.from.Str() + " " + step.to.Str();
        });
        if (match == allowed.end()) return false;
        steps.push_back(*match);
    }
    return true;
}

void Refuse(const Text& name, int message) {
    RefusalReason = RebuildMessages[message];
    RefusedName = name;
}

// Renames each new file that is still there over its name; false when one cannot.
bool RunSwapSteps(const std::vector<SwapStep>& steps) {
    for (const SwapStep& step : steps) {
        if (DosEntryKind(PathOf(step.from).c_str()) != EntryKind::Regular) continue;  // done
        if (DosReplace(PathOf(step.from).c_str(), PathOf(step.to).c_str()) != DosOk) return false;
    }
    return DosSyncDirectory(DataPath.Str().c_str()) == DosOk;
}

// Opens and locks the data file; false (with the refusal) when another holds a lock on it.
// A file that cannot be opened is left to the engine's open, which reports it as before.
bool LockDataFile(Guard& guard, const FileSetEntry& entry) {
    if (guard.lock != NoHandle) DosClose(guard.lock);
    guard.lock = NoHandle;
    if (DosOpen(PathOf(entry.dataName).c_str(), DosAccess::ReadWrite, guard.lock) != DosOk) {
        guard.lock = NoHandle;
        return true;
    }
    if (DosLockWholeFile(guard.lock) != DosOk) {
        Refuse(entry.dataName, 27);
        return false;
    }
    return true;
}

// A swap an earlier run recorded: finished (and said so), or, when its record is not whole
// (the run was killed before it reached the disk, so nothing was renamed), dropped.
bool FinishEarlierSwap(Guard& guard, const FileSetEntry& entry) {
    const std::string intent = PathOf(IntentName(entry));
    if (DosEntryKind(intent.c_str()) == EntryKind::Missing) return true;
    std::string text;
    std::vector<SwapStep> steps;
    if (DosEntryKind(intent.c_str()) == EntryKind::Regular &&
        DosReadWholeFile(intent.c_str(), text) == DosOk && ReadIntent(entry, text, steps)) {
        if (!RunSwapSteps(steps)) {
            Refuse(entry.dataName, 37);
            RefusalStatus = ExitSwapFailed;
            return false;
        }
        ShowMessageBox(RebuildMessages[1], entry.dataName + ": " + RebuildMessages[34], BoxSeconds);
        // The data file's name now holds the new file: that one is locked.
        if (!LockDataFile(guard, entry)) return false;
    }
    if (DosDelete(intent.c_str()) != DosOk) {
        Refuse(IntentName(entry), 33);
        return false;
    }
    return true;
}

// The temporary files a killed run left behind go silently; false when one cannot.
bool RemoveLeftovers(const FileSetEntry& entry) {
    std::vector<ShortStr<14>> names = {SiblingName(entry, ".TMP")};
    for (int j = 1; j <= IndexSlots; ++j) names.push_back(TempIndexName(entry, j));
    for (const ShortStr<14>& name : names) {
        if (DosEntryKind(PathOf(name).c_str()) == EntryKind::Missing) continue;
        if (DosDelete(PathOf(name).c_str()) != DosOk) {
            Refuse(name, 33);
            return false;
        }
    }
    return true;
}

// A slot mark a data file can hold: a record (0), a memo record (-2), or a deleted slot's link
// (-1, the end of the chain, or a slot of the file).
bool PlausibleMark(int32_t mark, int32_t slots) {
    return mark == 0 || mark == -2 || mark == -1 || (mark >= 1 && mark < slots);
}

// True when the file is shorter than one record, or most of the marks looked at are none a
// data file holds (a text file, say).
bool NotADataFile(DosHandle handle, uint16_t recordLength) {
    int16_t error = DosOk;
    int64_t size = DosFileSize(handle, error);
    if (error != DosOk || size < recordLength) return true;
    const int64_t slots64 = size / recordLength;
    const int32_t slots = static_cast<int32_t>(std::min<int64_t>(slots64, INT32_MAX));
    const int32_t last = slots - 1;
    if (last < 1) return false;
    const int32_t looked = std::min(last, MarksLookedAt);
    int32_t suspect = 0;
    for (int32_t i = 0; i < looked; ++i) {
        int32_t slot = 1 + static_cast<int32_t>(int64_t{i} * last / looked);
        uint8_t bytes[4] = {};
        uint32_t moved = 0;
        DosReadAt(handle, int64_t{slot} * recordLength, bytes, 4, moved);
        int32_t mark = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | bytes[1] << 8 |
                                            bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        if (moved != 4 || !PlausibleMark(mark, slots)) ++suspect;
    }
    return 2 * int64_t{suspect} > looked;
}

// The refusal for the file at `name` when another process uses it; true when none.
bool FreeOfOthers(const ShortStr<14>& name) {
    switch (DosFileUseByOthers(PathOf(name).c_str())) {
        case FileUse::Locked:
            Refuse(name, 27);
            return false;
        case FileUse::OpenForWriting:
            Refuse(name, 28);
            return false;
        default:
            return true;
    }
}

// The checks before anything is created; the refusal of the first that fails.
bool CheckFileSet(Guard& guard, const FileSetEntry& entry) {
    if (NotADataFile(guard.lock, entry.recordLength)) {
        Refuse(entry.dataName, 26);
        return false;
    }
    int16_t error = DosOk;
    int64_t needed = DosFileSize(guard.lock, error);
    for (int j = 0; j < IndexSlots; ++j) {
        if (entry.KeyLength[j] == 0) continue;
        const std::string path = PathOf(entry.indexNames[j]);
        EntryKind kind = DosEntryKind(path.c_str());
        if (kind == EntryKind::Missing || kind == EntryKind::Link) continue;
        if (kind != EntryKind::Regular || !DosMayWrite(path.c_str())) {
            Refuse(entry.indexNames[j], 31);
            return false;
        }
        if (!FreeOfOthers(entry.indexNames[j])) return false;
        DosHandle handle = NoHandle;
        if (DosOpen(path.c_str(), DosAccess::ReadOnly, handle) == DosOk) {
            needed += std::max<int64_t>(0, DosFileSize(handle, error));
            DosClose(handle);
        }
    }
    int64_t free = DosFreeSpace(DataPath.Str().c_str());
    if (free >= 0 && free < needed) {
        Refuse(entry.dataName, 30);
        return false;
    }
    return true;
}

// A data file that is a link: the file set moves to the directory and name of the file it
// leads to, so the new files are made beside it and the rename keeps the link a link.
bool FollowDataLink(FileSetEntry& entry) {
    bool isLink = false;
    PathText target;
    int16_t error = DosFollowLink(PathOf(entry.dataName).c_str(), isLink, target);
    if (!isLink) return true;
    ShortStr<67> directory;
    ShortStr<8> name;
    ShortStr<4> extension;
    DosSplitPath(target.Str().c_str(), directory, name, extension);
    if (error != DosOk || directory.Length() + 12 > EnginePathCapacity) {
        Refuse(entry.dataName, 32);
        return false;
    }
    DataPath = directory;
    entry.dataName = name + extension;
    for (int j = 1; j <= IndexSlots; ++j) {
        Text indexName = name + ".K";
        indexName.Append(static_cast<uint8_t>('0' + j));
        entry.indexNames[j - 1] = indexName;
    }
    return true;
}

// The new files of a data file that is being dropped: handles closed without writing (their
// cached pages are not wanted), names removed.
void DropTemporaries(FileSetEntry& entry, Guard& guard) {
    if (!guard.temporariesOurs) return;
    for (int j = 1; j <= IndexSlots; ++j) {
        if (IndexFile* index = entry.index[j - 1]) {
            DosClose(index->data.file.handle);
            index->data.file.handle = NoHandle;
        }
        DosDelete(PathOf(TempIndexName(entry, j)).c_str());
    }
    DosDelete(PathOf(SiblingName(entry, ".TMP")).c_str());
}

// At the end of the program, by any path: the locks of the run are given up.
void ReleaseLocks() {
    for (Guard& guard : Guards) {
        if (guard.lock != NoHandle) DosClose(guard.lock);
        guard.lock = NoHandle;
    }
}

// Before the halt screen: the files the halted run was building go (the old ones are intact).
void RemoveOnHalt() {
    if (TmpFile.file.handle != NoHandle) {
        DosClose(TmpFile.file.handle);
        TmpFile.file.handle = NoHandle;
    }
    RemoveTemporaryFiles();
}

// The folder name of a backup: the data file's name and the date and time.
std::string BackupFolderName(const FileSetEntry& entry) {
    DosDateTime now = DosGetDateTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "-%04u%02u%02u-%02u%02u%02u", unsigned{now.year},
                  unsigned{now.month}, unsigned{now.day}, unsigned{now.hour}, unsigned{now.minute},
                  unsigned{now.second});
    std::string base = SiblingName(entry, "").Str();
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return base + "-backup" + stamp;
}

// -B: the data file and the index files about to be replaced, kept in a new folder.
bool KeepOldFiles(const FileSetEntry& entry, const std::vector<SwapStep>& steps) {
    if (DosMakeNewFolder(DataPath.Str().c_str(), BackupFolderName(entry), BackupPath) != DosOk)
        return false;
    for (const SwapStep& step : steps) {
        const std::string old = PathOf(step.to);
        if (DosEntryKind(old.c_str()) != EntryKind::Regular) continue;
        if (DosKeepFileIn(old.c_str(), BackupPath) != DosOk) return false;
    }
    return true;
}

// A box's reason as the per-file line gives it: up to its first ";" or final ".", in UTF-8.
std::string ReasonForLine(const Text& text) {
    std::string reason = Utf8Text(text.data, text.len);
    reason = reason.substr(0, reason.find(';'));
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason;
}

// The run ends after the swap could not be made.
[[noreturn]] void EndSwapFailed(FileSetEntry& entry, int message) {
    EndDataFile(FileOutcome::SwapFailed,
                ReasonForLine(entry.dataName + ": " + RebuildMessages[message]));
    Beep(1);
    ShowMessageBox(RebuildMessages[1], entry.dataName + ": " + RebuildMessages[message],
                   BoxSeconds);
    SetWindowShown(0, MainWindow);
    ClrScr();
    EndProgram(ExitSwapFailed);
}

}  // namespace

Text RefusedName;
int RefusalStatus = ExitRefused;

ShortStr<14> TempIndexName(const FileSetEntry& entry, int j) {
    ShortStr<14> name = SiblingName(entry, ".T");
    name.Append(static_cast<uint8_t>('0' + j));
    return name;
}

bool GuardDataFile(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    if (n == 1) {
        Guards.assign(FileSet.size(), Guard{});
        RegisterExitStep(ReleaseLocks);
    }
    Guards.resize(FileSet.size());
    Guard& guard = Guards[n - 1];
    guard = Guard{};
    RefusalReason = RefusedName = "";
    RefusalStatus = ExitRefused;
    BackupPath.clear();
    NewFileMode = 0666;
    if (!FollowDataLink(entry)) return false;
    // A data file the engine cannot open is left to its open, which reports it as before.
    if (DosEntryKind(PathOf(entry.dataName).c_str()) != EntryKind::Regular) return true;
    if (!DosDirectoryWritable(DataPath.Str().c_str())) {
        Refuse(entry.dataName, 29);
        return false;
    }
    if (!FreeOfOthers(entry.dataName)) return false;
    if (!LockDataFile(guard, entry)) return false;
    if (guard.lock == NoHandle) return true;
    if (!FinishEarlierSwap(guard, entry) || !RemoveLeftovers(entry)) return false;
    if (!CheckFileSet(guard, entry)) return false;

    guard.stamp = DosHandleStamp(guard.lock);
    guard.data = DosHandleOwnership(guard.lock);
    for (int j = 0; j < IndexSlots; ++j) {
        guard.index[j] = DosPathOwnership(PathOf(entry.indexNames[j]).c_str());
        if (!guard.index[j].known) guard.index[j] = guard.data;
    }
    // Every file made from now on starts with the data file's permission bits, never wider.
    if (guard.data.known) NewFileMode = guard.data.mode & 0666;
    guard.temporariesOurs = true;
    HaltHook = RemoveOnHalt;
    return true;
}

void GiveNewFileOwnership(int16_t n, int j, DosHandle handle) {
    if (n < 1 || static_cast<size_t>(n) > Guards.size()) return;
    const Guard& guard = Guards[n - 1];
    DosGiveOwnership(handle, j == 0 ? guard.data : guard.index[j - 1]);
}

void RemoveTemporaryFiles() {
    for (size_t i = 0; i < Guards.size() && i < FileSet.size(); ++i)
        DropTemporaries(FileSet[i], Guards[i]);
}

[[noreturn]] void EndRefused() {
    EndDataFile(RefusalStatus == ExitSwapFailed ? FileOutcome::SwapFailed : FileOutcome::Refused,
                ReasonForLine(RefusedName + ": " + RefusalReason));
    Beep(1);
    // Unattended (batch mode) no key is read: the box closes by itself.
    ShowMessageBox(RebuildMessages[1], RefusedName + ": " + RefusalReason,
                   Unattended ? BoxSeconds : 0);
    if (!Unattended) ReadKeyCode();
    ClrScr();
    EndProgram(RefusalStatus);
}

void SwapFileSet(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    Guard& guard = Guards[n - 1];
    // 1. The new files on the disk, closed; the old data file as it was when the run began.
    CommitDataFile(TmpFile);
    CloseDataFile(TmpFile);
    for (int j = 0; j < IndexSlots; ++j) {
        if (IndexFile* index = entry.index[j]) {
            CommitIndexFile(*index);
            CloseIndexFile(*index);
            delete index;
            entry.index[j] = nullptr;
        }
    }
    HaltHook = nullptr;
    if (guard.lock != NoHandle && (DosHandleStamp(guard.lock) != guard.stamp ||
                                   !DosSameFile(PathOf(entry.dataName).c_str(), guard.lock))) {
        RemoveTemporaryFiles();
        EndSwapFailed(entry, 36);
    }
    // 2.
    const std::vector<SwapStep> steps = SwapSteps(entry);
    if (KeepBackup && !KeepOldFiles(entry, steps)) {
        RemoveTemporaryFiles();
        EndSwapFailed(entry, 38);
    }
    // 3. The intent, whole on the disk before the first rename.
    const std::string intent = PathOf(IntentName(entry));
    const std::string text = IntentText(steps);
    DosHandle handle = NoHandle;
    uint32_t moved = 0;
    bool recorded =
        DosCreate(intent.c_str(), handle) == DosOk &&
        DosWrite(handle, text.data(), static_cast<uint32_t>(text.size()), moved) == DosOk &&
        DosCommit(handle) == DosOk;
    if (handle != NoHandle && DosClose(handle) != DosOk) recorded = false;
    if (!recorded || DosSyncDirectory(DataPath.Str().c_str()) != DosOk) {
        DosDelete(intent.c_str());
        RemoveTemporaryFiles();
        EndSwapFailed(entry, 35);
    }
    // The new data file is locked before it takes the name, so the run keeps its lock.
    DosHandle newLock = NoHandle;
    if (DosOpen(PathOf(steps.back().from).c_str(), DosAccess::ReadWrite, newLock) == DosOk)
        DosLockWholeFile(newLock);
    // 4.
    if (!RunSwapSteps(steps)) EndSwapFailed(entry, 37);
    DosDelete(intent.c_str());
    DosSyncDirectory(DataPath.Str().c_str());
    guard.temporariesOurs = false;
    if (guard.lock != NoHandle) DosClose(guard.lock);
    guard.lock = newLock;
}
