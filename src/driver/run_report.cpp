// The run's account of each data file it took on: one line per file on standard output once
// the terminal is restored, and the exit status that says how the run ended.
#include "driver/run_report.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/exit_status.h"

Text RefusalReason;
std::string BackupPath;
bool KeepBackup = false;

std::vector<FileAccount> FileAccounts;

std::string Utf8Text(const uint8_t* bytes, size_t count) {
    return TextAsUtf8(bytes, count);
}

std::string HostPathOf(const ShortStr<255>& dosPath) {
    std::string host;
    if (ResolveDosPath(dosPath.Str().c_str(), host, 255) != DosOk) {
        return Utf8Text(dosPath.data, dosPath.len);
    }
    return host;
}

void TakeOnDataFile(int16_t n) {
    // The account begun for the chosen file goes on (batch mode begins it before the program
    // starts, so that a start-up failure still gets its line). A data file that is a link is
    // worked on where its target lives, so the path taken last is the one the line names.
    std::string host = HostPathOf(FileSetPath(FileSet[n - 1].dataName));
    if (FileAccounts.empty() || FileAccounts.back().outcome != FileOutcome::Working ||
        (FileAccounts.back().hostPath != host && FileAccounts.back().entry != n &&
         BatchDataFile.Empty())) {
        FileAccounts.emplace_back();
    }
    FileAccounts.back().hostPath = host;
    FileAccounts.back().entry = n;
}

void EndDataFile(FileOutcome outcome, const std::string& why) {
    if (FileAccounts.empty()) return;
    FileAccount& account = FileAccounts.back();
    account.outcome = outcome;
    account.why = why;
    account.slots = SlotTotal;
    account.copied = CopiedCount;
    account.duplicates = DuplicateCount;
    account.purged = SlotTotal - MemoSlotCount - CopiedCount - DuplicateCount;
    account.backupPath = BackupPath;
}

int OutcomeStatus(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Rebuilt:
            return ExitDone;
        case FileOutcome::Stopped:
            return ExitStopped;
        case FileOutcome::Refused:
            return ExitRefused;
        case FileOutcome::SwapFailed:
            return ExitSwapFailed;
        case FileOutcome::Working:
            break;
    }
    return ExitHalted;
}

namespace {

// How much a script needs to hear about a status: a stop ends the whole run, so it is told
// above all; then the endings that leave work undone, from a start-up failure down.
int Severity(int status) {
    switch (status) {
        case ExitDone:
            return 0;
        case ExitNothingChosen:
            return 1;
        case ExitRefused:
            return 2;
        case ExitSwapFailed:
            return 3;
        case ExitHalted:
            return 4;
        case ExitOutOfMemory:
            return 5;
        case ExitHungUp:
            return 7;
        case ExitStopped:
            return 8;
        default:
            return 6;  // kvfix could not start, or a run-time error's own number
    }
}

std::string Count(int32_t value) {
    return std::to_string(value);
}

}  // namespace

int WorseExitStatus(int a, int b) {
    return Severity(b) > Severity(a) ? b : a;
}

std::string AccountLine(const FileAccount& account, int exitCode) {
    std::string line = account.hostPath + ": ";
    switch (account.outcome) {
        case FileOutcome::Rebuilt:
            line += "rebuilt: " + Count(account.slots) + " slots, copied " + Count(account.copied) +
                    ", purged " + Count(account.purged) + ", duplicates removed " +
                    Count(account.duplicates);
            if (!account.reportPath.empty()) line += "; report " + account.reportPath;
            if (!account.lostPath.empty()) line += "; lost and found " + account.lostPath;
            if (!account.backupPath.empty()) line += "; backup " + account.backupPath;
            if (exitCode == ExitHalted) line += "; then a file error halted kvfix (see KVIOERR.OR)";
            return line;
        case FileOutcome::Stopped:
            return line + "stopped; the data file is unchanged";
        case FileOutcome::Refused:
            return line + "refused: " + account.why + "; the data file is unchanged";
        case FileOutcome::SwapFailed:
            return line + "not replaced: " + account.why;
        case FileOutcome::Working:
            break;
    }
    switch (exitCode) {
        case ExitHalted:
            return line +
                   "halted by a file error (logged in KVIOERR.OR); the data file is unchanged";
        case ExitOutOfMemory:
            return line + "halted: out of memory; the data file is unchanged";
        case ExitHungUp:
            return line + "stopped: the terminal went away; the data file is unchanged";
        case ExitStopped:
            return line + "stopped; the data file is unchanged";
        case ExitRefused:
            return line + "refused: " + Utf8Text(RefusalReason.data, RefusalReason.len) +
                   "; the data file is unchanged";
        case ExitSwapFailed:
            return line + "not replaced: the rebuilt files could not take the old ones' place";
        case ExitCannotStart:
            return line + "not rebuilt: kvfix could not start";
        default:
            return line + "halted by run-time error " + std::to_string(exitCode) +
                   "; the data file is unchanged";
    }
}

void PrintFileAccounts(int exitCode) {
    for (const FileAccount& account : FileAccounts) {
        std::string line = AccountLine(account, exitCode) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    FileAccounts.clear();
}
