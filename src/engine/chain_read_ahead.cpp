// Read-ahead of chained records for a pass that reads a data file in slot order: a helper thread
// reads, ahead of the pass, the records that the chains of the next live records lead to, so
// that the pass finds them in memory instead of reading each one itself.
//
// 1. The slots are taken in segments of SegmentBytes, from slot 1.
// 2. For a segment the helper reads its records; from each live one (mark 0) it follows every
//    chain that starts at one of the given link offsets and goes on through the link in a
//    record's last four bytes, and keeps every record it reaches in the segment's store, by slot.
// 3. The walk is only a guess: it stops at a link out of range, a slot already in this chain,
//    after MaxChainSteps records, or when the store is full; a read that fails ends the chain.
// 4. The pass takes the segments in order, and waits for one only while the helper makes it.
//    What it asks for and does not find it reads itself. The file is not written meanwhile, so
//    a record read ahead holds the bytes the pass would have read.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/data_file.h"
#include "platform/byte_order.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"

bool ReadChainsAhead = true;
int64_t ReadAheadLeastBytes = WindowBytes;

namespace {

constexpr int64_t SegmentBytes = WindowBytes;       // slots of one segment: the pass's window
constexpr int64_t StoreBytes = int64_t{512} << 10;  // records read ahead for one segment, at most
constexpr int64_t ScanBytes = int64_t{64} << 10;    // the helper reads a segment in these pieces
constexpr int MaxChainSteps = 64;
constexpr size_t Segments = 3;  // the one the pass uses and two the helper may fill ahead

// The records read ahead for the live records of one segment, found by slot through an
// open-addressed table (slot 0 marks a free entry: no chain reaches it).
struct Segment {
    int64_t index = -1;
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<int32_t[]> slots;
    std::unique_ptr<uint32_t[]> places;
    uint32_t count = 0;
};

struct ReadAhead {
    DosHandle handle = NoHandle;
    int64_t recordLength = 0;
    int32_t slotCount = 0;
    std::vector<int64_t> linkOffsets;
    int64_t segmentSlots = 1;
    uint32_t capacity = 0;   // records a store takes
    uint32_t tableMask = 0;  // table entries - 1 (a power of two, at least twice the capacity)
    std::vector<std::unique_ptr<Segment>> segments;
    std::unique_ptr<uint8_t[]> scan;  // the helper's own
    std::thread thread;

    std::mutex lock;
    std::condition_variable changed;
    // Under `lock`:
    std::deque<Segment*> ready;  // filled, in segment order
    std::vector<Segment*> spare;
    int64_t made = -1;   // the last segment the helper finished or passed over
    bool ended = false;  // the helper makes no more
    bool stopping = false;
    // The first segment the pass may still ask for; the helper skips those before it.
    std::atomic<int64_t> wanted = 0;

    // The pass's thread only.
    Segment* current = nullptr;
    int64_t currentIndex = -1;
    uint64_t hits = 0;
};

std::unique_ptr<ReadAhead> active;
uint64_t lastHits = 0;

uint32_t TableStart(const ReadAhead& a, int32_t slot) {
    return (static_cast<uint32_t>(slot) * 2654435761u) & a.tableMask;
}

const uint8_t* Find(const ReadAhead& a, const Segment& s, int32_t slot) {
    for (uint32_t i = TableStart(a, slot);; i = (i + 1) & a.tableMask) {
        if (s.slots[i] == slot) return s.bytes.get() + int64_t{s.places[i]} * a.recordLength;
        if (s.slots[i] == 0) return nullptr;
    }
}

void Clear(const ReadAhead& a, Segment& s) {
    std::fill_n(s.slots.get(), size_t{a.tableMask} + 1, 0);
    s.count = 0;
}

// Reads record `slot` into the store and files it; null when the store is full or the read
// fails.
const uint8_t* ReadInto(const ReadAhead& a, Segment& s, int32_t slot) {
    if (s.count == a.capacity) return nullptr;
    uint8_t* place = s.bytes.get() + int64_t{s.count} * a.recordLength;
    uint32_t transferred = 0;
    if (DosReadAt(a.handle, slot * a.recordLength, place, static_cast<uint32_t>(a.recordLength),
                  transferred) != 0 ||
        transferred != a.recordLength)
        return nullptr;
    uint32_t i = TableStart(a, slot);
    while (s.slots[i] != 0) i = (i + 1) & a.tableMask;
    s.slots[i] = slot;
    s.places[i] = s.count++;
    return place;
}

void FollowChain(const ReadAhead& a, Segment& s, int32_t link) {
    int32_t chain[MaxChainSteps];
    int steps = 0;
    while (link > 0 && link < a.slotCount && steps < MaxChainSteps) {
        if (std::find(chain, chain + steps, link) != chain + steps) return;
        chain[steps++] = link;
        const uint8_t* record = Find(a, s, link);
        if (record == nullptr) record = ReadInto(a, s, link);
        if (record == nullptr) return;
        link = GetI32(record + a.recordLength - 4);
    }
}

// Fills segment `index` from the file; false when the pass has gone past it or the read-ahead
// stops, so that what it holds is of no use.
bool Fill(ReadAhead& a, Segment& s, int64_t index) {
    Clear(a, s);
    const int64_t from = 1 + index * a.segmentSlots;
    const int64_t to = std::min<int64_t>(from + a.segmentSlots, a.slotCount);
    const int64_t pieceRecords = std::max<int64_t>(1, ScanBytes / a.recordLength);
    for (int64_t at = from; at < to;) {
        {
            std::lock_guard<std::mutex> hold(a.lock);
            if (a.stopping) return false;
        }
        if (a.wanted.load(std::memory_order_relaxed) > index) return false;
        const int64_t records = std::min(pieceRecords, to - at);
        uint32_t transferred = 0;
        if (DosReadAt(a.handle, at * a.recordLength, a.scan.get(),
                      static_cast<uint32_t>(records * a.recordLength), transferred) != 0)
            return true;
        const int64_t got = transferred / a.recordLength;
        for (int64_t i = 0; i < got; ++i) {
            const uint8_t* record = a.scan.get() + i * a.recordLength;
            if (GetI32(record) != 0) continue;
            for (int64_t offset : a.linkOffsets) FollowChain(a, s, GetI32(record + offset));
        }
        if (got < records) return true;
        at += got;
    }
    return true;
}

void RunHelper(ReadAhead& a) {
    int64_t next = 0;
    for (;;) {
        Segment* s = nullptr;
        {
            std::unique_lock<std::mutex> hold(a.lock);
            a.changed.wait(hold, [&] { return a.stopping || !a.spare.empty(); });
            next = std::max(next, a.wanted.load(std::memory_order_relaxed));
            if (a.stopping || 1 + next * a.segmentSlots >= a.slotCount) {
                a.ended = true;
                break;
            }
            s = a.spare.back();
            a.spare.pop_back();
        }
        const bool useful = Fill(a, *s, next);
        {
            std::lock_guard<std::mutex> hold(a.lock);
            if (useful) {
                s->index = next;
                a.ready.push_back(s);
            } else {
                a.spare.push_back(s);
            }
            a.made = next;
        }
        a.changed.notify_all();
        ++next;
    }
    a.changed.notify_all();
}

// The pass moves to segment `index`: the segment it used and those it passed go back to the
// helper, and it waits for this one while the helper may still make it.
void TakeSegment(ReadAhead& a, int64_t index) {
    std::unique_lock<std::mutex> hold(a.lock);
    if (a.current != nullptr) a.spare.push_back(a.current);
    a.current = nullptr;
    a.currentIndex = index;
    a.wanted.store(index, std::memory_order_relaxed);
    for (;;) {
        while (!a.ready.empty() && a.ready.front()->index < index) {
            a.spare.push_back(a.ready.front());
            a.ready.pop_front();
        }
        if (!a.ready.empty() || a.made >= index || a.ended) break;
        a.changed.notify_all();
        a.changed.wait(hold);
    }
    if (!a.ready.empty() && a.ready.front()->index == index) {
        a.current = a.ready.front();
        a.ready.pop_front();
    }
    a.wanted.store(index + 1, std::memory_order_relaxed);
    hold.unlock();
    a.changed.notify_all();
}

}  // namespace

bool StartChainReadAhead(const DataFile& file, int32_t slotCount,
                         const std::vector<int>& linkOffsets) {
    StopChainReadAhead();
    lastHits = 0;
    const int64_t r = file.file.recordLength;
    if (!ReadChainsAhead || SharedAccess || file.file.handle == NoHandle || r < 4 || slotCount < 2)
        return false;
    // A file no larger than the pass's window is read whole at its first read: every chained
    // record is then in memory already, and a thread would only cost its start.
    if (slotCount * r <= ReadAheadLeastBytes) return false;
    auto a = std::make_unique<ReadAhead>();
    for (int offset : linkOffsets)
        if (offset >= 4 && offset + 4 <= r) a->linkOffsets.push_back(offset);
    if (a->linkOffsets.empty()) return false;
    a->handle = file.file.handle;
    a->recordLength = r;
    a->slotCount = slotCount;
    a->segmentSlots = std::max<int64_t>(1, SegmentBytes / r);
    a->capacity = static_cast<uint32_t>(std::max<int64_t>(64, StoreBytes / r));
    uint32_t entries = 1;
    while (entries < 2 * a->capacity) entries *= 2;
    a->tableMask = entries - 1;
    // Everything the helper uses is allocated here, so that it never runs out of memory.
    for (size_t i = 0; i < Segments; ++i) {
        auto s = std::make_unique<Segment>();
        s->bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(a->capacity * r));
        s->slots = std::make_unique<int32_t[]>(entries);
        s->places = std::make_unique_for_overwrite<uint32_t[]>(entries);
        a->spare.push_back(s.get());
        a->segments.push_back(std::move(s));
    }
    a->scan = std::make_unique_for_overwrite<uint8_t[]>(
        static_cast<size_t>(std::max<int64_t>(1, ScanBytes / r) * r));
    ReadAhead* helper = a.get();
    // A thread the host refuses leaves every read to the pass.
    try {
        a->thread = StartWorkerThread([helper] { RunHelper(*helper); });
    } catch (const std::system_error&) {
        return false;
    }
    active = std::move(a);
    // Whatever ends the program from now on stops the helper before the file goes.
    RegisterExitStep(StopChainReadAhead);
    return true;
}

const uint8_t* ChainRecordReadAhead(int32_t from, int32_t slot) {
    ReadAhead* a = active.get();
    if (a == nullptr || from < 1 || slot <= 0) return nullptr;
    const int64_t index = (from - 1) / a->segmentSlots;
    if (index != a->currentIndex) TakeSegment(*a, index);
    if (a->current == nullptr) return nullptr;
    const uint8_t* record = Find(*a, *a->current, slot);
    if (record != nullptr) ++a->hits;
    return record;
}

void StopChainReadAhead() {
    if (!active) return;
    {
        std::lock_guard<std::mutex> hold(active->lock);
        active->stopping = true;
    }
    active->changed.notify_all();
    if (active->thread.joinable()) active->thread.join();
    lastHits = active->hits;
    active.reset();
}

uint64_t ChainReadAheadHits() {
    return active ? active->hits : lastHits;
}
