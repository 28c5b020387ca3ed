// Key insertion: a recursive descent to the leaf where the entry belongs; a full page splits
// into two pages of 18 items and passes its middle entry up, and a split root grows the tree.
#include "engine/index_file.h"

void InsertBelow(InsertState& state, int32_t p) {
    IndexFile& file = *state.file;
    if (p == 0) {
        state.Grow = true;
        state.PromotedItem.RecordNumber = state.n;
        state.PromotedItem.RightChild = 0;
        SetItemKey(state.PromotedItem, state.key);
        return;
    }
    const IndexPage& page = GetPage(file, p).Page;
    if (EngineErrorLatched) return;
    int mid = 0, hi = 0;
    if (SearchPage(page, state.key, state.n, file.AllowDuplicates, mid, hi)) {
        EngineOk = false;
        state.Grow = false;
        return;
    }
    if (DescentTooDeep(file, state.Depth, p)) return;
    ++state.Depth;
    InsertBelow(state, page.ChildAt(hi));
    --state.Depth;
    if (EngineErrorLatched) return;
    if (state.Grow) PlaceItem(state, p, hi);
}

// The split takes the 36 items and PromotedItem as 37 in entry order: the first 18 stay in
// page p, the 19th (X) goes up with the new right page as its right child, the last 18 go to
// the right page, whose left child is X's old right child.
void PlaceItem(InsertState& state, int32_t p, int r) {
    IndexFile& file = *state.file;
    CacheEntry& left = GetPage(file, p);
    if (EngineErrorLatched) return;
    IndexPage& page = left.Page;
    if (page.ItemCount < PageCapacity) {
        ++page.ItemCount;
        for (int i = page.ItemCount; i > r + 1; --i) page.Item(i) = page.Item(i - 1);
        page.Item(r + 1) = state.PromotedItem;
        state.Grow = false;
        PageChanged(left);
        return;
    }
    int32_t m = 0;
    CacheEntry& rightEntry = NewPage(file, m);
    if (EngineErrorLatched) return;
    IndexPage& right = rightEntry.Page;
    PageItem x;
    if (r <= PageOrder) {
        if (r == PageOrder) {
            x = state.PromotedItem;
        } else {
            x = page.Item(PageOrder);
            for (int i = PageOrder; i > r + 1; --i) page.Item(i) = page.Item(i - 1);
            page.Item(r + 1) = state.PromotedItem;
        }
        for (int i = 1; i <= PageOrder; ++i) right.Item(i) = page.Item(PageOrder + i);
    } else {
        const int rr = r - PageOrder;
        x = page.Item(PageOrder + 1);
        for (int i = 1; i < rr; ++i) right.Item(i) = page.Item(PageOrder + 1 + i);
        right.Item(rr) = state.PromotedItem;
        for (int i = rr + 1; i <= PageOrder; ++i) right.Item(i) = page.Item(PageOrder + i);
    }
    page.ItemCount = PageOrder;
    right.ItemCount = PageOrder;
    right.LeftChild = x.RightChild;
    x.RightChild = m;
    state.PromotedItem = x;
    PageChanged(rightEntry);
    PageChanged(left);
}

namespace {

// 1. Descend and place the entry (InsertBelow); an equal entry refuses it.
// 2. When the root split, or the tree was empty, a new root holds the one item passed up, with
//    the old root as its left child.
// A file that inserts in place follows path k of `paths` when one is given.
void InsertEntry(IndexFile& file, RecordNumber n, IndexKey& key, InsertPaths* paths, int k) {
    RunKeyAttempts([&] {
        if (!BeginIndexOp(file)) return;
        CutKey(key, file.KeyLength);
        EngineOk = true;
        if (InsertsInPlace(file)) {
            if (paths != nullptr)
                InsertKeyInPlaceAlong(file, n, key, *paths, k);
            else
                InsertKeyInPlace(file, n, key);
            file.PathDepth = 0;
            return;
        }
        InsertState state;
        state.file = &file;
        state.key = key;
        state.n = n;
        InsertBelow(state, file.Root);
        if (EngineErrorLatched) return;
        if (state.Grow) {
            const int32_t oldRoot = file.Root;
            CacheEntry& entry = NewPage(file, file.Root);
            if (EngineErrorLatched) return;
            entry.Page.ItemCount = 1;
            entry.Page.LeftChild = oldRoot;
            entry.Page.Item(1) = state.PromotedItem;
            PageChanged(entry);
            if (EngineErrorLatched) return;
        }
        file.PathDepth = 0;
    });
    if (EngineOk && CommitIndexAfterUpdate) CommitIndexFile(file);
}

}  // namespace

void InsertKey(IndexFile& file, RecordNumber n, IndexKey& key) {
    InsertEntry(file, n, key, nullptr, 0);
}

void InsertKeyAlong(IndexFile& file, RecordNumber n, IndexKey& key, InsertPaths& paths, int k) {
    InsertEntry(file, n, key, &paths, k);
}
