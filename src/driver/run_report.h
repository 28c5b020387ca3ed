// The account of a run: what happened to each data file it took on (the per-file lines on
// standard output and the exit status), what each rebuild dropped (the report NAME.RPT and the
// lost-and-found file NAME.LOS beside the data file), and the front of batch mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/rebuild.h"
#include "options/command_options.h"
#include "platform/dos_files.h"

enum class FileOutcome : uint8_t { Working, Rebuilt, Stopped, Refused, SwapFailed };

// One data file the run took on.
struct FileAccount {
    std::string hostPath;
    int16_t entry = 0;  // the data file's number in FileSet
    FileOutcome outcome = FileOutcome::Working;
    std::string why;  // a refusal's reason (UTF-8)
    int32_t slots = 0, copied = 0, purged = 0, duplicates = 0;
    std::string reportPath, lostPath, backupPath;  // host paths, empty when none
};

extern std::vector<FileAccount> FileAccounts;

// The account of data file n begins: its host path is taken (batch mode has begun it already).
void TakeOnDataFile(int16_t n);
// The current data file's ending, with the counters as they stand.
void EndDataFile(FileOutcome outcome, const std::string& why = {});
// The exit status of a data file's outcome.
int OutcomeStatus(FileOutcome outcome);
// The worse of two exit statuses: the one a script must hear about (a stop outranks all).
int WorseExitStatus(int a, int b);
// The line of one account; `exitCode` tells how a file still being worked on ended.
std::string AccountLine(const FileAccount& account, int exitCode);
// The final step: one line per account on standard output, after the terminal is restored.
void PrintFileAccounts(int exitCode);
// Code page 437 bytes as UTF-8 text.
std::string Utf8Text(const uint8_t* bytes, size_t count);
std::string HostPathOf(const ShortStr<255>& dosPath);

// Called for every slot the copy pass reads (batch mode's progress); none when null.
using SlotProgress = void (*)(int32_t slot, int32_t lastSlot);
extern SlotProgress SlotProgressHook;

// Batch mode: the data file comes from the command line, duplicates are settled by a rule,
// and a stop signal ends the pass as Esc at the pause prompt does.
extern PathText BatchDataFile;  // full DOS path; empty: the selection window chooses
extern bool SettleDuplicatesByRule;
extern DuplicatePolicy DuplicateRule;
extern bool StopForDuplicate;  // the stop rule met a duplicate: the pass ends, nothing changed
extern std::string DuplicateStopReason;  // names the first duplicate (UTF-8)
// The names of the file set from BatchDataFile, and its directory as the data directory.
void TakeBatchDataFile();
// True when the pass must end now as a stop does (a stop signal, or the stop rule).
bool StopRequestedInBatch();
[[noreturn]] void RunBatch(const CommandOptions& options, const GeneratedTables& tables);

// What a rebuild drops, noted as the copy pass meets it. `mapRecords`: some index refuses equal
// keys, so a duplicate's removal may need the old slots of TMP records (NoteCopiedRecord).
void StartDropAccount(bool mapRecords);
// Gives back what the account holds (the removed records with their memo chains, the slot maps).
void ReleaseDropAccount();
void NoteCopiedRecord(RecordNumber newNumber, int32_t oldSlot);
// The old file's slot of a record of the TMP file (0 when the records are not mapped).
int32_t OldSlotOf(RecordNumber tmpNumber);
void NoteMemoSlot(int32_t slot);
// A slot whose mark is no record, no memo record and no link of the deleted-slot chain.
bool IsRefusedMark(int32_t mark);
void NoteRefusedSlot(int32_t slot, int32_t mark);
void NoteMemoReached(int32_t slot);
// The chain of memo field `field` (1-based) of the record in slot OldRecordNumber ends at
// `atSlot` (the record itself when its field holds the bad link) because of `badLink`.
void NoteChainCut(int field, int32_t atSlot, int32_t badLink, const char* why);
// The choice about to be carried out for a refused key; then each record removed for it.
void NoteDuplicateChoice(int16_t k, const KeyText& key, int16_t choice, RecordNumber existing);
void KeepRemovedRecord(int16_t n, RecordNumber r);
// At the end of the pass, the old data file still open: the dropped records and memo records
// into NAME.LOS. False when the file cannot be made (then nothing may be swapped).
bool WriteLostAndFound(int16_t n);
extern std::string LostPathText;  // the host path of the lost-and-found file of the pass
// After the swap: NAME.RPT, when anything but deleted slots was dropped.
void WriteDropReport(int16_t n);
// The one way the report and the lost-and-found file come into being beside the data file:
// opened for appending when they exist, else created.
enum class DropFile { Report, LostAndFound };
bool OpenDropFile(DropFile kind, const ShortStr<14>& name, DosHandle* report, DataFile* lost);
