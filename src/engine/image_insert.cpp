// Key insertion in the page images themselves: for an index file that keeps its pages in memory
// the descent searches and changes the packed records in place, without the page cache. The
// pages it leaves are those of the cached insertion (key_insert.cpp), item for item, with the
// bytes above ItemCount as zeros.
#include <bit>
#include <cstring>

#include "engine/index_file.h"
#include "platform/byte_order.h"

namespace {

constexpr int MaxItemSize = ItemSize(MaxKeyLength);

uint8_t* ItemAt(uint8_t* image, int size, int i) {
    return image + PageHeaderSize + (i - 1) * size;
}
const uint8_t* ItemAt(const uint8_t* image, int size, int i) {
    return image + PageHeaderSize + (i - 1) * size;
}

int ImageCount(const uint8_t* image) {
    return image[0] > PageCapacity ? PageCapacity : image[0];
}

int32_t ImageChild(const uint8_t* image, int size, int i) {
    return i == 0 ? GetI32(image + 1) : GetI32(ItemAt(image, size, i) + 4);
}

// memcmp's sign for the short texts of keys, eight bytes at a time, without a call.
int CompareBytes(const uint8_t* a, const uint8_t* b, int n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x == y) continue;
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
        return x < y ? -1 : 1;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

// The entry order of CompareEntries, against a packed item whose key field has L + 1 bytes.
int CompareImageItem(const IndexKey& a, int32_t na, const uint8_t* item, int keyLength,
                     bool duplicates) {
    const uint8_t* field = item + ItemHeaderSize;
    const uint8_t* chars = nullptr;
    int length = 0;
    if (KeysZeroTerminated) {
        chars = field;
        const void* zero = std::memchr(field, 0, static_cast<size_t>(keyLength) + 1);
        length = zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - field) : keyLength;
    } else {
        chars = field + 1;
        length = field[0] > keyLength ? keyLength : field[0];
    }
    const int common = a.len < length ? a.len : length;
    const int c = CompareBytes(a.data, chars, common);
    if (c != 0) return c;
    if (a.len != length) return a.len < length ? -1 : 1;
    const int32_t nb = GetI32(item);
    if (!duplicates || na == nb) return 0;
    return static_cast<uint32_t>(na) > static_cast<uint32_t>(nb) ? 1 : -1;
}

// SearchPage over a packed image.
bool SearchImage(const uint8_t* image, const IndexFile& file, const IndexKey& key, int32_t na,
                 int& mid, int& hi) {
    const int size = ItemSize(file.KeyLength);
    int lo = 1;
    hi = ImageCount(image);
    mid = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        const int c = CompareImageItem(key, na, ItemAt(image, size, mid), file.KeyLength,
                                       file.AllowDuplicates);
        if (c <= 0) hi = mid - 1;
        if (c >= 0) lo = mid + 1;
    }
    return lo - hi > 1;
}

// A page to read: the kept record itself, else read into `scratch` (which also brings it back
// into memory when the budget has room).
const uint8_t* ImageToRead(IndexFile& file, int32_t n, uint8_t* scratch, bool search = true) {
    if (const uint8_t* kept = KeptRecordToRead(file.data.file, n)) {
        // The binary search goes to lines all over the page, mostly not in the processor's
        // caches: they are asked for at once, so that their misses overlap.
        if (search)
            for (int at = 0; at < file.data.file.recordLength; at += 64)
                __builtin_prefetch(kept + at);
        return kept;
    }
    ReadSlot(file.data.file, n, scratch);
    return scratch;
}

// A page to change: the kept record (counted as changed), else the page read into `scratch`,
// to be written back by FinishChange.
uint8_t* ImageToChange(IndexFile& file, int32_t n, uint8_t* scratch) {
    if (uint8_t* kept = KeptRecordToChange(file.data.file, n)) return kept;
    ReadSlot(file.data.file, n, scratch);
    if (EngineErrorLatched) return scratch;
    if (uint8_t* kept = KeptRecordToChange(file.data.file, n)) return kept;
    return scratch;
}

// A new page, all zeros, to be filled: the kept record when it fits, else `scratch`.
uint8_t* ImageToFill(IndexFile& file, int32_t n, uint8_t* scratch) {
    uint8_t* image = KeptRecordToWrite(file.data.file, n);
    if (image == nullptr) image = scratch;
    std::memset(image, 0, file.data.file.recordLength);
    return image;
}

void FinishChange(IndexFile& file, int32_t n, const uint8_t* image, const uint8_t* scratch) {
    if (image == scratch) WriteSlot(file.data.file, n, image);
}

struct ImageInsert {
    IndexFile* file = nullptr;
    IndexKey key;
    RecordNumber n = 0;
    uint8_t promoted[MaxItemSize] = {};  // the item a level hands to the level above
    bool grow = false;
    int32_t depth = 0;
    // The path walked ahead for this entry, followed while it holds.
    InsertPaths* paths = nullptr;
    const InsertPath* path = nullptr;
};

// After an item went in after item r of page p at depth d: the walked paths through p that
// went further right see their item one place on; a path through item r's child, which may
// now lie on either side of the new item, or through a page that split, stops there.
void AdjustWalkedPaths(InsertPaths& paths, int32_t d, int32_t p, int r, bool split) {
    for (int k = 0; k < paths.count; ++k) {
        InsertPath& path = paths.paths[k];
        if (d >= path.levels || path.pages[d] != p) continue;
        if (!split && path.below[d] > r)
            ++path.below[d];
        else if (split || path.below[d] == r)
            path.levels = d;
    }
}

// True when the descent's page p at this depth is where the walked path went: the walk's
// search result holds (AdjustWalkedPaths keeps it true).
bool OnPath(ImageInsert& state, int32_t p) {
    const InsertPath* path = state.path;
    if (path == nullptr) return false;
    if (state.depth < path->levels && path->pages[state.depth] == p) return true;
    state.path = nullptr;
    return false;
}

// Puts the promoted item after item r of page p, splitting a full page as PlaceItem does: of
// the 37 items the first 18 stay, the 19th goes up, the last 18 go to a new page.
void PlaceImageItem(ImageInsert& state, int32_t p, int r) {
    IndexFile& file = *state.file;
    const int size = ItemSize(file.KeyLength);
    uint8_t scratch[MaxPageSize];
    uint8_t* image = ImageToChange(file, p, scratch);
    if (EngineErrorLatched) return;
    const int count = ImageCount(image);
    if (count < PageCapacity) {
        uint8_t* at = ItemAt(image, size, r + 1);
        std::memmove(at + size, at, static_cast<size_t>((count - r) * size));
        std::memcpy(at, state.promoted, static_cast<size_t>(size));
        image[0] = static_cast<uint8_t>(count + 1);
        state.grow = false;
        FinishChange(file, p, image, scratch);
        return;
    }
    // The 37 items in entry order.
    uint8_t items[(PageCapacity + 1) * MaxItemSize];
    const size_t before = static_cast<size_t>(r * size);
    std::memcpy(items, ItemAt(image, size, 1), before);
    std::memcpy(items + before, state.promoted, static_cast<size_t>(size));
    std::memcpy(items + before + size, ItemAt(image, size, r + 1),
                static_cast<size_t>((PageCapacity - r) * size));
    const uint8_t* x = items + PageOrder * size;
    const uint8_t* upper = x + size;
    std::memset(ItemAt(image, size, PageOrder + 1), 0,
                static_cast<size_t>((PageCapacity - PageOrder) * size));
    std::memcpy(ItemAt(image, size, 1), items, static_cast<size_t>(PageOrder * size));
    image[0] = PageOrder;
    FinishChange(file, p, image, scratch);
    if (EngineErrorLatched) return;

    int32_t m = 0;
    AllocateSlot(file.data, m);
    if (EngineErrorLatched) return;
    uint8_t* right = ImageToFill(file, m, scratch);
    right[0] = PageOrder;
    PutI32(right + 1, GetI32(x + 4));
    std::memcpy(ItemAt(right, size, 1), upper, static_cast<size_t>(PageOrder * size));
    FinishChange(file, m, right, scratch);
    std::memcpy(state.promoted, x, static_cast<size_t>(size));
    PutI32(state.promoted + 4, m);
}

void InsertImageBelow(ImageInsert& state, int32_t p) {
    IndexFile& file = *state.file;
    if (p == 0) {
        PageItem item;
        SetItemKey(item, state.key);
        PutI32(state.promoted, state.n);
        PutI32(state.promoted + 4, 0);
        std::memcpy(state.promoted + ItemHeaderSize, item.KeyField,
                    static_cast<size_t>(file.KeyLength) + 1);
        state.grow = true;
        return;
    }
    int mid = 0, hi = 0;
    int32_t child = 0;
    {
        uint8_t scratch[MaxPageSize];
        const bool onPath = OnPath(state, p);
        const uint8_t* image = ImageToRead(file, p, scratch, !onPath);
        if (EngineErrorLatched) return;
        if (onPath) {
            hi = state.path->below[state.depth];
        } else if (SearchImage(image, file, state.key, state.n, mid, hi)) {
            EngineOk = false;
            state.grow = false;
            return;
        }
        child = ImageChild(image, ItemSize(file.KeyLength), hi);
    }
    if (DescentTooDeep(file, state.depth, p)) return;
    ++state.depth;
    InsertImageBelow(state, child);
    --state.depth;
    if (EngineErrorLatched) return;
    if (!state.grow) return;
    PlaceImageItem(state, p, hi);
    if (state.paths != nullptr && !EngineErrorLatched)
        AdjustWalkedPaths(*state.paths, state.depth, p, hi, state.grow);
}

}  // namespace

bool InsertsInPlace(const IndexFile& file) {
    return !SharedAccess && file.data.file.buffers != nullptr;
}

void WalkInsertPaths(IndexFile& file, InsertPaths& paths, const IndexKey keys[],
                     const RecordNumber numbers[], int count) {
    paths.count = 0;
    if (!InsertsInPlace(file) || file.Root <= 0 || EngineErrorLatched) return;
    count = count < MaxPathsAhead ? count : MaxPathsAhead;
    paths.count = count;
    const int size = ItemSize(file.KeyLength);
    const int length = file.data.file.recordLength;
    int32_t next[MaxPathsAhead];
    const uint8_t* images[MaxPathsAhead];
    for (int k = 0; k < count; ++k) {
        next[k] = file.Root;
        paths.paths[k].levels = 0;
    }
    // Each level in three rounds: where every path's page is kept, then its lines, then the
    // searches for the next level. A path ends above a leaf (whose lines are then on their way)
    // or at a page not kept. Paths through the same page ask for it once.
    for (int level = 0; level < PathLevels; ++level) {
        for (int k = 0; k < count; ++k)
            if (next[k] > 0 && (k == 0 || next[k] != next[k - 1]))
                PrefetchKeptPlace(file.data.file, next[k]);
        for (int k = 0; k < count; ++k) {
            images[k] = nullptr;
            if (next[k] <= 0) continue;
            if (k > 0 && next[k] == next[k - 1]) {
                images[k] = images[k - 1];
                continue;
            }
            images[k] = KeptRecordPeek(file.data.file, next[k]);
            if (images[k] != nullptr)
                for (int at = 0; at < length; at += 64) __builtin_prefetch(images[k] + at, 1);
        }
        bool deeper = false;
        for (int k = 0; k < count; ++k) {
            const int32_t p = next[k];
            next[k] = 0;
            if (images[k] == nullptr || ImageChild(images[k], size, 0) == 0) continue;
            int mid = 0, hi = 0;
            if (SearchImage(images[k], file, keys[k], numbers[k], mid, hi)) continue;
            InsertPath& path = paths.paths[k];
            path.pages[level] = p;
            path.below[level] = static_cast<int8_t>(hi);
            path.levels = level + 1;
            next[k] = ImageChild(images[k], size, hi);
            deeper = true;
        }
        if (!deeper) break;
    }
}

namespace {

void InsertInPlace(IndexFile& file, RecordNumber n, const IndexKey& key, InsertPaths* paths,
                   int k) {
    LeavePageCache(file);
    if (EngineErrorLatched) return;
    ImageInsert state;
    state.file = &file;
    state.key = key;
    state.n = n;
    if (paths != nullptr && k >= 0 && k < paths->count) {
        state.paths = paths;
        state.path = &paths->paths[k];
    }
    InsertImageBelow(state, file.Root);
    if (EngineErrorLatched || !state.grow) return;
    const int32_t oldRoot = file.Root;
    int32_t root = 0;
    AllocateSlot(file.data, root);
    if (EngineErrorLatched) return;
    uint8_t scratch[MaxPageSize];
    uint8_t* image = ImageToFill(file, root, scratch);
    image[0] = 1;
    PutI32(image + 1, oldRoot);
    std::memcpy(ItemAt(image, ItemSize(file.KeyLength), 1), state.promoted,
                static_cast<size_t>(ItemSize(file.KeyLength)));
    FinishChange(file, root, image, scratch);
    if (!EngineErrorLatched) file.Root = root;
}

}  // namespace

void InsertKeyInPlace(IndexFile& file, RecordNumber n, const IndexKey& key) {
    InsertInPlace(file, n, key, nullptr, 0);
}

void InsertKeyInPlaceAlong(IndexFile& file, RecordNumber n, const IndexKey& key,
                           InsertPaths& paths, int k) {
    InsertInPlace(file, n, key, &paths, k);
}
