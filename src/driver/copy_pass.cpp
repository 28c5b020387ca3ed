// The record copy pass of one data file.
//
// 1. Create the TMP file beside the data file (same name, extension ".TMP").
// 2. Read every slot after the status record, in slot order, through RecordBuffer.
// 3. Leave deleted slots behind; count memo slots (they travel only with their record).
// 4. For a live record: copy its memo chains, add it to the TMP file, insert its keys, and
//    open the pause popup when a key is waiting (Esc stops the run, F10 goes on). With more
//    than one thread the memo records come read ahead where they can (StartChainReadAhead).
// 5. Show the count of records and deleted slots, and close the old file (never written).
#include "dialogs/message_box.h"
#include "dialogs/text_helpers.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/dos_files.h"
#include "platform/pc_input.h"
#include "screen/window_text.h"

namespace {

constexpr int BarCells = 55;
constexpr uint8_t BarEmpty = 0xB0;  // ░
constexpr uint8_t BarFull = 0xDB;   // █

uint8_t FileRow() {
    return static_cast<uint8_t>(LineCounter);
}

// The pause popup; returns the key that decides (Esc stops the run).
KeyCode PausePrompt() {
    Beep(2);
    LastKey = ReadKeyCode();
    Text first = RebuildMessages[9], third = RebuildMessages[25];
    uint8_t w = MaxByte(static_cast<uint8_t>(first.Length()), static_cast<uint8_t>(third.Length()));
    if (Window* win = OpenShownPopup(static_cast<int16_t>((80 - w) / 2), 5, w, 3, 0x4E, 0x4E)) {
        WriteWindowText(CentreText(first, w), 0x4E, 1, 1, win);
        WriteWindowText(CentreText(third, w), 0x4E, 1, 3, win);
        do {
            LastKey = ReadKeyCode();
        } while (LastKey != KeyEsc && LastKey != KeyF10);
        CloseWindow(win);
    }
    return LastKey;
}

// The old data file is only ever read, so it is closed without writing its status record:
// it stays byte for byte as it was until the swap replaces it, and for good when the run stops,
// the swap fails or the program dies before the swap.
void CloseOldDataFile(FileSetEntry& entry) {
    RecordFile& file = entry.data->file;
    RunDataAttempts([&] {
        EngineStatus = CloseRecordFile(file);
        NoteFailure(file, 0);
    });
    delete entry.data;
    entry.data = nullptr;
}

// The slot count column (from column 14 of the file's row): the slot of the last copied record,
// written every CountStep copied records and before anything else may show (the pause popup, a
// duplicate's window, a stop), so those screens show it as fresh as when it was written for
// every record; the total at the end of the pass.
constexpr int CountStep = 256;
int32_t countDue = 0;     // the slot of the last copied record
int32_t countShown = 0;   // the count the column shows
int countUnshown = 0;     // copied records since then
int16_t countWidest = 6;  // the widest count written in this pass

void WriteSlotCount(const Text& text) {
    WriteWindowText(text, 0, 14, FileRow(), MainWindow);
    if (text.Length() > countWidest) countWidest = static_cast<int16_t>(text.Length());
    countUnshown = 0;
}

void NoteSlotCopied(int32_t s) {
    countDue = s;
    if (++countUnshown >= CountStep) ShowSlotCount();
}

// Esc at the pause prompt: the old file stays as it was, the TMP file goes.
void StopRun(FileSetEntry& entry) {
    ShowSlotCount();
    StopChainReadAhead();
    AbandonKeyWorkers();
    CloseOldDataFile(entry);
    CloseDataFile(TmpFile);
    DosDelete(FileSetPath(TmpName).Str().c_str());
    CloseIndexFiles();
    RemoveTemporaryFiles();
    ShowMessageBox("", RebuildMessages[5], 4.0);
    if (StopForDuplicate) {
        EndDataFile(FileOutcome::Refused, DuplicateStopReason);
    } else {
        EndDataFile(FileOutcome::Stopped);
    }
    if (InputEnded() != InputEnd::None) EndForEndedInput();
}

// The memo records are read ahead on a thread of their own where the program runs more than
// one (KVTHREADS above 1), from the chain starts in the memo fields.
void StartMemoReadAhead(const FileSetEntry& entry) {
    if (!HasMemoFields || KeyWorkerThreads < 2) return;
    std::vector<int> offsets;
    for (const FieldDescriptor& field : entry.fieldTable.fields)
        if (field.type == 'M') offsets.push_back(field.offset);
    StartChainReadAhead(*entry.data, LastSlot + 1, offsets);
}

}  // namespace

namespace {

// current / last x 55 to the nearest whole number, halves upwards, in exact arithmetic.
int16_t ProgressBlocks(int32_t current, int32_t last) {
    if (last <= 0 || current <= 0) return 0;
    int64_t blocks = (2 * int64_t{BarCells} * current + last) / (2 * int64_t{last});
    return static_cast<int16_t>(blocks > 255 ? 255 : blocks);
}

}  // namespace

Text ProgressBarText(int32_t current, int32_t last) {
    return RepeatChar(ProgressBlocks(current, last), BarFull);
}

Text SlotCountText(int32_t total, int16_t widest) {
    return PadText(IntToText(total, 6), widest, 1);
}

void ShowSlotCount() {
    if (countDue == countShown) return;
    WriteSlotCount(IntToText(countDue, 6));
    countShown = countDue;
}

void CopyLiveRecord() {
    ++CopiedCount;
    AddRecord(TmpFile, NewRecordNumber, RecordBuffer.data());
}

bool CopyPass(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    DataFile& oldFile = *entry.data;

    // 1. The TMP name: the data file's name up to its first point, then ".TMP".
    TmpName = entry.dataName;
    if (int point = TmpName.Find('.')) TmpName.Truncate(point - 1);
    TmpName = TmpName + ".TMP";

    // 2.
    CreateDataFile(TmpFile, FileSetPath(TmpName), entry.recordLength);
    if (!EngineOk) {
        Beep(1);
        ShowMessageBox(RebuildMessages[1], RebuildMessages[16] + " " + TmpName, 4.0);
        // The run ends: the old files stay untouched, the new index files go.
        CloseOldDataFile(entry);
        RemoveTemporaryFiles();
        EndDataFile(FileOutcome::Refused,
                    "cannot create the temporary file " + HostPathOf(FileSetPath(TmpName)));
        return false;
    }
    GiveNewFileOwnership(n, 0, TmpFile.file.handle);

    // 3-4.
    RecordBuffer.assign(entry.recordLength, 0);
    LastSlot = RecordSlotCount(oldFile) - 1;
    OldRecordNumber = 0;
    WriteWindowText(RepeatChar(BarCells, BarEmpty), 0, 24, FileRow(), MainWindow);
    SlotTotal = LastSlot;
    countDue = countShown = countUnshown = 0;
    countWidest = 6;
    bool refusesEqualKeys = false;
    for (int j = 0; j < IndexSlots; ++j)
        if (entry.KeyLength[j] != 0 && !entry.index[j]->AllowDuplicates) refusesEqualKeys = true;
    StartDropAccount(refusesEqualKeys);
    StartKeyThreads(n);
    StartMemoReadAhead(entry);

    // 5. The bar is rewritten only when its length changes: the same cells, far fewer writes.
    int16_t barLength = -1;
    for (int32_t s = 1; s <= LastSlot; ++s) {
        if (ProgressBlocks(s, LastSlot) != barLength) {
            barLength = ProgressBlocks(s, LastSlot);
            WriteWindowText(ProgressBarText(s, LastSlot), 0, 24, FileRow(), MainWindow);
        }
        if (SlotProgressHook) SlotProgressHook(s, LastSlot);
        if (StopRequestedInBatch()) {
            StopRun(entry);
            return false;
        }
        KeyDropped = false;
        OldRecordNumber = s;
        ReadRecord(oldFile, s, RecordBuffer.data());
        if (SlotMark() != 0) {
            if (SlotMark() == MemoMark) {
                ++MemoSlotCount;
                NoteMemoSlot(s);
            } else if (IsRefusedMark(SlotMark())) {
                NoteRefusedSlot(s, SlotMark());
            }
            continue;
        }
        if (HasMemoFields) CopyMemoChains(entry.fieldTable);
        CopyLiveRecord();
        NoteCopiedRecord(NewRecordNumber, s);
        InsertRecordKeys(n);
        if (KeyWaiting()) {
            ShowSlotCount();
            if (PausePrompt() == KeyEsc) {
                StopRun(entry);
                return false;
            }
        }
        NoteSlotCopied(s);
    }

    // 6-7. What the pass dropped is kept in the lost-and-found file while the old file is open.
    // The total covers the widest count the pass wrote (7 digits from 1,000,000 slots).
    ShowSlotCount();
    StopChainReadAhead();
    // The new data file is complete: its data goes to the disk while the key workers finish.
    if (KeyWorkersRunning()) SettleDataFile(TmpFile);
    FinishKeyWorkers();
    countDue = countShown = SlotTotal - MemoSlotCount;
    WriteSlotCount(SlotCountText(countDue, countWidest));
    if (StopRequestedInBatch()) {
        StopRun(entry);
        return false;
    }
    if (!WriteLostAndFound(n)) {
        StopForDuplicate = false;
        StopRun(entry);
        EndDataFile(FileOutcome::Refused, "cannot write the lost-and-found file " + LostPathText);
        return false;
    }
    CloseOldDataFile(entry);
    return true;
}
