// The program body: its checks, the choice and opening of the file set, MainWindow, the
// per-file frame and the end of the run.
#include "dialogs/command_line.h"
#include "dialogs/message_box.h"
#include "dialogs/screen_saver.h"
#include "dialogs/text_helpers.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "platform/pc_input.h"
#include "runtime/global_space.h"
#include "screen/cells.h"
#include "screen/window_file.h"
#include "screen/window_text.h"

namespace {

constexpr double BoxSeconds = 4.0;

// The text without the blanks around it. A host directory may hold blanks inside its name
// ("my data"), so only the padding goes: removing every blank would name another directory.
PathText TrimBlanks(const PathText& text) {
    int first = 1, last = text.Length();
    while (first <= last && text.At(first) == ' ') ++first;
    while (last >= first && text.At(last) == ' ') --last;
    return text.Copy(first, last - first + 1);
}

void StopBox(const Text& title, const Text& text) {
    Beep(1);
    ShowMessageBox(title, text, BoxSeconds);
}

// The frame around the rebuild of data file n; false when the run ended early.
bool RebuildDataFile(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    // 1-2. Counters, and whether memo chains are salvaged.
    SlotTotal = CopiedCount = DuplicateCount = MemoSlotCount = 0;
    if (n == 1) HasMemoFields = TableHasMemoFields(entry.fieldTable);
    // 3-4. The working line, and the file's own row.
    WriteWindowText(CentreText(RebuildMessages[15], 78), 0, 1, 23, MainWindow);
    ++LineCounter;
    WriteWindowText(entry.dataName, 0, 1, static_cast<uint8_t>(LineCounter), MainWindow);
    // 5-6. The copy pass, then the summary and the swap.
    TakeOnDataFile(n);
    if (!CopyPass(n)) return false;
    CompleteDataFile(n);
    EndDataFile(FileOutcome::Rebuilt);
    WriteDropReport(n);
    return true;
}

[[noreturn]] void EndRun(int code) {
    // 16-17.
    SetWindowShown(0, MainWindow);
    ClrScr();
    EndProgram(code);
}

[[noreturn]] void EndBeforeMainWindow(int code) {
    ClrScr();
    EndProgram(code);
}

}  // namespace

Window* OpenShownPopup(int16_t x, int16_t y, uint8_t width, uint8_t height, uint8_t fillAttr,
                       uint8_t frameAttr) {
    if (!OpenWindow(0, x, y, width, height, fillAttr, frameAttr, 8, SingleLineFrame, 1, "")) {
        return nullptr;
    }
    Window* win = TopWindow;
    win->shown = 1;
    RefreshWindow(win);
    return win;
}

void StartManUnit() {
    // The KV_MAN section and window 6 are loaded (either can end the program when missing)
    // but nothing else uses them, and its exit step has nothing to release.
    LoadMessageSection("KVLANG.LAN", "KV_MAN", ManMessages);
    RegisterExitStep([] {});
    Window* manWindow = nullptr;
    LoadWindowFile("KV_UTIL.IWF", 6, 1, &manWindow);
}

void StartRebuildDriver() {
    MemoMark = -2;
}

void RunRebuild() {
    // 1-4.
    ClrScr();
    LoadWindowFile("KV_UTIL.IWF", 7, 1, &MainWindow);
    LineCounter = 1;
    AdoptRecordLength = true;
    UseBufferedTransfers(DosGetEnv("KVMEMORY"));
    UseKeyWorkers(DosGetEnv("KVTHREADS"));
    LoadMessageSection("KVLANG.LAN", "KVPFIXSKL", RebuildMessages);

    // 5-6. The checks.
    if (RequiresParent && !StartedByParent) {
        StopBox(RebuildMessages[1], RebuildMessages[2]);
        EndBeforeMainWindow(ExitCannotStart);
    }
    if (!ReadCommandLine()) {
        StopBox(RebuildMessages[1], RebuildMessages[3]);
        EndBeforeMainWindow(ExitCannotStart);
    }

    // 7-8. The operator's choice and the directory of every file name.
    if (BatchDataFile.Empty()) {
        ChooseDataFile();
    } else {
        TakeBatchDataFile();
    }
    // Esc in the selection window leaves the names without a file name.
    const bool nothingChosen = !FileSet.empty() && FileSet[0].dataName.At(1) == '.';
    DataPath = TrimBlanks(DataDirectory);
    if (!DataPath.Empty() && DataPath.Last() != '\\') DataPath.Append('\\');
    // From here a halt or a refusal has a data file to name on standard output.
    if (!nothingChosen && !FileSet.empty()) TakeOnDataFile(1);

    // 9. The opening notice while the file set is opened.
    Text notice = RebuildMessages[4];
    FileSetOpen = false;
    if (Window* win = OpenShownPopup(static_cast<int16_t>((80 - notice.Length()) / 2), 12,
                                     static_cast<uint8_t>(notice.Length()), 1, 0x1F, 0x1F)) {
        WriteWindowText(notice, 0, 1, 1, win);
        SetWindowShown(1, win);
        OpenFileSet();
        CloseWindow(win);
    }
    // 10. A refused data file ends the run with its own box; nothing was changed.
    if (FileSetRefused) EndRefused();
    if (!FileSetOpen) {
        StopBox("", RebuildMessages[22]);
        if (nothingChosen) EndBeforeMainWindow(ExitNothingChosen);
        EndDataFile(FileOutcome::Refused,
                    "the data file cannot be opened, or one of its index files cannot be made");
        EndBeforeMainWindow(ExitRefused);
    }

    // 11-12. No screen saver while rebuilding; MainWindow with its title and first row.
    SavedIdleDelay = ScreenSaverDelay;
    ScreenSaverDelay = 0;
    if (MainWindow) {
        MainWindow->title = RebuildMessages[24] + "WKT";
        ClearWindow(MainWindow);
        SetWindowShown(1, MainWindow);
        WriteWindowText(RebuildMessages[14], 0, 1, 1, MainWindow);
    }

    // 13. One frame per active data file. A terminal that goes away meanwhile gives Esc, so
    // the pause prompt stops the run with nothing changed.
    SetEndedInputGivesEsc(true);
    for (int16_t n = 1; n <= static_cast<int16_t>(FileSet.size()); ++n) {
        CurrentDataFile = n;
        if (FileSet[n - 1].FileActive && !RebuildDataFile(n)) {
            EndRun(FileAccounts.empty() ? ExitHalted : OutcomeStatus(FileAccounts.back().outcome));
        }
    }
    SetEndedInputGivesEsc(false);

    // 14. End of run: blank the working line, close the index files, wait for the last key.
    CodedText blankRow;
    blankRow.Append(0xFF);
    blankRow.Append(0x01);
    blankRow.Append(MainWindow ? MainWindow->width : 0);
    blankRow.Append(' ');
    WriteWindowText(blankRow, 0, 1, 23, MainWindow);
    ShowNotice(nullptr, RebuildMessages[5]);
    CloseIndexFiles();
    Beep(2);
    ShowNotice(nullptr, RebuildMessages[21]);
    ScreenSaverDelay = SavedIdleDelay;
    if (!Unattended) ReadKeyCode();
    ShowNotice(nullptr, "");
    EndRun(ExitDone);
}
