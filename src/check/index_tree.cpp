// The index checker: the status record, the tree rules and the released pages of an index file,
// read from its image.
#include <cstring>

#include "check/check.h"
#include "platform/byte_order.h"

namespace {

std::string PageAt(int32_t page) {
    return "page " + std::to_string(page);
}

// The state of one check of one file. Visit walks the tree from the root, marks each page it reads
// in inTree and passes the entries to Take in tree order. CheckReleasedPages then needs the
// finished inTree to tell lost pages from used ones, so it must run last.
struct TreeChecker {
    TreeChecker(const IndexImage& i, bool d, int f, ProblemList& p, std::vector<IndexEntryRef>* e)
        : image(i),
          duplicates(d),
          file(f),
          problems(p),
          entries(e),
          inTree(static_cast<size_t>(i.slotCount), false) {}
    // Held by reference, as is the problem list, so both must outlive the checker.
    const IndexImage& image;
    bool duplicates;
    int file;
    ProblemList& problems;
    // May be null, when the caller wants only the problems and not the entries.
    std::vector<IndexEntryRef>* entries;
    std::vector<bool> inTree;
    // The level of the first leaf reached, which later leaves must match; -1 until there is one.
    int leafDepth = -1;
    // While this is false, `previous` holds no entry to compare with.
    bool havePrevious = false;
    IndexEntryRef previous;

    void Problem(std::string where, ProblemKind kind, std::string text) {
        problems.Add(file, std::move(where), kind, std::move(text));
    }

    const uint8_t* Page(int32_t n) const {
        return image.bytes.data() + static_cast<size_t>(n) * image.pageSize;
    }
    // Item i of the page at `page` (its first byte).
    const uint8_t* Item(const uint8_t* page, int i) const {
        // Within an item the record number is at byte 0, the right child at 4 and the key field at
        // 8.
        return page + (5 + static_cast<size_t>(i) * (image.keyLength + 9));
    }
    std::string Entry(const IndexEntryRef& e) const {
        return QuotedText(image.bytes.data() + e.keyOffset, e.keyLength) + "/" +
               std::to_string(e.recordNumber);
    }

    // The key of an item: where its characters lie and how many; false when its length byte
    // (or its missing zero byte) exceeds the key length.
    bool KeyOf(const uint8_t* item, uint32_t& offset, uint8_t& length) const {
        const uint8_t* key = item + 8;
        const int L = image.keyLength;
        int n;
        bool fits = true;
        if (image.zeroTerminated) {
            n = 0;
            while (n <= L && key[n] != 0) ++n;
            offset = static_cast<uint32_t>(key - image.bytes.data());
        } else {
            n = key[0];
            offset = static_cast<uint32_t>(key + 1 - image.bytes.data());
        }
        if (n > L) {
            n = L;
            fits = false;
        }
        length = static_cast<uint8_t>(n);
        return fits;
    }

    // Entry order: -1, 0 or 1 for a against b.
    int Order(const IndexEntryRef& a, const IndexEntryRef& b) const {
        const size_t common = a.keyLength < b.keyLength ? a.keyLength : b.keyLength;
        const int c = common ? std::memcmp(image.bytes.data() + a.keyOffset,
                                           image.bytes.data() + b.keyOffset, common)
                             : 0;
        if (c != 0) return c < 0 ? -1 : 1;
        if (a.keyLength != b.keyLength) return a.keyLength < b.keyLength ? -1 : 1;
        // Without duplicates, equal keys count as equal whatever their record numbers, which makes
        // Take report the second one.
        if (!duplicates) return 0;
        // Record numbers are ordered as unsigned values: -1 becomes 4,294,967,295 and sorts after
        // 5.
        const uint32_t na = static_cast<uint32_t>(a.recordNumber);
        const uint32_t nb = static_cast<uint32_t>(b.recordNumber);
        return na == nb ? 0 : (na < nb ? -1 : 1);
    }

    // Compares across page borders as well as within a page, since `previous` is whatever entry
    // came last in the walk.
    void Take(int32_t page, int i, const IndexEntryRef& entry) {
        // Equality is a problem too: even with duplicates allowed, the same key with the same
        // record number may not appear twice.
        if (havePrevious && Order(previous, entry) >= 0)
            Problem(PageAt(page), ProblemKind::IndexTree,
                    "item " + std::to_string(i + 1) + ": entry " + Entry(entry) +
                        " does not follow " + Entry(previous) + " in entry order");
        // Replaced even by a misplaced entry. For keys A, M, C, D only C is reported, because D is
        // then compared with C and not with M.
        previous = entry;
        havePrevious = true;
        if (entries) entries->push_back(entry);
    }

    // The page `page`, reached from `parent` (0: from the status record) at level `depth`.
    void Visit(int32_t page, int32_t parent, int depth) {
        // Callers don't pass 0, so a page number rejected here was read from a real parent page,
        // which is the one named in the message.
        if (page <= 0 || page >= image.slotCount) {
            Problem(PageAt(parent), ProblemKind::IndexTree,
                    "names child page " + std::to_string(page) + ", outside the file");
            return;
        }
        const std::string where = PageAt(page);
        // Also what stops the recursion when a page names itself or one of its ancestors as a
        // child, because a page is marked before its children are visited.
        if (inTree[page]) {
            Problem(where, ProblemKind::IndexTree,
                    "reached twice, the second time from page " + std::to_string(parent));
            return;
        }
        // The root is level 1, so level 17 is refused. The page stays unmarked and may therefore
        // be reported as lost as well.
        if (depth > 16) {
            Problem(where, ProblemKind::IndexTree, "more than 16 levels below the root");
            return;
        }
        inTree[page] = true;
        const uint8_t* p = Page(page);
        const int stored = p[0];
        // The stored count is reported as it is, but items past the 36th would lie beyond the
        // page.
        const int count = stored > 36 ? 36 : stored;
        const int32_t leftChild = GetI32(p + 1);
        if (stored > 36)
            Problem(where, ProblemKind::IndexTree,
                    "holds " + std::to_string(stored) + " items; a page holds at most 36");
        if (parent == 0 && stored < 1)
            Problem(where, ProblemKind::IndexTree, "the root page holds no items");
        // A root may hold as few as 1 item; in any other page 17 is already too few.
        if (parent != 0 && stored < 18)
            Problem(where, ProblemKind::IndexTree,
                    "holds " + std::to_string(stored) +
                        " items; every page but the root holds 18 to 36");

        // The left child alone decides whether the page is treated as a leaf.
        const bool leaf = leftChild == 0;
        bool mixed = false;
        // Each right child must agree with that choice. With left child 7, a single item whose
        // right child is 0 makes the page mixed; the flag keeps it to one message per page.
        for (int i = 0; i < count; ++i) mixed |= (GetI32(Item(p, i) + 4) == 0) != leaf;
        if (mixed) Problem(where, ProblemKind::IndexTree, "mixes leaf items and child pages");
        if (leaf) {
            // The first leaf in tree order sets the level for the rest: if it lies at level 3, a
            // later leaf at level 2 is reported.
            if (leafDepth < 0) leafDepth = depth;
            if (depth != leafDepth)
                Problem(where, ProblemKind::IndexTree,
                        "a leaf at level " + std::to_string(depth) +
                            ", the first leaf is at level " + std::to_string(leafDepth));
        } else {
            // Goes before the items, since the entries below the left child precede the page's
            // first item.
            Visit(leftChild, page, depth + 1);
        }
        for (int i = 0; i < count; ++i) {
            const uint8_t* item = Item(p, i);
            IndexEntryRef entry;
            entry.recordNumber = GetI32(item);
            entry.page = page;
            if (!KeyOf(item, entry.keyOffset, entry.keyLength))
                Problem(where, ProblemKind::IndexTree,
                        "item " + std::to_string(i + 1) + ": a key longer than the key length " +
                            std::to_string(image.keyLength));
            // Must come before the visit to the right child, whose entries follow this item in
            // order.
            Take(page, i, entry);
            const int32_t right = GetI32(item + 4);
            // In a mixed page the missing children are passed over. In a page taken as a leaf,
            // right children are not followed, so pages below them can turn up as lost.
            if (!leaf && right != 0) Visit(right, page, depth + 1);
        }
    }

    void CheckReleasedPages() {
        std::vector<bool> onChain(static_cast<size_t>(image.slotCount), false);
        // The chain ends at -1, so a link of 0 is an error. `from` is the slot that held the
        // current link, with 0 for the status record.
        int32_t link = image.status.firstFree, from = 0, count = 0;
        while (link != -1) {
            if (link <= 0 || link >= image.slotCount) {
                if (from == 0)
                    Problem("", ProblemKind::StatusRecord,
                            "the status record's first released page " + std::to_string(link) +
                                " lies outside the file");
                else
                    Problem(PageAt(from), ProblemKind::ReleasedPages,
                            "links the released-page chain to " + std::to_string(link) +
                                ", outside the file");
                break;
            }
            // Keeps the walk finite. For a chain 3, 5, 3 the second 3 is found with `from` at 5,
            // so page 5 is blamed and the count stays at 2.
            if (onChain[link]) {
                Problem(PageAt(from), ProblemKind::ReleasedPages,
                        "links the released-page chain back to page " + std::to_string(link) +
                            " (a loop)");
                break;
            }
            if (inTree[link])
                Problem(PageAt(link), ProblemKind::ReleasedPages,
                        "in the tree and on the released-page chain");
            onChain[link] = true;
            ++count;
            from = link;
            link = ReadSlotLink(image, link);
        }
        // A chain that breaks off early is counted up to the break, so one bad link can bring this
        // second message too.
        if (count != image.status.freeCount)
            Problem("", ProblemKind::StatusRecord,
                    "the status record counts " + std::to_string(image.status.freeCount) +
                        " released pages, the chain holds " + std::to_string(count));
        // Starts at 1 because slot 0 is the status record, which belongs to neither group.
        for (int32_t n = 1; n < image.slotCount; ++n)
            if (!inTree[n] && !onChain[n])
                Problem(PageAt(n), ProblemKind::ReleasedPages,
                        "neither in the tree nor on the released-page chain (a lost page)");

        // A root that another page holds as its child is not the root of the tree.
        const int32_t root = image.status.storedRoot;
        if (root <= 0 || root >= image.slotCount) return;
        for (int32_t n = 1; n < image.slotCount; ++n) {
            const uint8_t* p = Page(n);
            // Released slots are passed over because a link lies where a page has its count and
            // left child. A count above 36 would send the item loop past the page.
            if (n == root || onChain[n] || p[0] > 36) continue;
            bool parent = GetI32(p + 1) == root;
            // A missing child is 0 and can't match, as the root is at least 1 here.
            for (int i = 0; i < p[0] && !parent; ++i) parent = GetI32(Item(p, i) + 4) == root;
            if (parent) {
                Problem("", ProblemKind::StatusRecord,
                        "the status record names page " + std::to_string(root) +
                            " as the root, but page " + std::to_string(n) + " holds it as a child");
                return;
            }
        }
    }
};

}  // namespace

// The result tells whether the pages could be read, not whether the index is sound: it is true
// even when problems were added. On false, `entries` has received nothing.
bool CheckIndexTree(const IndexImage& image, bool allowDuplicates, int file, ProblemList& problems,
                    std::vector<IndexEntryRef>* entries) {
    TreeChecker checker(image, allowDuplicates, file, problems, entries);
    // Every page address is computed from the page size, so with the wrong key length the tree
    // checks would report nonsense.
    if (image.status.recordLength != image.pageSize) {
        checker.Problem("", ProblemKind::IndexFile,
                        "the status record names pages of " +
                            std::to_string(image.status.recordLength) + " bytes, but key length " +
                            std::to_string(image.keyLength) + " needs pages of " +
                            std::to_string(image.pageSize) + " bytes; its pages are not read");
        return false;
    }
    // Bytes after the last whole page are reported, and the whole pages are still checked: 1,400
    // bytes in pages of 689 leave 22 over.
    if (image.bytes.size() % image.pageSize != 0)
        checker.Problem("", ProblemKind::FileSize,
                        std::to_string(image.bytes.size()) + " bytes is not whole pages of " +
                            std::to_string(image.pageSize) + " bytes");
    // A file never stored since its creation still carries StoredSlotCount 0.
    const bool neverStored = image.status.storedSlotCount == 0 && image.slotCount == 1;
    if (image.status.storedSlotCount != image.slotCount && !neverStored)
        checker.Problem("", ProblemKind::StatusRecord,
                        "the status record counts " + std::to_string(image.status.storedSlotCount) +
                            " slots, the file holds " + std::to_string(image.slotCount));
    const int32_t root = image.status.storedRoot;
    // With a root outside the file the tree is not walked, so every page that is not on the
    // released chain is then reported as lost. Root 0 is an empty tree and no problem in itself.
    if (root < 0 || root >= image.slotCount)
        checker.Problem("", ProblemKind::StatusRecord,
                        "the status record names page " + std::to_string(root) +
                            " as the root, outside the file");
    else if (root != 0)
        checker.Visit(root, 0, 1);
    checker.CheckReleasedPages();
    return true;
}
