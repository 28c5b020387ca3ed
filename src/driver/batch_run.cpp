// Batch mode: the same rebuild without a terminal. Each data file named on the command line
// gets a whole run of the program on the headless device, one after another: the file comes
// from the command line instead of the selection window, the pause prompt never opens (no key
// ever comes), a refused key is settled by the --duplicates rule, and SIGINT or SIGTERM end the
// pass as Esc at the pause prompt does. Progress goes to standard error, the per-file lines to
// standard output; the exit status is the worst over the files.
#include <cstdio>
#include <string>

#include "dialogs/text_helpers.h"
#include "driver/run_report.h"
#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "platform/platform_start.h"
#include "screen/window_file.h"

PathText BatchDataFile;
bool SettleDuplicatesByRule = false;
DuplicatePolicy DuplicateRule = DuplicatePolicy::Stop;
bool StopForDuplicate = false;
std::string DuplicateStopReason;
SlotProgress SlotProgressHook = nullptr;

namespace {

// The progress of the current file on standard error: a bar redrawn in place on a terminal,
// else a line at each tenth.
struct ProgressState {
    std::string name;
    bool terminal = false;
    bool lineOpen = false;
    int tenthsShown = 0;
    uint64_t startMs = 0, drawnMs = 0;
};
ProgressState Progress;

void EndProgressLine() {
    if (Progress.lineOpen) std::fputc('\n', stderr);
    Progress.lineOpen = false;
    std::fflush(stderr);
}

void ShowProgress(int32_t slot, int32_t lastSlot) {
    if (Progress.terminal) {
        // The host clock is looked at only now and then: a slot costs far less than a look.
        if (slot != lastSlot && slot % 4096 != 0) return;
        uint64_t now = HostMilliseconds();
        if (slot != lastSlot && Progress.lineOpen && now - Progress.drawnMs < 200) return;
        Progress.drawnMs = now;
        constexpr int Cells = 30;
        int full = lastSlot > 0 ? static_cast<int>(int64_t{slot} * Cells / lastSlot) : Cells;
        std::string bar(static_cast<size_t>(full), '#');
        bar.append(static_cast<size_t>(Cells - full), '.');
        uint64_t elapsed = now - Progress.startMs;
        unsigned long long rate = elapsed > 0 ? uint64_t(slot) * 1000u / elapsed : 0;
        std::fprintf(stderr, "\r%s [%s] %d/%d slots, %llu slots/s ", Progress.name.c_str(),
                     bar.c_str(), slot, lastSlot, rate);
        Progress.lineOpen = true;
        if (slot == lastSlot) EndProgressLine();
        return;
    }
    int tenths = lastSlot > 0 ? static_cast<int>(int64_t{slot} * 10 / lastSlot) : 10;
    if (tenths <= Progress.tenthsShown) return;
    Progress.tenthsShown = tenths;
    std::fprintf(stderr, "kvfix: %s: %d%% (%d of %d slots)\n", Progress.name.c_str(), tenths * 10,
                 slot, lastSlot);
    std::fflush(stderr);
}

[[noreturn]] void UnwindProgram(int code) {
    throw ProgramEnded{code};
}

// What the program left on its screen when it ended by itself in an unusual way (a start-up
// failure, the halt screen, the out-of-memory box): the operator of a script sees it on
// standard error. The halt's last row asks for a key that batch mode does not wait for.
void ShowEndingScreen(int code) {
    if (code == ExitDone || code == ExitStopped || code == ExitRefused || code == ExitSwapFailed ||
        code == ExitNothingChosen)
        return;
    std::string text = ScreenAsUtf8Lines();
    size_t start = 0;
    for (int row = 0; start < text.size(); ++row) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (code != ExitHalted || row < 2) {
            std::fprintf(stderr, "kvfix: %s\n", text.substr(start, end - start).c_str());
        }
        start = end + 1;
    }
    std::fflush(stderr);
}

// Why `file` cannot be taken on, with its full DOS path in `full`; empty when it can.
std::string CheckBatchFile(const std::string& file, PathText& full) {
    PathText dos;
    if (!UserPathToDos(file.c_str(), dos) || !DosExpandPath(dos.Str().c_str(), full)) {
        return "no DOS drive holds this path, or it is too long (see KVDRIVES)";
    }
    ShortStr<67> directory;
    ShortStr<8> name;
    ShortStr<4> extension;
    DosSplitPath(full.Str().c_str(), directory, name, extension);
    if (!(extension == ".BLF")) return "not a data file: its name must end in .BLF";
    std::string host;
    if (ResolveDosPath(full.Str().c_str(), host) != DosOk) return "no such file";
    DosHandle handle = NoHandle;
    if (DosOpen(full.Str().c_str(), DosAccess::ReadOnly, handle) != DosOk) {
        return "no such file, or it cannot be read";
    }
    DosClose(handle);
    return {};
}

int RunBatchFile(const std::string& file, const GeneratedTables& tables, const char* program) {
    const char* argv[] = {program};
    StartPlatformUnattended(1, argv);
    StopForDuplicate = false;
    DuplicateStopReason.clear();
    FileAccounts.clear();
    FileAccount account;
    account.hostPath = file;
    PathText full;
    account.why = CheckBatchFile(file, full);
    if (!account.why.empty()) {
        account.outcome = FileOutcome::Refused;
        std::string line = AccountLine(account, ExitRefused) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return ExitRefused;
    }
    account.hostPath = HostPathOf(full);
    FileAccounts.push_back(account);
    BatchDataFile = full;

    Progress = ProgressState{};
    Progress.name = account.hostPath;
    Progress.terminal = StandardErrorIsTerminal();
    Progress.startMs = HostMilliseconds();
    SetTerminator(UnwindProgram);
    int code = ExitDone;
    try {
        RunProgram(tables);
    } catch (const ProgramEnded& end) {
        code = end.code;
    }
    EndProgressLine();
    ShowEndingScreen(code);
    ReleaseFileSet();
    BatchDataFile = "";
    return code;
}

}  // namespace

void TakeBatchDataFile() {
    ShortStr<67> directory;
    ShortStr<8> name;
    ShortStr<4> extension;
    DosSplitPath(BatchDataFile.Str().c_str(), directory, name, extension);
    DataDirectory = directory;
    NameFileSet(RemoveSpaces(name));
}

bool StopRequestedInBatch() {
    return StopForDuplicate || (Unattended && StopSignalled());
}

void RunBatch(const CommandOptions& options, const GeneratedTables& tables) {
    CatchStopSignals();
    KeepBackup = options.backup;
    SettleDuplicatesByRule = true;
    DuplicateRule = options.duplicates;
    SlotProgressHook = ShowProgress;
    const char* program = options.programArgs.empty() ? "kvfix" : options.programArgs[0];
    int worst = ExitDone;
    for (const std::string& file : options.files) {
        // A stop signal ends the whole run: the files after it are not taken on.
        if (StopSignalled()) {
            worst = WorseExitStatus(worst, ExitStopped);
            break;
        }
        worst = WorseExitStatus(worst, RunBatchFile(file, tables, program));
    }
    SetTerminator(nullptr);
    EndProgram(worst);
}
