// Buffered transfers: the window of a data file and the records an index file keeps in memory,
// under one budget for all index files. See record_file.h for what they promise.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "engine/record_file.h"
#include "platform/dos_system.h"

bool BufferedTransfers = false;
int64_t RecordMemoryBudget = DefaultRecordMemoryBudget;

namespace {

// One kept record of an index file; `bytes` is null when the record is only in the file.
struct KeptRecord {
    uint8_t* bytes = nullptr;  // its own heap block, or a place in a slab of a share
    uint32_t lastUse = 0;      // the file's use count when it was last used
    bool changed = false;      // newer than the file
    bool referenced = false;   // used since the clock hand last passed
    bool inSlab = false;       // `bytes` is in a slab (freed with the slabs, not on its own)
};

// The kept records of a file by record number, in chunks that never move: growing the table
// copies nothing, and it holds at most one chunk more than the file's records. Its bytes count
// in the budget as the kept records do.
class KeptTable {
  public:
    static constexpr size_t ChunkRecords = 256;
    static constexpr int64_t ChunkBytes = ChunkRecords * sizeof(KeptRecord);
    static_assert(ChunkBytes == KeptTableChunkBytes);

    KeptTable() = default;
    KeptTable(const KeptTable&) = delete;
    KeptTable& operator=(const KeptTable&) = delete;
    ~KeptTable() {
        for (const std::unique_ptr<KeptRecord[]>& chunk : chunks)
            for (size_t i = 0; i < ChunkRecords; ++i)
                if (chunk[i].bytes != nullptr && !chunk[i].inSlab) delete[] chunk[i].bytes;
    }

    size_t size() const { return count; }
    KeptRecord& operator[](size_t n) { return chunks[n / ChunkRecords][n % ChunkRecords]; }
    // Room for records 0 to n - 1; the bytes the table grew by.
    int64_t Grow(size_t n) {
        int64_t added = 0;
        while (chunks.size() * ChunkRecords < n) {
            chunks.push_back(std::make_unique<KeptRecord[]>(ChunkRecords));
            added += ChunkBytes;
        }
        count = std::max(count, n);
        return added;
    }
    int64_t Bytes() const { return static_cast<int64_t>(chunks.size()) * ChunkBytes; }

  private:
    std::vector<std::unique_ptr<KeptRecord[]>> chunks;
    size_t count = 0;
};

}  // namespace

struct RecordBuffers {
    // The file's handle, path and record length, for the transfers and the failure log.
    RecordFile owner;
    int64_t length = 0;  // records, those the buffers hold included
    bool keeps = false;  // keeps its records (index file) instead of a window (data file)

    // The window: records first to first + count - 1, of which changedFrom to changedTo - 1
    // are newer than the file (changedFrom == changedTo: none). It holds `capacity` records
    // (WindowBytes) but is allocated for `allocated` of them: no more than a read needs or
    // the records written into it, so a small file takes a small window.
    std::unique_ptr<uint8_t[]> window;
    int64_t capacity = 0;   // records the window takes
    int64_t allocated = 0;  // records the window has room for now
    int64_t first = 0, count = 0;
    int64_t changedFrom = 0, changedTo = 0;

    // The kept records, by record number.
    KeptTable kept;
    int64_t keptRecords = 0;  // of them, those in memory

    // A share of the budget of its own (ShareRecordBudget): its kept bytes and clock hand, so
    // that files on different threads never touch each other's records. -1: the common pool.
    int64_t quota = -1;
    int64_t keptOwn = 0;
    size_t hand = 0;

    // A share's records live in slabs it takes from the common pool (see SlabPool below).
    std::vector<uint8_t*> slabs;
    uint8_t* freePage = nullptr;  // free places in them, linked through their first bytes
    int64_t slabPages = 0;        // places per slab (after the slab's table of record numbers)
    uint32_t uses = 0;            // uses of its kept records: the clock of what is cold
    int64_t readBack = 0;       // records read from the file into it
    int64_t readAtTaking = 0;   // readBack when it last took from the spare
    uint32_t sinceLook = 0;  // records made since it last looked for a cold slab
    size_t giveHand = 0;
};

namespace {

// The buffered files, in the order they were opened; the clock hand walks their kept records.
std::vector<std::unique_ptr<RecordBuffers>> allBuffers;
int64_t keptBytes = 0;       // the pool's kept records and tables
int64_t poolTableBytes = 0;  // of them, the tables'
int64_t reservedBytes = 0;   // the budget's bytes that other tables take (ReserveRecordMemory)

// The budget for kept records and their tables.
int64_t PageBudget() {
    return RecordMemoryBudget - reservedBytes;
}

// What a file holds in memory: its kept records and its table.
int64_t HeldBytes(const RecordBuffers& b) {
    return b.keptRecords * b.owner.recordLength + b.kept.Bytes();
}
size_t handFile = 0;
size_t handRecord = 0;

// Runs of changed kept records are gathered here on their way to the file (one per thread: the
// key workers write their own files' pages).
constexpr int64_t GatherBytes = int64_t{256} << 10;
thread_local std::unique_ptr<uint8_t[]> gathered;

// The bytes kept for the file, counted in its share or in the pool.
void CountKept(RecordBuffers& b, int64_t bytes) {
    if (b.quota >= 0)
        b.keptOwn += bytes;
    else
        keptBytes += bytes;
}

// Room in the file's table for record n.
void GrowTable(RecordBuffers& b, int64_t n) {
    if (static_cast<size_t>(n) < b.kept.size()) return;
    const int64_t added = b.kept.Grow(static_cast<size_t>(n) + 1);
    CountKept(b, added);
    if (b.quota < 0) poolTableBytes += added;
}

uint8_t* GatherBuffer() {
    if (!gathered) gathered = std::make_unique_for_overwrite<uint8_t[]>(GatherBytes);
    return gathered.get();
}

// The shares' records come from slabs of one pool: a slab a worker gives back is taken by
// another as it is, so memory moves between threads without growing any thread's heap. A slab
// starts with the record number held in each of its places (-1: free), then the places. The
// budget a share gives back with a slab goes to `spare`, which a share that must evict takes
// first. Slabs are carved from large blocks aligned to the slab size (a record's slab is its
// address rounded down), allocated as needed and untouched until used.
struct SlabPool {
    std::mutex mutex;
    int64_t slabBytes = 0;   // a power of two
    int64_t blockBytes = 0;  // a multiple of slabBytes
    std::vector<uint8_t*> blocks;
    std::vector<uint8_t*> freeSlabs;
    uint8_t* next = nullptr;  // the rest of the last block, never used yet
    uint8_t* end = nullptr;
    int64_t spare = 0;               // budget in no share (under the mutex)
    std::atomic<int64_t> spareSeen{0};  // the same, read without the mutex as a hint
};
SlabPool slabPool;

// A share gives a slab back only when every record in it has been unused for ColdRounds times
// as many of the share's own uses as it has places (at least MinColdUses), and it looks for one
// after every LookInterval records it made. Keys in random order use every page of a share
// within a few such rounds; keys in order leave all but the right-hand pages behind.
constexpr uint32_t ColdRounds = 4;
constexpr uint32_t MinColdUses = 1024;
constexpr uint32_t LookInterval = 16;
constexpr size_t SlabsLookedAt = 8;

void FreeSlabPool() {
    std::lock_guard<std::mutex> lock(slabPool.mutex);
    for (uint8_t* block : slabPool.blocks)
        ::operator delete[](block, std::align_val_t{static_cast<size_t>(slabPool.slabBytes)});
    std::vector<uint8_t*>().swap(slabPool.blocks);
    std::vector<uint8_t*>().swap(slabPool.freeSlabs);
    slabPool.next = slabPool.end = nullptr;
    slabPool.spare = 0;
    slabPool.spareSeen.store(0, std::memory_order_relaxed);
}

uint8_t* TakeSlab() {
    std::lock_guard<std::mutex> lock(slabPool.mutex);
    if (!slabPool.freeSlabs.empty()) {
        uint8_t* slab = slabPool.freeSlabs.back();
        slabPool.freeSlabs.pop_back();
        return slab;
    }
    if (slabPool.next == slabPool.end) {
        const auto bytes = static_cast<size_t>(slabPool.blockBytes);
        auto* block = static_cast<uint8_t*>(
            ::operator new[](bytes, std::align_val_t{static_cast<size_t>(slabPool.slabBytes)}));
        slabPool.blocks.push_back(block);
        slabPool.next = block;
        slabPool.end = block + bytes;
    }
    uint8_t* slab = slabPool.next;
    slabPool.next += slabPool.slabBytes;
    return slab;
}

// A slab back to the pool; with its budget to the spare when `budget` is true. A slab given
// back without its budget (it paid for a share's table) is counted nowhere while it waits in
// the pool, so its memory goes back to the host until a share takes it again.
void ReturnSlab(uint8_t* slab, bool budget) {
    if (!budget) ReleaseBlockMemory(slab, static_cast<size_t>(slabPool.slabBytes));
    std::lock_guard<std::mutex> lock(slabPool.mutex);
    slabPool.freeSlabs.push_back(slab);
    if (budget) {
        slabPool.spare += slabPool.slabBytes;
        slabPool.spareSeen.store(slabPool.spare, std::memory_order_relaxed);
    }
}

// A slab's worth of the spare for the share; false when the spare has less, or when the share
// has read back less than a quarter of a slab since it last took (it then needs no more than
// it has: its evicted records are not wanted again).
bool TakeSpare(RecordBuffers& b) {
    if (b.readBack - b.readAtTaking < std::max<int64_t>(1, b.slabPages / 4)) return false;
    if (slabPool.spareSeen.load(std::memory_order_relaxed) < slabPool.slabBytes) return false;
    std::lock_guard<std::mutex> lock(slabPool.mutex);
    if (slabPool.spare < slabPool.slabBytes) return false;
    slabPool.spare -= slabPool.slabBytes;
    slabPool.spareSeen.store(slabPool.spare, std::memory_order_relaxed);
    b.quota += slabPool.slabBytes;
    b.readAtTaking = b.readBack;
    return true;
}

uint8_t* SlabOf(const uint8_t* place) {
    const auto address = reinterpret_cast<uintptr_t>(place);
    return reinterpret_cast<uint8_t*>(address & ~static_cast<uintptr_t>(slabPool.slabBytes - 1));
}
int32_t SlabRecord(const uint8_t* slab, int64_t i) {
    int32_t n = 0;
    std::memcpy(&n, slab + i * 4, 4);
    return n;
}
void SetSlabRecord(uint8_t* slab, int64_t i, int32_t n) {
    std::memcpy(slab + i * 4, &n, 4);
}
uint8_t* SlabPlace(const RecordBuffers& b, uint8_t* slab, int64_t i) {
    return slab + b.slabPages * 4 + i * b.owner.recordLength;
}
int64_t PlaceIndex(const RecordBuffers& b, const uint8_t* place) {
    return (place - SlabOf(place) - b.slabPages * 4) / b.owner.recordLength;
}

void PushFreePlace(RecordBuffers& b, uint8_t* place) {
    std::memcpy(place, &b.freePage, sizeof b.freePage);
    b.freePage = place;
}
uint8_t* PopFreePlace(RecordBuffers& b) {
    uint8_t* place = b.freePage;
    if (place != nullptr) std::memcpy(&b.freePage, place, sizeof b.freePage);
    return place;
}

void AddSlab(RecordBuffers& b, uint8_t* slab) {
    for (int64_t i = b.slabPages - 1; i >= 0; --i) {
        SetSlabRecord(slab, i, -1);
        PushFreePlace(b, SlabPlace(b, slab, i));
    }
    b.slabs.push_back(slab);
    b.keptOwn += slabPool.slabBytes;
}

int16_t ReadAt(const RecordBuffers& b, int64_t record, uint8_t* buffer, int64_t records,
               int64_t& got) {
    const int64_t r = b.owner.recordLength;
    uint32_t transferred = 0;
    int16_t result = DosReadAt(b.owner.handle, record * r, buffer,
                               static_cast<uint32_t>(records * r), transferred);
    got = transferred / r;
    return result;
}

// Writes `records` records from `buffer` at `record`; a failure is noted with that record.
int16_t WriteAt(const RecordBuffers& b, int64_t record, const uint8_t* buffer, int64_t records) {
    const int64_t bytes = records * b.owner.recordLength;
    uint32_t transferred = 0;
    int16_t result = DosWriteAt(b.owner.handle, record * b.owner.recordLength, buffer,
                                static_cast<uint32_t>(bytes), transferred);
    if (result == DosWriteFault || (result == 0 && transferred < bytes)) result = CodeDiskWrite;
    if (result != 0) {
        EngineStatus = result;
        NoteFailure(b.owner, static_cast<RecordNumber>(record));
    }
    return result;
}

// The window's changed records to the file; the window keeps them. Their writing to disk is
// started at once, so that the file's commit finds little left to wait for.
int16_t FlushWindow(RecordBuffers& b) {
    if (b.changedFrom == b.changedTo) return 0;
    const int64_t from = b.changedFrom, to = b.changedTo, r = b.owner.recordLength;
    b.changedFrom = b.changedTo = 0;
    int16_t result = WriteAt(b, from, b.window.get() + (from - b.first) * r, to - from);
    if (result == 0) DosStartWriteBack(b.owner.handle, from * r, (to - from) * r);
    return result;
}

void MarkWindowChanged(RecordBuffers& b, int64_t n) {
    if (b.changedFrom == b.changedTo) {
        b.changedFrom = n;
        b.changedTo = n + 1;
    } else {
        b.changedFrom = std::min(b.changedFrom, n);
        b.changedTo = std::max(b.changedTo, n + 1);
    }
}

uint8_t* WindowRecord(RecordBuffers& b, int64_t n) {
    return b.window.get() + (n - b.first) * b.owner.recordLength;
}

// Bytes of a write window when it is first needed; it doubles from there as records are
// written into it, and past GrowWindowBytes takes its whole capacity at once. Growing stays
// below the size the allocator maps on its own: freeing such a block would make it keep more
// of every heap from then on (glibc raises its mmap and trim thresholds to the freed size).
constexpr int64_t FirstWriteWindowBytes = int64_t{4} << 10;
constexpr int64_t GrowWindowBytes = int64_t{64} << 10;

void StartWindow(RecordBuffers& b) {
    if (b.capacity == 0) b.capacity = std::max<int64_t>(1, WindowBytes / b.owner.recordLength);
}

// Room in the window for at least `records` records (at most its capacity); the records it
// holds stay.
void GrowWindow(RecordBuffers& b, int64_t records) {
    records = std::min(records, b.capacity);
    if (records <= b.allocated) return;
    const size_t r = b.owner.recordLength;
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(records) * r);
    if (b.count > 0) std::memcpy(grown.get(), b.window.get(), static_cast<size_t>(b.count) * r);
    b.window = std::move(grown);
    b.allocated = records;
}

// A record in order after the window (or the first one read) fills the window from it; any
// other record outside the window is one host transfer.
int16_t WindowRead(RecordBuffers& b, int64_t n, uint8_t* buffer) {
    const size_t r = b.owner.recordLength;
    if (n >= b.first && n < b.first + b.count) {
        std::memcpy(buffer, WindowRecord(b, n), r);
        return 0;
    }
    int64_t got = 0;
    if (b.count != 0 && n != b.first + b.count) {
        int16_t result = ReadAt(b, n, buffer, 1, got);
        return result != 0 ? result : got < 1 ? int16_t{CodeDiskRead} : int16_t{0};
    }
    if (int16_t result = FlushWindow(b)) return result;
    StartWindow(b);
    b.first = n;
    b.count = 0;
    // Read ahead no further than the file's end: a small file takes a window of its size.
    const int64_t records = std::clamp<int64_t>(b.length - n, 1, b.capacity);
    GrowWindow(b, records);
    int16_t result = ReadAt(b, n, b.window.get(), records, got);
    if (result != 0) return result;
    if (got < 1) return CodeDiskRead;
    b.count = got;
    std::memcpy(buffer, b.window.get(), r);
    return 0;
}

// A record inside the window or just after it (with room) is written into the window; the next
// record after a full window starts the window again there; any other record is one host
// transfer, which leaves the window as it is (that record is not in it).
int16_t WindowWrite(RecordBuffers& b, int64_t n, const uint8_t* buffer) {
    const size_t r = b.owner.recordLength;
    const bool inside =
        b.window && n >= b.first && n <= b.first + b.count && n < b.first + b.capacity;
    if (!inside) {
        if (b.count != 0 && n != b.first + b.count) return WriteAt(b, n, buffer, 1);
        if (int16_t result = FlushWindow(b)) return result;
        StartWindow(b);
        b.first = n;
        b.count = 0;
    }
    if (n - b.first >= b.allocated) {
        int64_t records = std::max({n - b.first + 1, 2 * b.allocated,
                                    FirstWriteWindowBytes / static_cast<int64_t>(r)});
        if (records * static_cast<int64_t>(r) > GrowWindowBytes) records = b.capacity;
        GrowWindow(b, records);
    }
    std::memcpy(WindowRecord(b, n), buffer, r);
    if (n == b.first + b.count) ++b.count;
    MarkWindowChanged(b, n);
    return 0;
}

// Writes a kept record's changes and frees it (a place in a slab goes back to the share).
int16_t Evict(RecordBuffers& b, size_t n) {
    KeptRecord& record = b.kept[n];
    if (record.changed) {
        if (int16_t result = WriteAt(b, static_cast<int64_t>(n), record.bytes, 1)) return result;
    }
    if (record.inSlab) {
        SetSlabRecord(SlabOf(record.bytes), PlaceIndex(b, record.bytes), -1);
        PushFreePlace(b, record.bytes);
    } else {
        delete[] record.bytes;
        CountKept(b, -b.owner.recordLength);
    }
    record.bytes = nullptr;
    record.changed = false;
    record.inSlab = false;
    --b.keptRecords;
    return 0;
}

// Evicts record n as Evict does and, when it is changed, the records after it that the clock
// hand would evict next (kept, unused since it last passed, changed) with it: their changes go
// to the file in one write. Returns the records evicted, 0 when the write failed (noted).
constexpr int64_t EvictionRun = 32;
int64_t EvictRun(RecordBuffers& b, size_t n, int16_t& result) {
    result = 0;
    const int64_t r = b.owner.recordLength;
    int64_t count = 1;
    if (b.kept[n].changed) {
        const int64_t room = std::min(EvictionRun, std::max<int64_t>(1, GatherBytes / r));
        while (count < room && n + count < b.kept.size()) {
            const KeptRecord& next = b.kept[n + count];
            if (next.bytes == nullptr || next.referenced || !next.changed) break;
            ++count;
        }
    }
    if (count > 1) {
        uint8_t* gather = GatherBuffer();
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(gather + i * r, b.kept[n + i].bytes, static_cast<size_t>(r));
        if ((result = WriteAt(b, static_cast<int64_t>(n), gather, count)) != 0) return 0;
        for (int64_t i = 0; i < count; ++i) b.kept[n + i].changed = false;
    }
    for (int64_t i = 0; i < count; ++i)
        if ((result = Evict(b, n + i)) != 0) return 0;
    return count;
}

// Writes the changed records of the share's slab `at` (runs of consecutive records gathered
// into one write), frees them and gives the slab back to the pool, with its budget when
// `budget` is true.
int16_t ReleaseSlab(RecordBuffers& b, size_t at, bool budget) {
    uint8_t* slab = b.slabs[at];
    const int64_t r = b.owner.recordLength;
    std::vector<int32_t> held;
    for (int64_t i = 0; i < b.slabPages; ++i)
        if (int32_t n = SlabRecord(slab, i); n >= 0) held.push_back(n);
    std::sort(held.begin(), held.end());
    const int64_t room = std::max<int64_t>(1, GatherBytes / r);
    uint8_t* gather = GatherBuffer();
    int64_t runFrom = 0, runCount = 0;
    for (size_t i = 0; i <= held.size(); ++i) {
        const bool changed = i < held.size() && b.kept[static_cast<size_t>(held[i])].changed;
        if (runCount > 0 && (!changed || held[i] != runFrom + runCount || runCount == room)) {
            if (int16_t result = WriteAt(b, runFrom, gather, runCount)) return result;
            runCount = 0;
        }
        if (!changed) continue;
        if (runCount == 0) runFrom = held[i];
        std::memcpy(gather + runCount * r, b.kept[static_cast<size_t>(held[i])].bytes,
                    static_cast<size_t>(r));
        ++runCount;
    }
    for (int32_t n : held) {
        KeptRecord& record = b.kept[static_cast<size_t>(n)];
        record.bytes = nullptr;
        record.changed = record.inSlab = false;
        --b.keptRecords;
    }
    // Its free places leave the share's list.
    uint8_t* place = b.freePage;
    b.freePage = nullptr;
    while (place != nullptr) {
        uint8_t* next = nullptr;
        std::memcpy(&next, place, sizeof next);
        if (SlabOf(place) != slab) PushFreePlace(b, place);
        place = next;
    }
    b.slabs[at] = b.slabs.back();
    b.slabs.pop_back();
    b.keptOwn -= slabPool.slabBytes;
    if (budget) b.quota -= slabPool.slabBytes;
    ReturnSlab(slab, budget);
    return 0;
}

bool SlabIsCold(RecordBuffers& b, const uint8_t* slab) {
    const auto places = static_cast<int64_t>(b.slabs.size()) * b.slabPages;
    const auto cold = static_cast<uint32_t>(
        std::clamp<int64_t>(ColdRounds * places, MinColdUses, int64_t{1} << 30));
    for (int64_t i = 0; i < b.slabPages; ++i) {
        const int32_t n = SlabRecord(slab, i);
        if (n >= 0 && b.uses - b.kept[static_cast<size_t>(n)].lastUse < cold) return false;
    }
    return true;
}

// When the spare is low, gives back one of the share's slabs whose records are all cold, if it
// finds one among the next few.
int16_t OfferColdSlab(RecordBuffers& b) {
    if (slabPool.spareSeen.load(std::memory_order_relaxed) >= slabPool.slabBytes) return 0;
    for (size_t k = 0; k < SlabsLookedAt && !b.slabs.empty(); ++k) {
        if (b.giveHand >= b.slabs.size()) b.giveHand = 0;
        if (SlabIsCold(b, b.slabs[b.giveHand])) return ReleaseSlab(b, b.giveHand, true);
        ++b.giveHand;
    }
    return 0;
}

// A free place for a record in the file's share: from its slabs, a new slab within its quota or
// from the spare, or by evicting its own records in clock order. Null when there is none (the
// budget is too small, or a write failed, then noted).
uint8_t* ShareRoom(RecordBuffers& b, int16_t& result) {
    result = 0;
    if (++b.sinceLook >= LookInterval) {
        b.sinceLook = 0;
        if ((result = OfferColdSlab(b)) != 0) return nullptr;
    }
    const int64_t slab = slabPool.slabBytes;
    // The table's growth is paid first: with the spare, or with a slab of its own. Where the
    // table alone leaves no room for a slab, the records kept stay and only their places are
    // reused.
    while (b.keptOwn > b.quota) {
        if (TakeSpare(b)) continue;
        if (b.slabs.empty() || b.kept.Bytes() + slab > b.quota) break;
        if ((result = ReleaseSlab(b, 0, false)) != 0) return nullptr;
    }
    while (b.freePage == nullptr) {
        if (b.keptOwn + slab <= b.quota || TakeSpare(b)) {
            AddSlab(b, TakeSlab());
            continue;
        }
        // Evicting cannot make room beyond the table (then no more records are kept).
        if (b.keptRecords == 0 || b.kept.Bytes() + slab > b.quota) return nullptr;
        size_t steps = 0;
        const size_t limit = 3 * b.kept.size() + 1;
        while (b.freePage == nullptr && b.keptOwn + slab > b.quota && steps++ < limit) {
            if (b.hand >= b.kept.size()) b.hand = 0;
            KeptRecord& record = b.kept[b.hand++];
            if (record.bytes == nullptr) continue;
            if (record.referenced) {
                record.referenced = false;
                continue;
            }
            const int64_t evicted = EvictRun(b, b.hand - 1, result);
            if (evicted == 0) return nullptr;
            b.hand += evicted - 1;
        }
        if (b.freePage == nullptr && b.keptOwn + slab > b.quota) return nullptr;
    }
    return PopFreePlace(b);
}

// Evicts kept records in clock order until `bytes` more fit in the budget; false when they
// cannot (the budget is too small, or a write failed, then noted).
bool MakeRoom(int64_t bytes, int16_t& result) {
    result = 0;
    if (poolTableBytes + bytes > PageBudget()) return false;
    int sweeps = 0;
    while (keptBytes + bytes > PageBudget() && sweeps < 3) {
        if (handFile >= allBuffers.size()) {
            handFile = handRecord = 0;
            ++sweeps;
            continue;
        }
        RecordBuffers& b = *allBuffers[handFile];
        if (!b.keeps || b.quota >= 0 || handRecord >= b.kept.size()) {
            ++handFile;
            handRecord = 0;
            continue;
        }
        KeptRecord& record = b.kept[handRecord++];
        if (!record.bytes) continue;
        if (record.referenced) {
            record.referenced = false;
            continue;
        }
        const int64_t evicted = EvictRun(b, handRecord - 1, result);
        if (evicted == 0) return false;
        handRecord += evicted - 1;
    }
    return keptBytes + bytes <= PageBudget();
}

// The kept record n, made when it fits in the budget; null when it does not (then the record
// moves as one host transfer), or when an eviction failed (`result` then holds the failure).
KeptRecord* KeptSlot(RecordBuffers& b, int64_t n, bool& fresh, int16_t& result) {
    result = 0;
    fresh = false;
    GrowTable(b, n);
    KeptRecord* record = &b.kept[static_cast<size_t>(n)];
    record->lastUse = ++b.uses;
    if (record->bytes) return record;
    if (b.quota >= 0) {
        uint8_t* place = ShareRoom(b, result);
        if (place == nullptr) return nullptr;
        SetSlabRecord(SlabOf(place), PlaceIndex(b, place), static_cast<int32_t>(n));
        record->bytes = place;
        record->inSlab = true;
    } else {
        if (!MakeRoom(b.owner.recordLength, result)) return nullptr;
        record->bytes = new uint8_t[b.owner.recordLength];
        record->inSlab = false;
        CountKept(b, b.owner.recordLength);
    }
    ++b.keptRecords;
    fresh = true;
    return record;
}

int16_t KeptRead(RecordBuffers& b, int64_t n, uint8_t* buffer) {
    const size_t r = b.owner.recordLength;
    if (static_cast<size_t>(n) < b.kept.size() && b.kept[static_cast<size_t>(n)].bytes) {
        KeptRecord& record = b.kept[static_cast<size_t>(n)];
        record.referenced = true;
        record.lastUse = ++b.uses;
        std::memcpy(buffer, record.bytes, r);
        return 0;
    }
    int64_t got = 0;
    int16_t result = ReadAt(b, n, buffer, 1, got);
    if (result != 0) return result;
    if (got < 1) return CodeDiskRead;
    ++b.readBack;
    bool fresh = false;
    KeptRecord* record = KeptSlot(b, n, fresh, result);
    if (record == nullptr) return result;
    std::memcpy(record->bytes, buffer, r);
    record->changed = false;
    record->referenced = true;
    return 0;
}

int16_t KeptWrite(RecordBuffers& b, int64_t n, const uint8_t* buffer) {
    bool fresh = false;
    int16_t result = 0;
    KeptRecord* record = KeptSlot(b, n, fresh, result);
    if (record == nullptr) return result != 0 ? result : WriteAt(b, n, buffer, 1);
    std::memcpy(record->bytes, buffer, b.owner.recordLength);
    record->changed = true;
    record->referenced = true;
    return 0;
}

// The changed kept records in record order, consecutive ones gathered into one write.
int16_t FlushKept(RecordBuffers& b) {
    const int64_t r = b.owner.recordLength;
    const int64_t room = std::max<int64_t>(1, GatherBytes / r);
    uint8_t* gather = GatherBuffer();
    int64_t runFrom = 0, runCount = 0;
    auto writeRun = [&]() -> int16_t {
        int16_t result = runCount > 0 ? WriteAt(b, runFrom, gather, runCount) : int16_t{0};
        runCount = 0;
        return result;
    };
    for (size_t n = 0; n < b.kept.size(); ++n) {
        KeptRecord& record = b.kept[n];
        if (!record.bytes || !record.changed) continue;
        const auto at = static_cast<int64_t>(n);
        if (runCount > 0 && (at != runFrom + runCount || runCount == room)) {
            if (int16_t result = writeRun()) return result;
        }
        if (runCount == 0) runFrom = at;
        std::memcpy(gather + runCount * r, record.bytes, static_cast<size_t>(r));
        ++runCount;
        record.changed = false;
    }
    return writeRun();
}

int64_t ParseBudget(const ShortStr<255>& setting) {
    const std::string text = setting.Str();
    if (text.empty()) return DefaultRecordMemoryBudget;
    int64_t value = 0;
    size_t at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < (int64_t{1} << 40))
        value = value * 10 + (text[at++] - '0');
    if (at == 0) return DefaultRecordMemoryBudget;
    int shift = 20;
    if (at < text.size()) {
        const char unit = static_cast<char>(text[at] & ~0x20);
        if (unit == 'K')
            shift = 10;
        else if (unit == 'M')
            shift = 20;
        else if (unit == 'G')
            shift = 30;
        else
            return DefaultRecordMemoryBudget;
        ++at;
    }
    if (at != text.size() || value >= (int64_t{1} << 40)) return DefaultRecordMemoryBudget;
    return value << shift;
}

}  // namespace

void UseBufferedTransfers(const ShortStr<255>& setting) {
    RecordMemoryBudget = ParseBudget(setting);
    BufferedTransfers = RecordMemoryBudget > 0;
}

void AttachBuffers(RecordFile& file) {
    file.buffers = nullptr;
    if (!BufferedTransfers || SharedAccess || file.handle == NoHandle || file.recordLength == 0)
        return;
    int16_t error = 0;
    const int64_t bytes = DosFileSize(file.handle, error);
    if (bytes < 0) return;  // the file stays unbuffered; its own transfers report the fault
    auto buffers = std::make_unique<RecordBuffers>();
    buffers->owner.handle = file.handle;
    buffers->owner.path = file.path;
    buffers->owner.recordLength = file.recordLength;
    buffers->length = bytes / file.recordLength;
    file.buffers = buffers.get();
    allBuffers.push_back(std::move(buffers));
}

void KeepRecordsInMemory(RecordFile& file) {
    if (file.buffers != nullptr) file.buffers->keeps = true;
}

int16_t BufferedRead(RecordFile& file, uint8_t* buffer) {
    RecordBuffers& b = *file.buffers;
    const int64_t n = file.position;
    return b.keeps ? KeptRead(b, n, buffer) : WindowRead(b, n, buffer);
}

int16_t BufferedWrite(RecordFile& file, const uint8_t* buffer) {
    RecordBuffers& b = *file.buffers;
    const int64_t n = file.position;
    int16_t result = b.keeps ? KeptWrite(b, n, buffer) : WindowWrite(b, n, buffer);
    if (result == 0) b.length = std::max(b.length, n + 1);
    return result;
}

const uint8_t* KeptRecordToRead(RecordFile& file, RecordNumber n) {
    RecordBuffers* b = file.buffers;
    if (b == nullptr || !b->keeps || n < 0 || static_cast<size_t>(n) >= b->kept.size())
        return nullptr;
    KeptRecord& record = b->kept[static_cast<size_t>(n)];
    if (!record.bytes) return nullptr;
    record.referenced = true;
    record.lastUse = ++b->uses;
    return record.bytes;
}

void PrefetchKeptPlace(const RecordFile& file, RecordNumber n) {
    RecordBuffers* b = file.buffers;
    if (b == nullptr || !b->keeps || n < 0 || static_cast<size_t>(n) >= b->kept.size()) return;
    // Asked for as a write: the descent that follows marks the record used.
    __builtin_prefetch(&b->kept[static_cast<size_t>(n)], 1);
}

const uint8_t* KeptRecordPeek(const RecordFile& file, RecordNumber n) {
    RecordBuffers* b = file.buffers;
    if (b == nullptr || !b->keeps || n < 0 || static_cast<size_t>(n) >= b->kept.size())
        return nullptr;
    return b->kept[static_cast<size_t>(n)].bytes;
}

uint8_t* KeptRecordToChange(RecordFile& file, RecordNumber n) {
    RecordBuffers* b = file.buffers;
    if (b == nullptr || !b->keeps || n < 0 || static_cast<size_t>(n) >= b->kept.size() ||
        EngineErrorLatched)
        return nullptr;
    KeptRecord& record = b->kept[static_cast<size_t>(n)];
    if (!record.bytes) return nullptr;
    record.changed = true;
    record.referenced = true;
    record.lastUse = ++b->uses;
    return record.bytes;
}

uint8_t* KeptRecordToWrite(RecordFile& file, RecordNumber n) {
    RecordBuffers* b = file.buffers;
    if (b == nullptr || !b->keeps || n < 0 || EngineErrorLatched) return nullptr;
    bool fresh = false;
    int16_t result = 0;
    KeptRecord* record = KeptSlot(*b, n, fresh, result);
    if (record == nullptr) return nullptr;
    record->changed = true;
    record->referenced = true;
    b->length = std::max<int64_t>(b->length, int64_t{n} + 1);
    return record->bytes;
}

int16_t FlushBuffers(RecordFile& file) {
    if (file.buffers == nullptr) return 0;
    RecordBuffers& b = *file.buffers;
    return b.keeps ? FlushKept(b) : FlushWindow(b);
}

int16_t FlushAndFreeKept(RecordFile& file) {
    RecordBuffers* b = file.buffers;
    if (b == nullptr || !b->keeps) return 0;
    if (int16_t result = FlushKept(*b)) return result;
    // The file's pages are all written now: their writing to disk starts before its commit.
    DosStartWriteBack(b->owner.handle, 0, 0);
    for (size_t n = 0; n < b->kept.size(); ++n)
        if (b->kept[n].bytes != nullptr) Evict(*b, n);
    // A share's slabs, all free now, go back with their budget: the workers still running take
    // them.
    if (b->quota >= 0) {
        b->freePage = nullptr;
        for (uint8_t* slab : b->slabs) {
            ReturnSlab(slab, true);
            b->quota -= slabPool.slabBytes;
            b->keptOwn -= slabPool.slabBytes;
        }
        b->slabs.clear();
    }
    return 0;
}

void DetachBuffers(RecordFile& file) {
    RecordBuffers* b = file.buffers;
    file.buffers = nullptr;
    if (b == nullptr) return;
    if (b->quota < 0) {
        keptBytes -= HeldBytes(*b);
        poolTableBytes -= b->kept.Bytes();
    }
    std::erase_if(allBuffers,
                  [b](const std::unique_ptr<RecordBuffers>& p) { return p.get() == b; });
    handFile = handRecord = 0;
}

bool ShareRecordBudget(RecordFile* const files[], int count) {
    int64_t own = 0, weights = 0;
    for (int i = 0; i < count; ++i) {
        RecordBuffers* b = files[i]->buffers;
        if (b == nullptr || !b->keeps || b->quota >= 0) return false;
        own += HeldBytes(*b);
        weights += b->owner.recordLength;
    }
    // What other files keep stays theirs; the files share the rest, each by its page size.
    const int64_t rest = PageBudget() - (keptBytes - own);
    if (weights == 0 || rest < PageBudget() / 2) return false;
    // Slabs of 4 to 64 KiB: a smallest share holds at least eight, and a slab the largest page.
    int64_t smallest = rest;
    for (int i = 0; i < count; ++i)
        smallest = std::min(smallest, rest / weights * files[i]->buffers->owner.recordLength);
    int64_t slab = int64_t{64} << 10;
    while (slab > (int64_t{4} << 10) && slab * 8 > smallest) slab /= 2;
    FreeSlabPool();
    slabPool.slabBytes = slab;
    // Blocks of at most 64 MiB, above the size from which the allocator maps blocks on its own
    // at any setting, so that freeing them changes none of its thresholds.
    slabPool.blockBytes = std::min<int64_t>(int64_t{64} << 20, (rest + slab - 1) / slab * slab);
    slabPool.blocks.reserve(static_cast<size_t>(rest / slabPool.blockBytes + 2));
    slabPool.freeSlabs.reserve(static_cast<size_t>(rest / slab + 1));
    for (int i = 0; i < count; ++i) {
        RecordBuffers& b = *files[i]->buffers;
        b.quota = std::max<int64_t>(0, rest / weights * b.owner.recordLength);
        b.keptOwn = HeldBytes(b);
        keptBytes -= b.keptOwn;
        poolTableBytes -= b.kept.Bytes();
        b.hand = 0;
        b.slabPages = slab / (b.owner.recordLength + 4);
        b.freePage = nullptr;
        b.uses = b.sinceLook = 0;
        b.readBack = b.readAtTaking = 0;
        b.giveHand = 0;
    }
    return true;
}

void PoolRecordBudget() {
    for (const std::unique_ptr<RecordBuffers>& b : allBuffers) {
        if (b->quota < 0) continue;
        // Records still in slabs (a worker that failed) move to blocks of their own.
        const int64_t r = b->owner.recordLength;
        for (size_t n = 0; n < b->kept.size(); ++n) {
            KeptRecord& record = b->kept[n];
            if (record.bytes == nullptr || !record.inSlab) continue;
            auto* own = new uint8_t[static_cast<size_t>(r)];
            std::memcpy(own, record.bytes, static_cast<size_t>(r));
            record.bytes = own;
            record.inSlab = false;
        }
        std::vector<uint8_t*>().swap(b->slabs);
        b->freePage = nullptr;
        b->keptOwn = HeldBytes(*b);
        keptBytes += b->keptOwn;
        poolTableBytes += b->kept.Bytes();
        b->keptOwn = 0;
        b->quota = -1;
    }
    FreeSlabPool();
}

int32_t BufferedLength(const RecordFile& file) {
    const int64_t length = file.buffers->length;
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

void DropAllBuffers() {
    allBuffers.clear();
    FreeSlabPool();
    keptBytes = 0;
    poolTableBytes = 0;
    reservedBytes = 0;
    handFile = handRecord = 0;
}

void ReserveRecordMemory(int64_t bytes) {
    reservedBytes = std::max<int64_t>(0, bytes);
}
