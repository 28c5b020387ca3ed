// The rebuild: the program body and its run sequence, the record copy pass with its counters
// and progress bar, memo chain salvage, the index rebuild, the completion report and the swap
// of the new data file into the old one's place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/file_set.h"
#include "runtime/message_table.h"
#include "screen/key_reader.h"
#include "screen/window_manager.h"

extern MessageTable RebuildMessages;  // section KVPFIXSKL
extern MessageTable ManMessages;      // section KV_MAN, loaded at start-up only
extern Window* MainWindow;            // window 7 of KV_UTIL.IWF
extern int16_t LineCounter;           // MainWindow row of the current data file
extern int16_t CurrentDataFile;       // 1-based number in FileSet
extern bool HasMemoFields;
extern KeyCode LastKey;
extern int16_t SavedIdleDelay;

// The record every slot of the rebuild passes through; its first four bytes are its SlotMark.
extern std::vector<uint8_t> RecordBuffer;
int32_t SlotMark();
extern int32_t MemoMark;  // -2, set at start-up

// Counters of the current data file.
extern int32_t SlotTotal;       // slots after the status record
extern int32_t CopiedCount;     // records in the new data file
extern int32_t DuplicateCount;  // records removed while settling duplicate keys
extern int32_t MemoSlotCount;   // slots carrying MemoMark

extern ShortStr<14> TmpName;
extern DataFile TmpFile;
extern int32_t OldRecordNumber;  // slot of the old file being read
extern int32_t LastSlot;
extern int32_t NewRecordNumber;  // the current record's number in TmpFile
extern bool KeyDropped;          // the current record was removed: insert no more of its keys
extern Text SummaryLine;

// Opens a popup with tag 0, the single-line frame, title place 1 and no title, and shows it as the
// driver does: takes TopWindow, sets its shown field and refreshes it. Null when it cannot be
// opened.
Window* OpenShownPopup(int16_t x, int16_t y, uint8_t width, uint8_t height, uint8_t fillAttr,
                       uint8_t frameAttr);

// Every unit's start-up step in order, then RunRebuild with `tables` as the application's
// description; never returns.
[[noreturn]] void RunProgram(const GeneratedTables& tables);
// The program body: always ends the program with exit code 0 (or inside the engine).
[[noreturn]] void RunRebuild();
// The KV_MAN start-up step and MemoMark, run before RunRebuild.
void StartManUnit();
void StartRebuildDriver();

// Copy pass for data file n; false when the run ended early (TMP not created, operator stop).
bool CopyPass(int16_t n);
// The bar of current / last x 55 full blocks, halves upwards.
Text ProgressBarText(int32_t current, int32_t last);
// The pass's total in the slot count column: six wide, blanks after it up to `widest`, the
// widest count the pass wrote there, so no digit of a longer count stays behind.
Text SlotCountText(int32_t total, int16_t widest);
// Writes the slot count of the last copied record if the column does not show it yet (the
// column is written every few records); before a window may show over the pass.
void ShowSlotCount();
void CopyLiveRecord();

// Memo salvage: copies the memo chains of the record in RecordBuffer into TmpFile and points
// its memo fields at the copies; RecordBuffer holds the record again on return.
void CopyMemoChains(const FieldTable& table);
// Deletes the memo chains of TmpFile record r; RecordBuffer holds r on return.
void DeleteMemoChain(int16_t n, RecordNumber r);

// Index rebuild.
// The key of index j of data file n that the record in RecordBuffer gives.
KeyText BuildKey(int16_t n, int16_t j);
void InsertRecordKeys(int16_t n);
// The copy pass of data file n inserts its keys on worker threads where it may (every index
// accepts equal keys: StartKeyWorkers); FinishKeyWorkers or AbandonKeyWorkers ends them.
void StartKeyThreads(int16_t n);
void CloseIndexFiles();
// Called when InsertKey refused the key of index k: the duplicate notice and window; may set
// KeyDropped. RecordBuffer holds the new record again on return unless it was removed.
void HandleDuplicate(int16_t n, int16_t k, KeyText& key);
// The duplicate window for the key of index k and its four outcomes.
void ResolveDuplicate(int16_t n, int16_t k, KeyText& key);

// Completion: the summary line on the file's row, then the new files take the old ones'
// places. When the swap cannot be made the run ends inside, with the operator told.
void CompleteDataFile(int16_t n);

// The safe repair's refusal and backup, read by the run's account of each data file: the
// reason a data file was refused before anything changed (empty when none), the host path of
// the backup of the replaced files (empty when none was kept), and whether to keep one (-B).
extern Text RefusalReason;
extern std::string BackupPath;
extern bool KeepBackup;

// Safe repair: the old files stay as they are until the new ones are complete, then all of
// them change together (safe_repair.cpp).
// Before the data file n is opened: its link followed, its lock taken, an earlier swap finished,
// leftovers removed and the checks made. False when it is refused: RefusedName and
// RefusalReason say which file and why, and the run ends with EndRefused.
bool GuardDataFile(int16_t n);
// The box naming the refused file and the reason, a key, then the end with RefusalStatus.
[[noreturn]] void EndRefused();
// The name the new index file j (1 to 4) is built under: the data file's name, ".T" and j.
ShortStr<14> TempIndexName(const FileSetEntry& entry, int j);
// Gives a new file of data file n the owner, group and permission bits of the file it will
// replace (j 0: the data file; 1 to 4: index file j, or the data file when it had none).
void GiveNewFileOwnership(int16_t n, int j, DosHandle handle);
// Takes away the TMP file and the new index files of the run (the old files stay as they are).
void RemoveTemporaryFiles();
// The swap of the new files into the old ones' places; ends the run itself when it cannot.
void SwapFileSet(int16_t n);
extern Text RefusedName;
extern int RefusalStatus;  // ExitRefused, or ExitSwapFailed when an earlier swap cannot finish
