// The page cache: 32 entries shared by all open index files, reused least recently used first.
#include <cstring>
#include <memory>

#include "engine/index_file.h"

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
    while (at < CacheEntries - 1 && order[at] != e) ++at;
    std::memmove(order + at, order + at + 1, static_cast<size_t>(CacheEntries - 1 - at));
    order[CacheEntries - 1] = static_cast<uint8_t>(e);
}

CacheEntry& GetPage(IndexFile& file, int32_t n) {
    // The most recently used entries are looked at first: a key operation comes back to the
    // pages it has just used.
    if (!SharedAccess) {
        uint8_t* order = PageCache->UseOrder;
        for (int at = CacheEntries - 1; at >= 0; --at) {
            if (entryPages[order[at] - 1] != n) continue;
            CacheEntry& entry = PageCache->Entries[order[at] - 1];
            if (entry.PageNumber != n || entry.Owner != &file) continue;
            const uint8_t e = order[at];
            std::memmove(order + at, order + at + 1, static_cast<size_t>(CacheEntries - 1 - at));
            order[CacheEntries - 1] = e;
            return entry;
        }
    }
    CacheEntry& entry = ReuseEntry();
    if (!EngineErrorLatched) {
        const uint8_t* kept = KeptRecordToRead(file.data.file, n);
        if (kept == nullptr) ReadSlot(file.data.file, n, pageBuffer);
        if (!EngineErrorLatched) {
            UnpackPage(kept != nullptr ? kept : pageBuffer, file.KeyLength, entry.Page);
            entry.Owner = &file;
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

bool BeginIndexOp(IndexFile& file) {
    if (SharedAccess && !EngineErrorLatched) {
        LoadStatus(file.data);
        if (!EngineErrorLatched) file.Root = file.data.StoredRoot;
    }
    return !EngineErrorLatched;
}
