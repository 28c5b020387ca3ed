// The check: a read-only look at a data file and its index files against the description of the
// application (layout/layout.h), reading the files from their formats, never through the engine.
// It never writes, never takes a lock and never creates a missing file, so it may run beside an
// application or a rebuild that holds the files. The tests' checker is this one.
//
// What it checks:
// - the data file: its size is the status record and whole records of the layout's length R;
//   the status record's RecordLength, StoredSlotCount, FreeCount and FirstFree agree with the
//   file; the deleted-slot chain (links in range, no loop, no live or memo record on it, every
//   slot that looks deleted on it, FreeCount of them); slot marks; memo chains (heads and links
//   in range, no loop, no live record or deleted slot on them, no record shared by two chains)
//   and memo records no chain reaches; length bytes of text fields within their capacity;
// - each index file: present, pages of the size its key length gives; the tree rules (entry
//   order, 18 to 36 items on every page but the root, all leaves at one depth, the root named by
//   the status record) and the released pages, exactly the deleted-slot chain;
// - both together: every live record's key once in each index under its record number, no entry
//   naming a slot that is not a live record, no entry whose key differs from its record's key.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"
#include "platform/dos_files.h"

// Index files read whole.
//
// Status record (record 0): FirstFree, FreeCount, StoredRoot, StoredSlotCount, RecordLength as
// int32 at offsets 0, 4, 8, 12, 16. Page n at byte n * P, P = 36 * (L + 9) + 5: ItemCount (1
// byte), LeftChild (int32), then 36 items of L + 9 bytes: RecordNumber (int32), RightChild
// (int32), key field of L + 1 bytes (length byte and characters, or characters and a zero byte).

struct IndexStatusImage {
    int32_t firstFree = 0;
    int32_t freeCount = 0;
    int32_t storedRoot = 0;
    int32_t storedSlotCount = 0;
    int32_t recordLength = 0;
};

struct IndexItemImage {
    int32_t recordNumber = 0;
    int32_t rightChild = 0;
    std::string key;
    bool keyTooLong = false;  // the length byte exceeded L (the key is read cut to L)
};

struct IndexPageImage {
    int itemCount = 0;  // as stored, may exceed 36 in a damaged file
    int32_t leftChild = 0;
    std::vector<IndexItemImage> items;  // items 1 to min(itemCount, 36)
};

struct IndexEntryImage {
    std::string key;
    int32_t recordNumber = 0;
    bool operator==(const IndexEntryImage&) const = default;
};

struct IndexImage {
    int keyLength = 0;
    bool zeroTerminated = false;
    int pageSize = 0;
    std::vector<uint8_t> bytes;  // the whole file
    IndexStatusImage status;
    int32_t slotCount = 0;  // whole records in the file, record 0 included
};

// The page size for key length L.
int IndexPageSize(int keyLength);
// Takes `bytes` (a whole index file) as an image; false with `error` set when it is shorter than
// one record.
bool MakeIndexImage(std::vector<uint8_t> bytes, int keyLength, bool zeroTerminated,
                    IndexImage& image, std::string& error);
// Reads the file at `hostPath` (read-only) as an image.
bool ReadIndexImage(const std::string& hostPath, int keyLength, bool zeroTerminated,
                    IndexImage& image, std::string& error);
// Page n (1 to slotCount - 1).
IndexPageImage ReadIndexPage(const IndexImage& image, int32_t n);
// The first four bytes of slot n: the chain link of a released page.
int32_t ReadSlotLink(const IndexImage& image, int32_t n);
// Entries in tree order from StoredRoot (pages seen twice and levels beyond 16 are skipped).
std::vector<IndexEntryImage> ReadIndexEntries(const IndexImage& image);

// Problems.

// The kinds a file's findings are counted by, in the order of the summary. Most are problems,
// which a rebuild mends; warnings are findings a rebuild keeps as they are (it copies records
// whole, and an index that refuses duplicates can hold only one record of a key), so they do
// not make a file need one.
enum class ProblemKind : uint8_t {
    FileSize,       // not the status record and whole records
    StatusRecord,   // a status field disagrees with the file
    DeletedChain,   // the data file's deleted-slot chain
    SlotMark,       // a slot mark that is no record, memo record or deleted slot
    MemoChain,      // memo chains and orphaned memo records
    IndexFile,      // an index file missing, unreadable or of the wrong page size
    IndexTree,      // the tree rules
    ReleasedPages,  // an index's deleted-slot chain
    IndexEntries,   // an index against the records
    FieldLength,    // warning: a length byte above its field's capacity
    SharedKey,      // warning: a record left out of an index that refuses its key twice
};
constexpr int ProblemKindCount = 11;
inline bool IsWarning(ProblemKind kind) {
    return kind == ProblemKind::FieldLength || kind == ProblemKind::SharedKey;
}
// "memo chain", "index tree", ... (also the JSON names).
const char* ProblemKindName(ProblemKind kind);

struct CheckProblem {
    int file = 0;       // 0 the data file, j the index file j
    std::string where;  // "slot 7", "page 3", or empty for the file as a whole
    ProblemKind kind = ProblemKind::FileSize;
    std::string text;  // UTF-8
};

// The findings of one file set as they are found: all are counted, the first LinesPerKind of
// each kind per file are kept.
struct ProblemList {
    static constexpr int LinesPerKind = 100;
    std::vector<CheckProblem> kept;
    // counts[file][kind]; file 0 to IndexSlots.
    using Counts = std::array<std::array<int64_t, ProblemKindCount>, IndexSlots + 1>;
    Counts counts{};
    void Add(int file, std::string where, ProblemKind kind, std::string text);
    // Takes in the problems of `other` as if they had been added here after these; `other`'s
    // kept problems are moved out.
    void Merge(ProblemList&& other);
    int64_t Total() const;                    // problems, warnings left out
    int64_t Warnings() const;                 // warnings
    int64_t CountOf(ProblemKind kind) const;  // over all files
};

// A key or text as a user reads it: in quotes, code page 437 shown in UTF-8.
std::string QuotedText(const uint8_t* chars, size_t length);
inline std::string QuotedText(const std::string& text) {
    return QuotedText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// One entry found in a tree walk: its record number, where its key lies in the image, and the
// page that holds it.
struct IndexEntryRef {
    int32_t recordNumber = 0;
    uint32_t keyOffset = 0;
    uint8_t keyLength = 0;
    int32_t page = 0;
};

// Checks the status record, the tree and the released pages of an index image; problems go to
// `problems` as file `file`; the entries of the tree, in order, to `entries` when given.
// False when the pages could not be read (a page size that is not the key length's).
bool CheckIndexTree(const IndexImage& image, bool allowDuplicates, int file, ProblemList& problems,
                    std::vector<IndexEntryRef>* entries = nullptr);

// The check of one data file with its index files.

enum class CheckVerdict : uint8_t { Sound, NeedsRebuild, NotADataFile, CannotRead };
// "sound", "needs a rebuild", ... and the JSON form "sound", "needs-rebuild", ...
const char* VerdictText(CheckVerdict verdict);
const char* VerdictName(CheckVerdict verdict);

struct IndexSummary {
    int slot = 0;          // 1 to 4
    std::string shownAs;   // the path as shown in problem lines
    bool present = false;  // the file exists and was read
    int32_t pages = 0;     // tree pages reached from the root
    int64_t entries = 0;
};

struct FileCheck {
    std::string shownAs;  // the path as the user gave it
    CheckVerdict verdict = CheckVerdict::Sound;
    std::string why;    // for NotADataFile and CannotRead
    int32_t slots = 0;  // slots after the status record
    int64_t records = 0, memoRecords = 0, deletedSlots = 0;
    std::vector<IndexSummary> indexes;
    ProblemList problems;
    // The path shown for file 0 (the data file) or j (index j).
    const std::string& FileShown(int file) const;
};

// Checks the data file `userPath` (a host or DOS path) and its index files against its entry
// of `tables` (LayoutForDataFile). Needs the drive map (ConfigureDrives) for DOS paths.
FileCheck CheckDataFile(const std::string& userPath, const GeneratedTables& tables);
// Whether CheckDataFile reads each index file on a thread of its own while the data pass runs
// (true, the default) or all of them on its own thread before the pass. The findings are the
// same; the fuzz targets turn it off, as a thread costs them more than a small file's check.
extern bool CheckIndexesOnThreads;

// Output.

// The problem lines and the summary line of a file, each ended by a newline.
std::string PlainReport(const FileCheck& check);
// One JSON object of a file, on one line, ended by a newline.
std::string JsonReport(const FileCheck& check);
// Appends `text` as a JSON string: in quotes; the quote, the backslash and the control characters
// escaped (\b \t \n \f \r or \u00xx); every byte sequence that is not UTF-8 (overlong forms,
// surrogates and code points above 10FFFF included) replaced by U+FFFD; the rest as it is.
void AppendJsonString(std::string& out, std::string_view text);

// kvfix --check: checks each file in turn and writes its report to `out`. The exit status: 0
// when every file is sound, ExitCheckUnreadable when one could not be read or is not a data
// file of this application, else ExitCheckProblems when one has problems; ExitCannotStart when
// the report could not be written.
int RunCheck(const std::vector<std::string>& userPaths, bool json, const GeneratedTables& tables,
             std::FILE* out);

// The check's reading of files: whole files and runs of records, read-only through the
// platform, and the DOS error codes in words.

// Reads the whole file; a DOS code (0 when read).
int16_t ReadWholeFile(const std::string& hostPath, std::vector<uint8_t>& bytes);
// "file not found", "access denied", ... for a DOS code.
std::string DosErrorText(int16_t code);

// Reads a file from start to end in large blocks of whole records.
class RecordReader {
  public:
    RecordReader(DosHandle handle, int64_t length, int32_t recordLength);
    // The next run of whole records (at least one, as many as fit a block); false at the end
    // or on a read error (then `error` is set).
    bool Next(const uint8_t*& records, int32_t& count);
    int16_t error = 0;

  private:
    DosHandle handle_;
    int64_t length_, offset_ = 0;
    int32_t recordLength_;
    std::vector<uint8_t> block_;
};
