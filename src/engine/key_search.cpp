// Key search: the descent that finds a key and records the way down in the current position,
// and the step to the next entry in key order.
#include "engine/index_file.h"

namespace {

PathLevel& Level(IndexFile& file, int32_t depth) {
    return file.Path[depth - 1];
}

}  // namespace

// 1. Descend from the root, one binary search per page, remembering at each level the page and
//    the place hi of the child taken; stop at a leaf or at the entry (key, 0).
// 2. When not found, climb back over levels whose place is before item 1, so the position
//    names the greatest entry before (key, 0), or nothing when there is none.
void FindEntry(IndexFile& file, RecordNumber& n, IndexKey& key) {
    if (!BeginIndexOp(file)) return;
    CutKey(key, file.KeyLength);
    EngineOk = false;
    file.PathDepth = 0;
    int32_t p = file.Root;
    while (p != 0 && !EngineOk && file.PathDepth < PathLevels) {
        ++file.PathDepth;
        Level(file, file.PathDepth).PageNumber = p;
        const IndexPage& page = GetPage(file, p).Page;
        if (EngineErrorLatched) return;
        int mid = 0, hi = 0;
        if (SearchPage(page, key, 0, file.AllowDuplicates, mid, hi)) {
            n = page.Item(mid).RecordNumber;
            hi = mid;
            EngineOk = true;
        }
        p = page.ChildAt(hi);
        Level(file, file.PathDepth).ItemIndex = hi;
    }
    if (EngineOk || file.PathDepth == 0) return;
    while (file.PathDepth > 1 && Level(file, file.PathDepth).ItemIndex == 0) --file.PathDepth;
    if (Level(file, file.PathDepth).ItemIndex == 0) file.PathDepth = 0;
}

// 1. From the current entry (or, with no position, from the root) walk down to the leftmost
//    leaf of the subtree after it.
// 2. Climb while the place is at the last item of its page; the next item up is the entry.
void NextEntry(IndexFile& file, RecordNumber& n, IndexKey& key) {
    if (!BeginIndexOp(file)) return;
    int32_t p = file.Root;
    const IndexPage* below = nullptr;
    if (file.PathDepth != 0) {
        const PathLevel& level = Level(file, file.PathDepth);
        below = &GetPage(file, level.PageNumber).Page;
        if (EngineErrorLatched) return;
        p = below->ChildAt(level.ItemIndex);
    }
    while (p != 0 && file.PathDepth < PathLevels) {
        ++file.PathDepth;
        Level(file, file.PathDepth) = PathLevel{p, 0};
        below = &GetPage(file, p).Page;
        if (EngineErrorLatched) return;
        p = below->LeftChild;
    }
    if (file.PathDepth != 0) {
        while (file.PathDepth > 1 && Level(file, file.PathDepth).ItemIndex == below->ItemCount) {
            --file.PathDepth;
            below = &GetPage(file, Level(file, file.PathDepth).PageNumber).Page;
            if (EngineErrorLatched) return;
        }
        PathLevel& level = Level(file, file.PathDepth);
        if (level.ItemIndex < below->ItemCount) {
            ++level.ItemIndex;
            const PageItem& item = below->Item(level.ItemIndex);
            n = item.RecordNumber;
            key = ItemKey(item);
        } else {
            file.PathDepth = 0;
        }
    }
    EngineOk = file.PathDepth != 0;
}

void LookupKey(IndexFile& file, RecordNumber& n, IndexKey& key) {
    RunKeyAttempts([&] {
        FindEntry(file, n, key);
        if (EngineErrorLatched || EngineOk || !file.AllowDuplicates) return;
        const IndexKey wanted = key;
        NextEntry(file, n, key);
        if (EngineErrorLatched) return;
        EngineOk = EngineOk && key == wanted;
    });
}

bool DescentTooDeep(IndexFile& file, int32_t depth, int32_t p) {
    if (depth < PathLevels) return false;
    // The page cannot be read as part of a tree: fatal, as any unreadable page is.
    EngineStatus = CodeDiskRead;
    NoteFailure(file.data.file, p);
    return true;
}
