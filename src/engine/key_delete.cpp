// Key deletion: an entry in a leaf is removed in place, an entry in an inner page is replaced by
// its predecessor; a page left with 17 items borrows from a neighbour or merges with it, and an
// empty root gives way to its only child.
#include "engine/index_file.h"

namespace {

// Moves items from..count of the page one place down, over item from - 1.
void CloseGap(IndexPage& page, int from) {
    for (int i = from; i <= page.ItemCount; ++i) page.Item(i - 1) = page.Item(i);
}

}  // namespace

void RemoveBelow(RemoveState& state, int32_t p) {
    IndexFile& file = *state.file;
    if (p == 0) {
        EngineOk = false;
        state.Shrunk = false;
        return;
    }
    CacheEntry& entry = GetPage(file, p);
    if (EngineErrorLatched) return;
    IndexPage& page = entry.Page;
    int mid = 0, hi = 0;
    const bool found = SearchPage(page, state.key, state.n, file.AllowDuplicates, mid, hi);
    const int32_t q = page.ChildAt(hi);
    if (DescentTooDeep(file, state.Depth, p)) return;
    ++state.Depth;
    if (!found) {
        RemoveBelow(state, q);
        --state.Depth;
    } else {
        state.n = page.Item(mid).RecordNumber;
        if (q == 0) {
            CloseGap(page, mid + 1);
            --page.ItemCount;
            state.Shrunk = page.ItemCount < PageOrder;
            --state.Depth;
            PageChanged(entry);
            return;
        }
        TakePredecessor(state, q, p, mid);
        --state.Depth;
    }
    if (EngineErrorLatched) return;
    if (state.Shrunk) Rebalance(state, p, q, hi);
}

void TakePredecessor(RemoveState& state, int32_t r, int32_t p, int mid) {
    IndexFile& file = *state.file;
    CacheEntry& rEntry = GetPage(file, r);
    if (EngineErrorLatched) return;
    IndexPage& rPage = rEntry.Page;
    const int32_t q = rPage.ChildAt(rPage.ItemCount);
    if (q != 0) {
        const int c = rPage.ItemCount;
        if (DescentTooDeep(file, state.Depth, r)) return;
        ++state.Depth;
        TakePredecessor(state, q, p, mid);
        --state.Depth;
        if (EngineErrorLatched) return;
        if (state.Shrunk) Rebalance(state, r, q, c);
        return;
    }
    CacheEntry& pEntry = GetPage(file, p);
    if (EngineErrorLatched) return;
    PageItem& last = rPage.Item(rPage.ItemCount);
    last.RightChild = pEntry.Page.Item(mid).RightChild;
    pEntry.Page.Item(mid) = last;
    --rPage.ItemCount;
    state.Shrunk = rPage.ItemCount < PageOrder;
    PageChanged(pEntry);
    PageChanged(rEntry);
}

// k = (neighbour's ItemCount - 17) div 2 items move over the parent; k = 0 merges the pair into
// the left page of the two, and the right one is released.
void Rebalance(RemoveState& state, int32_t c, int32_t a, int s) {
    IndexFile& file = *state.file;
    CacheEntry& cEntry = GetPage(file, c);
    if (EngineErrorLatched) return;
    CacheEntry& aEntry = GetPage(file, a);
    if (EngineErrorLatched) return;
    IndexPage& cp = cEntry.Page;
    IndexPage& ap = aEntry.Page;
    const int aCount = PageOrder - 1;

    if (s < cp.ItemCount) {
        ++s;
        const int32_t b = cp.Item(s).RightChild;
        CacheEntry& bEntry = GetPage(file, b);
        if (EngineErrorLatched) return;
        IndexPage& bp = bEntry.Page;
        const int k = (bp.ItemCount - aCount) / 2;
        ap.Item(PageOrder) = cp.Item(s);
        ap.Item(PageOrder).RightChild = bp.LeftChild;
        if (k > 0) {
            for (int i = 1; i <= k - 1; ++i) ap.Item(PageOrder + i) = bp.Item(i);
            const int32_t kChild = bp.Item(k).RightChild;
            cp.Item(s) = bp.Item(k);
            cp.Item(s).RightChild = b;
            bp.LeftChild = kChild;
            bp.ItemCount = static_cast<uint8_t>(bp.ItemCount - k);
            for (int i = 1; i <= bp.ItemCount; ++i) bp.Item(i) = bp.Item(i + k);
            ap.ItemCount = static_cast<uint8_t>(aCount + k);
            state.Shrunk = false;
            PageChanged(bEntry);
            PageChanged(aEntry);
            PageChanged(cEntry);
        } else {
            for (int i = 1; i <= PageOrder; ++i) ap.Item(PageOrder + i) = bp.Item(i);
            CloseGap(cp, s + 1);
            ap.ItemCount = PageCapacity;
            --cp.ItemCount;
            ReleasePage(bEntry);
            state.Shrunk = cp.ItemCount < PageOrder;
            PageChanged(aEntry);
            PageChanged(cEntry);
        }
        return;
    }

    const int32_t b = cp.ChildAt(s - 1);
    CacheEntry& bEntry = GetPage(file, b);
    if (EngineErrorLatched) return;
    IndexPage& bp = bEntry.Page;
    int mb = bp.ItemCount + 1;
    const int k = (mb - PageOrder) / 2;
    if (k > 0) {
        for (int i = aCount; i >= 1; --i) ap.Item(i + k) = ap.Item(i);
        ap.Item(k) = cp.Item(s);
        ap.Item(k).RightChild = ap.LeftChild;
        mb -= k;
        for (int i = k - 1; i >= 1; --i) ap.Item(i) = bp.Item(mb + i);
        ap.LeftChild = bp.Item(mb).RightChild;
        cp.Item(s) = bp.Item(mb);
        cp.Item(s).RightChild = a;
        bp.ItemCount = static_cast<uint8_t>(mb - 1);
        ap.ItemCount = static_cast<uint8_t>(aCount + k);
        state.Shrunk = false;
        PageChanged(aEntry);
        PageChanged(bEntry);
        PageChanged(cEntry);
    } else {
        bp.Item(mb) = cp.Item(s);
        bp.Item(mb).RightChild = ap.LeftChild;
        for (int i = 1; i <= aCount; ++i) bp.Item(mb + i) = ap.Item(i);
        bp.ItemCount = PageCapacity;
        --cp.ItemCount;
        ReleasePage(aEntry);
        state.Shrunk = cp.ItemCount < PageOrder;
        PageChanged(bEntry);
        PageChanged(cEntry);
    }
}

// 1. Descend to the entry and take it out (RemoveBelow), repairing short pages on the way up.
// 2. A root left without items gives way to its only child (none when the tree is now empty).
void RemoveKey(IndexFile& file, RecordNumber& n, IndexKey& key) {
    RunKeyAttempts([&] {
        if (!BeginIndexOp(file)) return;
        CutKey(key, file.KeyLength);
        EngineOk = true;
        RemoveState state;
        state.file = &file;
        state.key = key;
        state.n = n;
        RemoveBelow(state, file.Root);
        if (EngineErrorLatched) return;
        if (EngineOk) n = state.n;
        if (state.Shrunk) {
            CacheEntry& root = GetPage(file, file.Root);
            if (EngineErrorLatched) return;
            if (root.Page.ItemCount == 0) {
                file.Root = root.Page.LeftChild;
                ReleasePage(root);
                if (EngineErrorLatched) return;
            }
        }
        file.PathDepth = 0;
    });
    if (EngineOk && CommitIndexAfterUpdate) CommitIndexFile(file);
}
