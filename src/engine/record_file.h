// The floor of the file engine: files of fixed-length records addressed by record number, the
// engine's status code and settings, and the trapping of I/O errors. Every public engine
// operation is an inner operation made of the steps below, run inside one of the two attempt
// loops; its caller never sees an I/O error: the operation completes, or the program halts
// inside the engine after logging the error in KVIOERR.OR and showing it on the screen.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"
#include "platform/short_str.h"

using RecordNumber = int32_t;

struct RecordBuffers;  // the buffers of one file under BufferedTransfers (record_buffers.cpp)

// Longest path of an engine file; a longer one fails as path-not-found.
constexpr int EnginePathCapacity = 66;
// Size of the engine's work buffer, and so the largest record length.
constexpr int WorkBufferSize = 4096;

// An open record file. Record n occupies bytes n*R to n*R+R-1; the file's length in records is
// its byte length divided by R, rounded down. `position` is the record the next transfer moves:
// positioning only checks the file and sets it, so a record costs one host call.
struct RecordFile {
    DosHandle handle = NoHandle;
    ShortStr<EnginePathCapacity> path;
    uint16_t recordLength = 0;
    int64_t position = 0;
    RecordBuffers* buffers = nullptr;  // null: every transfer is one host call
};

// Status codes raised by the engine itself (codes below 100 are DOS codes passed through).
enum EngineCode : int16_t {
    CodeDiskRead = 100,
    CodeDiskWrite = 101,
    CodeFileNotAssigned = 102,
    CodeFileNotOpen = 103,
    CodeRecordTooLarge = 1000,
    CodeRecordTooSmall = 1001,
    CodeKeyTooLong = 1002,
    CodeRecordSizeDiffers = 1003,
    CodeIndexSizeDiffers = 1004,
    CodePageStackMemory = 1005,
    CodeStatusRecordAltered = 2000,
};

// Engine state: one set for each thread that calls the engine (the program's own, and the key
// workers of index_file.h), so that operations on different files may run side by side.
// EngineStatus: code of the failure being handled; 0 = none. EngineErrorLatched: a failure was
// noted; every inner step does nothing. EngineOk: outcome of the last create, open, insert,
// remove or lookup. RecordWasLocked: ReadRecord read the slot's first four bytes around a lock.
extern thread_local int16_t EngineStatus;
extern thread_local bool EngineErrorLatched;
extern thread_local bool EngineOk;
extern thread_local bool RecordWasLocked;
// Scratch area for status records and free-chain links, WorkBufferSize bytes.
extern thread_local uint8_t* EngineWorkBuffer;
// Settings of the whole program, set before any other thread starts.
extern int16_t DataRetryCount;   // retry budget of data-file operations (0)
extern int16_t IndexRetryCount;  // retry budget of key operations (1000)

// Settings; all start false, and a program sets the ones it needs before its first file call.
extern bool AdoptRecordLength;       // OpenDataFile takes the caller's record length
extern bool SharedAccess;            // files shared with other stations (locks are retried)
extern bool CommitDataAfterUpdate;   // AddRecord, DeleteRecord, WriteRecord commit afterwards
extern bool CommitIndexAfterUpdate;  // a successful InsertKey or RemoveKey commits afterwards
extern bool KeysZeroTerminated;      // keys stored in index pages as zero-terminated text

// Buffered transfers, for a program that has its files to itself (never with SharedAccess):
// - a data file moves through a window of consecutive records (up to WindowBytes, and no more
//   than a read up to the file's end or the records written into it need): read ahead when
//   its records are read in order, written behind when they are written in order; a record
//   elsewhere is one host transfer, as without buffers;
// - an index file keeps its records in memory, all index files together within
//   RecordMemoryBudget bytes; beyond it records are written to their file (when changed) and
//   dropped, least recently used first (clock order), and read back from it when needed.
// What a file holds reaches the file, in as few host calls as its order allows, before the file
// is committed or closed, so a commit still means what it says. A write failure can thus come
// at a later transfer, a commit or a close, and the log names the first record of the write
// that failed. The files' bytes are the same as without buffers.
extern bool BufferedTransfers;      // files created or opened from now on are buffered
extern int64_t RecordMemoryBudget;  // bytes of index records kept in memory
constexpr int64_t DefaultRecordMemoryBudget = int64_t{64} << 20;
constexpr int64_t WindowBytes = int64_t{1} << 20;

// Sets BufferedTransfers and RecordMemoryBudget from the setting's text (the environment
// variable KVMEMORY): empty or not understood is the default budget; a whole number of MiB,
// or of KiB, MiB or GiB with a K, M or G after it; 0 turns buffering off.
void UseBufferedTransfers(const ShortStr<255>& setting);

// Resets the globals to their start values, allocates the work buffer and starts the page
// cache. Called once before any other engine call (tests call it for each case).
void EngineStart();

// A fatal failure met on a worker thread: neither logged nor halted there, but kept here for
// the program's own thread, which halts with it (HaltForFailure) as it would have on its own.
struct DeferredFailure {
    int16_t code = 0;  // 0: none
    ShortStr<EnginePathCapacity> path;
    RecordNumber record = 0;
    bool logged = false;  // the failure is noted with a file (else only halted)
};
// Starts the engine state of a worker thread (its own work buffer); from then on its fatal
// failures are kept in `failure` instead of halting, and every inner step does nothing after
// one. Out of memory on such a thread is the new handler's bad_alloc (OnWorkerThread).
void StartWorkerEngine(DeferredFailure& failure);
// The halt of a deferred failure on the program's thread: the fatal log, then the halt screen.
[[noreturn]] void HaltForFailure(const DeferredFailure& failure);
// Makes this thread keep its fatal failures in `failure` (StartWorkerEngine).
void DeferFailures(DeferredFailure& failure);

// Opening and closing record files; each returns 0 or a DOS code. The path is kept (cut to
// EnginePathCapacity) even when the call fails, so a failure can be logged with it; a path
// longer than that fails with DosPathNotFound. Create truncates an existing file.
int16_t CreateRecordFile(RecordFile& file, const ShortStr<255>& path, uint16_t recordLength);
int16_t OpenRecordFile(RecordFile& file, const ShortStr<255>& path, uint16_t recordLength);
int16_t CloseRecordFile(RecordFile& file);
// The file's length in records; on failure sets EngineStatus and gives 0.
int32_t RecordFileLength(RecordFile& file);

// Makes a buffered file keep its records in memory (index files) instead of using a window.
// Called right after the file is created, before its first transfer.
void KeepRecordsInMemory(RecordFile& file);

// The buffers' side of the record transfers, for a file with buffers. The transfers move one
// record at file.position and give 0 or a code as a host transfer would; a failure of a write
// for another record (a window or an evicted record) is noted there before it is returned.
void AttachBuffers(RecordFile& file);
int16_t BufferedRead(RecordFile& file, uint8_t* buffer);
int16_t BufferedWrite(RecordFile& file, const uint8_t* buffer);
// The bytes of record n where the file keeps it in memory, to be read in place (null when it
// is not kept); the record counts as used.
const uint8_t* KeptRecordToRead(RecordFile& file, RecordNumber n);
// For a look ahead that must leave the clock as it is: asks for the lines that say where
// record n is kept, and gives its kept bytes (null when not kept) without counting a use.
void PrefetchKeptPlace(const RecordFile& file, RecordNumber n);
const uint8_t* KeptRecordPeek(const RecordFile& file, RecordNumber n);
// The bytes of record n kept in memory, to be overwritten in place as a write of the whole
// record; null when the file does not keep it and it does not fit in the budget (then, or when
// an eviction for it failed and was noted, the caller writes through WriteSlot).
uint8_t* KeptRecordToWrite(RecordFile& file, RecordNumber n);
// The bytes of record n where the file keeps it in memory, to be changed in place: the record
// counts as changed and used. Null when it is not kept (the caller then reads it first).
uint8_t* KeptRecordToChange(RecordFile& file, RecordNumber n);
// Writes whatever the file's buffers hold that the file does not; 0 or the noted failure.
int16_t FlushBuffers(RecordFile& file);
// For a file that keeps its records: writes the changed ones, then frees every kept record (the
// file reads them back when they are needed again); 0 or the noted failure.
int16_t FlushAndFreeKept(RecordFile& file);
// Frees the buffers of a file closed or given up; what they held is not written.
void DetachBuffers(RecordFile& file);
// The file's length in records, with what its buffers hold.
int32_t BufferedLength(const RecordFile& file);
// Frees every file's buffers (EngineStart).
void DropAllBuffers();
// Gives each of these files that keep their records a share of the budget of its own, in
// proportion to its record length at the start, out of what other files do not keep; each then
// evicts only its own records, so the files can be used on different threads. A share's records
// live in slabs of a common pool: a share gives back slabs whose records have all gone cold, and
// one that reads records back takes that budget before it evicts. False (nothing changed) when
// a file keeps no records or less than half the budget is left.
bool ShareRecordBudget(RecordFile* const files[], int count);
// Back to one pool for all files (the shares' records stay kept).
void PoolRecordBudget();
// A file that keeps its records has a table of them that grows in chunks of this many bytes
// (for 256 records), counted in the budget.
constexpr int64_t KeptTableChunkBytes = 256 * 16;
// Takes `bytes` of the budget for other tables of the run (the rebuild's per-slot bookkeeping),
// so that they and the kept records together stay within RecordMemoryBudget; replaces what was
// taken before. The kept-record tables count in the budget too. Where the tables alone take it
// all, no record is kept: every record moves as a host transfer.
void ReserveRecordMemory(int64_t bytes);

// Steps of the inner operations. The first four do nothing while EngineErrorLatched is set.
// Reads record n (R bytes) into buffer; a record not fully transferred is status 100. In shared
// access a region locked by another process is refused with 100.
void ReadSlot(RecordFile& file, RecordNumber n, uint8_t* buffer);
// Writes R bytes from buffer as record n; a record not fully written (disk full) is status 101.
void WriteSlot(RecordFile& file, RecordNumber n, const uint8_t* buffer);
// ReadRecord's fallback in shared access after ReadSlot met a lock: -100 in the first four bytes
// of buffer, bytes 4 to length-1 of the record after them, RecordWasLocked set. `length` is the
// record length the record is read in, at most the buffer's size.
void ReadSlotAroundLock(RecordFile& file, RecordNumber n, uint8_t* buffer, int32_t length);
// Brings the file's directory entry and buffers up to date on disk without closing it; a failure
// sets EngineStatus (the caller then calls NoteFailure).
void CommitHandle(RecordFile& file);
// When a failure is pending and none is latched: logs it (unless it is a lock in shared access)
// with the file's path and record n, then latches it.
void NoteFailure(const RecordFile& file, RecordNumber n);
// The text of a status code; "UnRecognized" for a code without one.
ShortStr<255> ErrorText(int16_t code);
// Writes KVIOERR.OR in the current directory for EngineStatus; false when it cannot be created.
bool WriteFatalLog(const ShortStr<255>& path, RecordNumber n);
void ClearEngineError();

// Set from above: runs once, before the halt screen of a fatal failure, to take away the files
// the halted program was building (the old files stay as they were).
extern void (*HaltHook)();

// Called after each attempt of a public operation with that operation's counter: true when the
// attempt succeeded, false when it failed without being fatal (a lock in shared access, to be
// retried). A fatal failure shows the halt screen, waits for a key and ends the program.
bool EndAttempt(int16_t& counter);

// The attempt loop of data-file operations and of index operations on the whole file: the inner
// operation runs once, and again only while a lock is retried within DataRetryCount.
template <typename InnerOperation>
void RunDataAttempts(InnerOperation&& inner) {
    int16_t counter = DataRetryCount;
    do {
        inner();
    } while (!EndAttempt(counter) && counter > 0);
}

// The attempt loop of key operations: a lock is retried until the operation completes, the
// operator being asked after every IndexRetryCount failed attempts.
template <typename InnerOperation>
void RunKeyAttempts(InnerOperation&& inner) {
    int16_t counter = IndexRetryCount;
    do {
        inner();
    } while (!EndAttempt(counter));
}
