// Data files: fixed-length records addressed by record number, record 0 being the status record
// that carries the head of the deleted-slot chain and the record length. Deleted slots are
// reused before the file grows. Index files are built on the same layout and reuse the shared
// steps below for their pages.
//
// File layout, all integers little-endian two's complement, R the record length:
//
//   OFFSET   SIZE     DESCRIPTION
//   0        4        FirstFree: record number of the first deleted slot, -1 when none
//   4        4        FreeCount: number of slots on the deleted-slot chain
//   8        4        StoredRoot: root page of an index file; 0 in a data file
//   12       4        StoredSlotCount: SlotCount when record 0 was last written (informational)
//   16       4        RecordLength: R when record 0 was last written
//   20       R - 20   zero bytes (rest of record 0)
//   n*R      R        record n, n = 1 to SlotCount-1: a live record or a deleted slot
//
// A deleted slot holds in its first four bytes (int32) the record number of the next deleted
// slot, or -1 at the end; the chain runs from FirstFree, the most recently deleted slot first.
// The engine writes zeros over the rest of a deleted slot. It keeps no mark of its own on live
// records: the application's records begin with a SlotMark (0 live, -2 memo) that a chain link
// (-1, or a record number of 1 or more) never takes.
//
// R lies in 20..4096: the status fields must fit in record 0, and record 0 and chain links pass
// through the 4096-byte work buffer. Create and open bring R into that range first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/record_file.h"
#include "platform/short_str.h"

constexpr int MinRecordLength = 20;
constexpr int MaxRecordLength = WorkBufferSize;

// Byte offsets of the status fields in record 0.
constexpr int StatusFirstFreeOffset = 0;
constexpr int StatusFreeCountOffset = 4;
constexpr int StatusStoredRootOffset = 8;
constexpr int StatusStoredSlotCountOffset = 12;
constexpr int StatusRecordLengthOffset = 16;
constexpr int StatusFieldsSize = 20;

// The control block of an open data file, kept by the caller. The five fields after `file` are
// the in-memory copy of the status record. SlotCount is never read from the status record: it
// is the file's length in records when the status record was loaded, and grows by one with each
// appended slot.
struct DataFile {
    RecordFile file;
    int32_t FirstFree = 0;
    int32_t FreeCount = 0;
    int32_t StoredRoot = 0;
    int32_t StoredSlotCount = 0;
    int32_t RecordLength = 0;
    int32_t SlotCount = 0;
};

// A record length brought into MinRecordLength..MaxRecordLength.
uint16_t ClampRecordLength(uint16_t length);

// Public operations, each in the data-file attempt loop.
// EngineOk true when created; a path that cannot be created gives EngineOk false, status 0.
void CreateDataFile(DataFile& file, const ShortStr<255>& path, uint16_t recordLength);
// EngineOk true when opened; a file that cannot be opened gives EngineOk false with the DOS code
// in EngineStatus, and nothing is logged. A stored record length other than the caller's is
// fatal unless AdoptRecordLength is set.
void OpenDataFile(DataFile& file, const ShortStr<255>& path, uint16_t recordLength);
void CloseDataFile(DataFile& file);
// Writes the status record and commits the file; it stays open.
void CommitDataFile(DataFile& file);
// Writes what the file's buffers hold and waits for the file's data to reach the disk, so that
// its commit has little left: done while other threads still work, the wait overlaps theirs.
void SettleDataFile(DataFile& file);
// Writes R bytes of `record` into a deleted slot, else a new slot at the end; n is the slot used.
void AddRecord(DataFile& file, RecordNumber& n, const uint8_t* record);
// Puts slot n on the deleted-slot chain. Record 0 is fatal.
void DeleteRecord(DataFile& file, RecordNumber n);
// Reads slot n (record 0 included); a slot at or past the end is fatal. Sets RecordWasLocked.
void ReadRecord(DataFile& file, RecordNumber n, uint8_t* record);
// Writes R bytes over slot n. Record 0 is fatal.
void WriteRecord(DataFile& file, RecordNumber n, const uint8_t* record);
// SlotCount: slots 1 to SlotCount-1 are the application's, deleted slots included.
int32_t RecordSlotCount(DataFile& file);

// Steps shared with index files; each does nothing while EngineErrorLatched is set.
// Writes a fresh status record (FirstFree -1, RecordLength R); SlotCount 1, EngineOk true.
void WriteNewStatus(DataFile& file);
// Reads record 0 into the status fields; SlotCount := the file's length in records.
void LoadStatus(DataFile& file);
// Writes the status fields as record 0, StoredSlotCount := SlotCount, RecordLength := R.
void StoreStatus(DataFile& file);
// LoadStatus in shared access; true when no error is latched.
bool BeginDataOp(DataFile& file);
// Takes the head of the deleted-slot chain as n, else a new slot at the end.
void AllocateSlot(DataFile& file, RecordNumber& n);
// Puts slot n at the head of the deleted-slot chain (writing the link into the slot).
void ReleaseSlot(DataFile& file, RecordNumber n);

// Read-ahead of chained records (chain_read_ahead.cpp), for a pass that reads `file` in slot
// order and follows chains from its live records: a helper thread reads, ahead of the pass, the
// records reached from the links at `linkOffsets` of the live records (mark 0) and then through
// each record's last four bytes. Only a guess, for where the bytes come from: the pass still
// walks and checks every chain itself. Never in shared access (the file may change) or with
// ReadChainsAhead false (tests compare both); the file must not be written while it runs.
// False, with nothing started, when it cannot be used.
extern bool ReadChainsAhead;
// Files of at most this many bytes are read without it (the pass's window holds them whole).
extern int64_t ReadAheadLeastBytes;
bool StartChainReadAhead(const DataFile& file, int32_t slotCount,
                         const std::vector<int>& linkOffsets);
// The record at `slot` as read ahead for the live record at slot `from`, or null: the pass reads
// it itself then. The slots `from` of successive calls never go down.
const uint8_t* ChainRecordReadAhead(int32_t from, int32_t slot);
// Stops the helper and frees what it read; also an exit step.
void StopChainReadAhead();
// Records the pass found read ahead, since the last start (kept after the stop).
uint64_t ChainReadAheadHits();
