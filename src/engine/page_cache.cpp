// The page cache: 32 entries shared by all open index files, reused least recently used first.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "engine/index_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PageCacheState* PageCache = nullptr;

namespace {

// Owned for the whole run; allocated by the first StartPageCache through operator new, so running
// out of memory here is the program's general out-of-memory failure.
std::unique_ptr<PageCacheState> cacheStore;

// Page records pass through this buffer on their way to and from the disk.
uint8_t pageBuffer[MaxPageSize];

// The page number of each entry, side by side, so that a lookup reads two cache lines instead
// of one line of every entry; set wherever an entry's PageNumber is.
int32_t entryPages[CacheEntries];

// Bit e - 1 set for each entry e whose page number is n: eight vector compares where the
// processor has them.
uint32_t EntriesWithPage(int32_t n) {
    uint32_t found = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(n);
    for (int e = 0; e < CacheEntries; e += 4) {
        const __m128i pages = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entryPages + e));
        const int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(pages, wanted)));
        found |= static_cast<uint32_t>(bits) << e;
    }
#else
    for (int e = 0; e < CacheEntries; ++e) found |= static_cast<uint32_t>(entryPages[e] == n) << e;
#endif
    return found;
}

int EntryNumber(const CacheEntry& entry) {
    return static_cast<int>(&entry - PageCache->Entries) + 1;
}

// Packs the entry's page into pageBuffer and writes it as its slot; pageBuffer keeps the image.
// A file that keeps its pages in memory has the page packed straight into its kept record.
void WritePage(CacheEntry& entry) {
    IndexFile& owner = *entry.Owner;
    if (!SharedAccess && !EngineErrorLatched) {
        if (uint8_t* kept = KeptRecordToWrite(owner.data.file, entry.PageNumber)) {
            PackPage(entry.Page, owner.KeyLength, kept);
            return;
        }
    }
    PackPage(entry.Page, owner.KeyLength, pageBuffer);
    WriteSlot(owner.data.file, entry.PageNumber, pageBuffer);
}

// The least recently used entry, its changed page written first, ready to take another page.
CacheEntry& ReuseEntry() {
    CacheEntry& entry = PageCache->Entries[PageCache->UseOrder[0] - 1];
    if (entry.Owner != nullptr && entry.Changed) {
        WritePage(entry);
        entry.Changed = false;
    }
    return entry;
}

}  // namespace

void StartPageCache() {
    if (!cacheStore) cacheStore = std::make_unique<PageCacheState>();
    PageCache = cacheStore.get();
    std::memset(static_cast<void*>(PageCache), 0, sizeof(PageCacheState));
    for (int e = 1; e <= CacheEntries; ++e) PageCache->UseOrder[e - 1] = static_cast<uint8_t>(e);
    std::memset(entryPages, 0, sizeof entryPages);
}

void TouchEntry(int e) {
    uint8_t* order = PageCache->UseOrder;
    int at = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(e));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order + 16));
    const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
                          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted)))
                              << 16;
    at = bits != 0 ? std::min(std::countr_zero(bits), CacheEntries - 1) : CacheEntries - 1;
#else
    while (at < CacheEntries - 1 && order[at] != e) ++at;
#endif
    std::memmove(order + at, order + at + 1, static_cast<size_t>(CacheEntries - 1 - at));
    order[CacheEntries - 1] = static_cast<uint8_t>(e);
}

CacheEntry& GetPage(IndexFile& file, int32_t n) {
    // The entries holding a page of this number are found in one pass over entryPages; only
    // those are checked for the owner.
    if (!SharedAccess) {
        uint32_t candidates = EntriesWithPage(n);
        while (candidates != 0) {
            const int e = std::countr_zero(candidates);
            candidates &= candidates - 1;
            CacheEntry& entry = PageCache->Entries[e];
            if (entry.PageNumber != n || entry.Owner != &file) continue;
            TouchEntry(e + 1);
            return entry;
        }
    }
    // A kept page is mostly out of the processor's caches: its lines are asked for before the
    // reused entry's page is packed, so that the two overlap. The pointer is looked up again
    // afterwards, as packing may evict pages.
    if (const uint8_t* soon = KeptRecordToRead(file.data.file, n)) {
        for (int at = 0; at < file.data.file.recordLength; at += 64) __builtin_prefetch(soon + at);
    }
    CacheEntry& entry = ReuseEntry();
    if (!EngineErrorLatched) {
        const uint8_t* kept = KeptRecordToRead(file.data.file, n);
        if (kept == nullptr) ReadSlot(file.data.file, n, pageBuffer);
        if (!EngineErrorLatched) {
            UnpackPage(kept != nullptr ? kept : pageBuffer, file.KeyLength, entry.Page);
            entry.Owner = &file;
            file.PagesInCache = true;
            entry.PageNumber = n;
            entryPages[EntryNumber(entry) - 1] = n;
            entry.Changed = false;
        }
    }
    TouchEntry(EntryNumber(entry));
    return entry;
}

CacheEntry& NewPage(IndexFile& file, int32_t& n) {
    CacheEntry& entry = ReuseEntry();
    AllocateSlot(file.data, n);
    if (!EngineErrorLatched) {
        entry.Owner = &file;
        file.PagesInCache = true;
        entry.PageNumber = n;
        entryPages[EntryNumber(entry) - 1] = n;
        entry.Changed = false;
    }
    TouchEntry(EntryNumber(entry));
    return entry;
}

void PageChanged(CacheEntry& entry) {
    if (EngineErrorLatched || entry.Owner == nullptr) return;
    if (!SharedAccess) {
        entry.Changed = true;
        return;
    }
    IndexFile& owner = *entry.Owner;
    WritePage(entry);
    UnpackPage(pageBuffer, owner.KeyLength, entry.Page);
    owner.data.StoredRoot = owner.Root;
    StoreStatus(owner.data);
}

void ReleasePage(CacheEntry& entry) {
    if (EngineErrorLatched || entry.Owner == nullptr) return;
    IndexFile& owner = *entry.Owner;
    BeginDataOp(owner.data);
    ReleaseSlot(owner.data, entry.PageNumber);
    owner.data.StoredRoot = owner.Root;
    StoreStatus(owner.data);
    entry.Owner = nullptr;
    entry.Changed = false;
}

void WriteBackPages(IndexFile& file) {
    if (EngineErrorLatched) return;
    for (CacheEntry& entry : PageCache->Entries) {
        if (entry.Owner != &file) continue;
        if (entry.Changed) {
            WritePage(entry);
            entry.Changed = false;
        }
        entry.Owner = nullptr;
    }
    file.data.StoredRoot = file.Root;
}

void LeavePageCache(IndexFile& file) {
    if (!file.PagesInCache || EngineErrorLatched) return;
    for (CacheEntry& entry : PageCache->Entries) {
        if (entry.Owner != &file) continue;
        if (entry.Changed) {
            WritePage(entry);
            if (EngineErrorLatched) return;
            entry.Changed = false;
        }
        entry.Owner = nullptr;
    }
    file.PagesInCache = false;
}

bool BeginIndexOp(IndexFile& file) {
    if (SharedAccess && !EngineErrorLatched) {
        LoadStatus(file.data);
        if (!EngineErrorLatched) file.Root = file.data.StoredRoot;
    }
    return !EngineErrorLatched;
}
