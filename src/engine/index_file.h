// Index files: B-trees of order 18 that map keys to record numbers of a data file, stored in the
// data-file layout (data_file.h). Record 0 is the status record, whose StoredRoot names the root
// page; every other slot holds one page of the tree or a released page on the deleted-slot
// chain. Pages pass through one page cache of 32 entries shared by all open index files.
// Index files are only ever created empty and filled by insertion; none is opened.
//
// Page on disk, one record of P = 36 * (L + 9) + 5 bytes for key length L (329 for L = 0,
// 689 for L = 10, 1805 for L = 41), integers little-endian:
//
//   OFFSET              SIZE    DESCRIPTION
//   0                   1       ItemCount, 0 to 36
//   1                   4       LeftChild: page of the entries below item 1; 0 in a leaf
//   5 + (i-1)*(L+9)     L + 9   item i, i = 1 to 36; only items 1 to ItemCount are significant,
//                               the items above ItemCount are written as zero bytes
//
// Item, L + 9 bytes:
//
//   OFFSET   SIZE    DESCRIPTION
//   0        4       RecordNumber: the data record of this entry
//   4        4       RightChild: page of the entries between this item and the next (above it
//                    when it is the last); 0 in a leaf
//   8        L + 1   key: a length byte n (0 to L) and n characters; with KeysZeroTerminated
//                    the characters and one zero byte. Bytes after the text are not significant
//
// Tree rules: all leaves are at one depth; every page but the root holds 18 to 36 items; the
// items of a page ascend in entry order (CompareEntries); every entry is stored exactly once,
// in a leaf or an inner page. An empty tree has Root 0 and no pages. A released page is a
// deleted slot: its first four bytes are the chain link.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/data_file.h"
#include "engine/record_file.h"
#include "platform/short_str.h"

constexpr int PageCapacity = 36;  // items in a page
constexpr int PageOrder = 18;     // fewest items in a page other than the root
constexpr int MaxKeyLength = 41;
constexpr int PathLevels = 16;  // levels the current position has room for
constexpr int CacheEntries = 32;
constexpr int KeyFieldSize = MaxKeyLength + 1;
constexpr int ItemHeaderSize = 8;  // record number and right child
constexpr int PageHeaderSize = 5;  // item count and left child

// A key as callers pass and receive it: length-prefixed text of at most 41 characters.
using IndexKey = ShortStr<MaxKeyLength>;

// An item in memory always has the full-width key field, whatever the index's key length, so
// items are handled the same way for every index. KeyField holds the stored form: a length byte
// and the characters, or (KeysZeroTerminated) the characters and a zero byte.
struct PageItem {
    int32_t RecordNumber = 0;
    int32_t RightChild = 0;
    uint8_t KeyField[KeyFieldSize] = {};
};

// A page in memory. Items are numbered 1 to 36 as on disk: Item(i) is item i.
struct IndexPage {
    uint8_t ItemCount = 0;
    int32_t LeftChild = 0;
    PageItem Items[PageCapacity];

    PageItem& Item(int i) { return Items[i - 1]; }
    const PageItem& Item(int i) const { return Items[i - 1]; }
    // The page holding the entries after item i; i = 0 names the LeftChild.
    int32_t ChildAt(int i) const { return i == 0 ? LeftChild : Items[i - 1].RightChild; }
};

// The size on disk of an item for key length L: its header and a key field of L + 1 bytes.
constexpr int ItemSize(int keyLength) {
    return ItemHeaderSize + keyLength + 1;
}
// The page size P on disk for key length L (0 to 41).
constexpr uint16_t PageSize(int keyLength) {
    return static_cast<uint16_t>(PageCapacity * ItemSize(keyLength) + PageHeaderSize);
}
constexpr int MaxPageSize = PageSize(MaxKeyLength);

// Lays the page out as on disk in `record` (PageSize(L) bytes): items 1 to 36 with L + 9 bytes
// each, the key field cut to L + 1 bytes.
void PackPage(const IndexPage& page, int keyLength, uint8_t* record);
// Takes a page record back into full-width items. An item count above 36 is read as 36.
void UnpackPage(const uint8_t* record, int keyLength, IndexPage& page);

// The stored key of an item as characters: at most 41, up to the first zero byte when
// KeysZeroTerminated is set.
void StoredKeyText(const PageItem& item, const uint8_t*& chars, int& length);
// The stored key as a length-prefixed key.
IndexKey ItemKey(const PageItem& item);
// Stores a length-prefixed key in the item's key field, zero-terminated when KeysZeroTerminated
// is set.
void SetItemKey(PageItem& item, const IndexKey& key);

// Cuts the key in place to L characters when it is longer.
void CutKey(IndexKey& key, int keyLength);
// The entry order: key a with record number na against stored item b; -1, 0 or 1. Keys compare
// by unsigned byte values, a text that begins another sorting first; with duplicates the record
// number (unsigned) decides between equal keys, else equal keys are equal entries.
int CompareEntries(const IndexKey& a, int32_t na, const PageItem& b, bool duplicates);
// The binary search of one page for (key, na): hi receives the number of items that sort
// before the entry (0 to ItemCount); true when item mid is equal to it (then hi = mid - 1).
bool SearchPage(const IndexPage& page, const IndexKey& key, int32_t na, bool duplicates, int& mid,
                int& hi);

// One level of the current position; ItemIndex 0 is the place before item 1.
struct PathLevel {
    int32_t PageNumber = 0;
    int32_t ItemIndex = 0;
};

// The control block of an open index file, kept by the caller. The data part's record length is
// the page size P and its StoredRoot the root as last written to the status record.
struct IndexFile {
    DataFile data;
    bool AllowDuplicates = false;
    uint8_t KeyLength = 0;
    int32_t Root = 0;
    // The current position: levels 1 to PathDepth (level k is Path[k - 1]), level 1 the root;
    // it names item ItemIndex of the page at the deepest level. PathDepth 0 is no position.
    int32_t PathDepth = 0;
    PathLevel Path[PathLevels];
    // Set when an entry of the page cache may hold one of its pages (GetPage, NewPage).
    bool PagesInCache = false;
};

// The page cache, one for the program, shared by all open index files.
//
// - An entry's owner is the index file whose page it holds, or none. It is set by the GetPage or
//   NewPage that fills the entry, and dropped when the entry is reused for another page, when
//   its page is released, or when its file is committed or closed.
// - "Changed" means the image in the entry is newer than the page on disk. Without shared access
//   a changed page reaches the disk only when its entry is reused for another page, or at commit
//   or close of its file (WriteBackPages). With SharedAccess every change is written at once and
//   no lookup is ever answered from the cache. With BufferedTransfers "the disk" is the index
//   file's records kept in memory (record_file.h): pages are packed into and unpacked from them
//   in place, and they reach the disk at the file's commit or close, or when evicted.
// - UseOrder lists the entry numbers 1 to 32, least recently used first; every GetPage and
//   NewPage moves its entry last, and the entry named first is the one reused.
// - A page is always fetched again by number before it is changed, so an entry reused by deeper
//   levels of a key operation is never written under a stale page number.
struct CacheEntry {
    IndexPage Page;
    IndexFile* Owner = nullptr;
    int32_t PageNumber = 0;
    bool Changed = false;
};

struct PageCacheState {
    CacheEntry Entries[CacheEntries];  // entry number e is Entries[e - 1]
    uint8_t UseOrder[CacheEntries];    // entry numbers, least recently used first
};

// The cache allocated by StartPageCache; null before it.
extern PageCacheState* PageCache;

// Allocates the page cache and gives it its start state: 32 entries, zero-filled, without
// owner, use order 1 to 32. Called by EngineStart; calling it again starts the cache afresh.
void StartPageCache();
// Moves entry number e (1 to 32) to the end of UseOrder.
void TouchEntry(int e);
// The entry holding page n of the file: a cached one (never with SharedAccess), else the least
// recently used entry, written back first when changed, filled from the file.
CacheEntry& GetPage(IndexFile& file, int32_t n);
// A new page for the file: a slot from the head of the deleted-slot chain, else a new slot at
// the end. The image keeps whatever the entry held; the caller sets what it uses.
CacheEntry& NewPage(IndexFile& file, int32_t& n);
// Marks the entry's page changed; with SharedAccess writes it and the status record at once.
void PageChanged(CacheEntry& entry);
// Puts the entry's page on its file's deleted-slot chain and writes the status record; the
// entry loses its owner.
void ReleasePage(CacheEntry& entry);
// Writes the file's changed pages and drops all its entries; StoredRoot := Root.
void WriteBackPages(IndexFile& file);
// With SharedAccess reloads the status record and Root; true when no error is latched.
bool BeginIndexOp(IndexFile& file);
// Writes the file's changed cached pages to its records and drops all its entries, so that its
// pages can be changed in place (InsertKeyInPlace); Root and StoredRoot stay as they are.
void LeavePageCache(IndexFile& file);

// Public operations on the whole file, in the data-file attempt loop.
// Creates the file (or truncates it) empty with pages for key length L (above 41 is 41); a file
// that cannot be created is fatal. EngineOk true.
void CreateIndexFile(IndexFile& file, const ShortStr<255>& path, uint8_t keyLength,
                     bool allowDuplicates);
// Writes the cached pages and the status record and closes the file.
void CloseIndexFile(IndexFile& file);
// Writes the cached pages and the status record and commits the file; it stays open, with none
// of its pages left in the cache.
void CommitIndexFile(IndexFile& file);

// Key operations, in the key-operation attempt loop. Each cuts the key in place to KeyLength.
//
// LookupKey: EngineOk true when an entry with exactly this key exists; n receives its record
// number (with duplicates the smallest, unsigned). EngineOk false: none; without duplicates n
// and key stay as they were; with duplicates they receive the entry that follows in key order,
// if one does.
void LookupKey(IndexFile& file, RecordNumber& n, IndexKey& key);
// InsertKey: EngineOk true when inserted; false when an equal entry exists (same key, and with
// duplicates also the same record number), the index unchanged. Clears the current position.
void InsertKey(IndexFile& file, RecordNumber n, IndexKey& key);
struct InsertPaths;
// InsertKey following path k of a walk (WalkInsertPaths) for a file that inserts in place.
void InsertKeyAlong(IndexFile& file, RecordNumber n, IndexKey& key, InsertPaths& paths, int k);
// RemoveKey: removes the entry with this key (with duplicates: this key and record number);
// EngineOk true and n the removed entry's record number, or false when there is none. Clears
// the current position.
void RemoveKey(IndexFile& file, RecordNumber& n, IndexKey& key);

// Insertion in the packed page records themselves, for a file that keeps its pages in memory
// (InsertsInPlace: buffered, not shared): the same tree, page numbers and items as the cached
// insertion, without unpacking pages. A page the budget has no room for moves through a host
// transfer. EngineOk false when an equal entry exists.
bool InsertsInPlace(const IndexFile& file);
void InsertKeyInPlace(IndexFile& file, RecordNumber n, const IndexKey& key);
// The descents of the next few inserts into one file, walked ahead read-only and together
// (WalkInsertPaths), level by level, so that the cache misses of their pages overlap instead of
// coming one after another; each insert then follows its path (InsertKeyAlong), kept true as
// the inserts before it change the pages, and searches only its leaf and the pages where a
// change made the walk's result doubtful. Each file still takes its keys in their order.
constexpr int MaxPathsAhead = 8;
struct InsertPath {
    int32_t pages[PathLevels] = {};  // the pages above the leaf walked, the root first
    int8_t below[PathLevels] = {};   // in each, the item whose child comes next (0: left child)
    int levels = 0;                  // pages walked above the leaf
};
struct InsertPaths {
    InsertPath paths[MaxPathsAhead];
    int count = 0;
};
// Walks the paths of `count` entries (at most MaxPathsAhead; keys cut to the key length) for a
// file that inserts in place; the clock of the kept pages does not see the walk.
void WalkInsertPaths(IndexFile& file, InsertPaths& paths, const IndexKey keys[],
                     const RecordNumber numbers[], int count);
// InsertKeyInPlace following path k of `paths` where it is still true.
void InsertKeyInPlaceAlong(IndexFile& file, RecordNumber n, const IndexKey& key,
                           InsertPaths& paths, int k);

// Key insertion on worker threads, for the index files of one data file when no insertion can
// be refused (every index accepts equal keys): each tree then depends only on its own sequence
// of keys, so the files are the same whatever the number of threads. The program's thread
// queues the records in record order, in batches every worker reads; the worker that owns a
// file builds that file's key of each record (with the builder given at the start, which must
// touch no global that another thread writes) and inserts the keys in that order. When its
// last batch is done it writes its file's changed kept pages, so the commit has little left.
// A worker's fatal failure (disk full, out of memory) halts the program on its own thread at
// the next QueueRecord or at FinishKeyWorkers, after every worker stopped, as a failure there
// would; a halt of the program's thread stops the workers first too.
//
// KeyWorkerThreads: threads to use (1: every key is inserted on the program's thread). Set by
// UseKeyWorkers from the setting's text (the environment variable KVTHREADS): a whole number
// from 1, or the processors up to 4 when empty or not understood.
extern int KeyWorkerThreads;
void UseKeyWorkers(const ShortStr<255>& setting);
// The key for the file of `slot` (0 to count - 1) that a queued record gives.
using RecordKeyBuilder = std::function<IndexKey(const uint8_t* record, int slot)>;
// Starts workers for `files` (count slots, null where a slot has no index); false, with nothing
// started, when they cannot be used: one thread, shared access, commits after each update, an
// index that refuses equal keys or does not keep its pages in memory, fewer than two indexes,
// or too little of the memory budget left for a share of each file (ShareRecordBudget).
bool StartKeyWorkers(IndexFile* const files[], int count, size_t recordLength,
                     RecordKeyBuilder build);
bool KeyWorkersRunning();
// Queues record n (recordLength bytes, copied) for the keys of every file.
void QueueRecord(RecordNumber n, const uint8_t* record);
// Waits until every queued key is inserted and every file's changed kept pages are written,
// and ends the workers; the memory budget is one pool again.
void FinishKeyWorkers();
// Stops the workers without inserting what is still queued (a stopped or halted run).
void AbandonKeyWorkers();

// Steps of the key operations.
// The exact search for (key, 0), setting the current position: on success at the entry found,
// else at the greatest entry before it, or none.
void FindEntry(IndexFile& file, RecordNumber& n, IndexKey& key);
// Moves the current position to the next entry in key order and returns it; EngineOk false past
// the last entry.
void NextEntry(IndexFile& file, RecordNumber& n, IndexKey& key);

// State of one insertion, shared by all levels of its descent.
struct InsertState {
    IndexFile* file = nullptr;
    IndexKey key;
    RecordNumber n = 0;
    PageItem PromotedItem;  // the item a level hands to the level above
    bool Grow = false;      // the level above must insert PromotedItem
    int32_t Depth = 0;      // pages above the one being handled
};
// Inserts the entry into the subtree of page p (0: below a leaf).
void InsertBelow(InsertState& state, int32_t p);
// Puts PromotedItem after item r of page p, splitting a full page: of the 37 items the 19th
// goes up as the new PromotedItem.
void PlaceItem(InsertState& state, int32_t p, int r);

// State of one removal, shared by all levels of its descent.
struct RemoveState {
    IndexFile* file = nullptr;
    IndexKey key;
    RecordNumber n = 0;
    bool Shrunk = false;  // the page just handled holds fewer than 18 items
    int32_t Depth = 0;    // pages above the one being handled
};
// True when a descent from page p would go below PathLevels levels: a child link leads back up
// (another process rewrote the file), so the tree is unreadable and the failure is noted.
bool DescentTooDeep(IndexFile& file, int32_t depth, int32_t p);
// Removes the entry from the subtree of page p (0: not found).
void RemoveBelow(RemoveState& state, int32_t p);
// Replaces item mid of page p by the last entry of the rightmost leaf below page r.
void TakePredecessor(RemoveState& state, int32_t r, int32_t p, int mid);
// Repairs page a, holding 17 items under item s of page c (s = 0: the LeftChild), by borrowing
// from or merging with its right neighbour, or its left one when it is the last child.
void Rebalance(RemoveState& state, int32_t c, int32_t a, int s);
