// The index checker.
#include "support/index_checker.h"

#include <cstdint>
#include <cstring>

namespace {

struct Checker {
    const IndexImage& image;
    bool duplicates;
    std::vector<std::string>& problems;
    std::vector<bool> inTree;
    int leafDepth = -1;
    bool havePrevious = false;
    IndexEntryImage previous;

    void Problem(const std::string& text) {
        if (problems.size() < 50) problems.push_back(text);
    }

    // Entry order: -1, 0 or 1 for a against b.
    int Order(const IndexEntryImage& a, const IndexEntryImage& b) const {
        const size_t common = a.key.size() < b.key.size() ? a.key.size() : b.key.size();
        const int c = common ? std::memcmp(a.key.data(), b.key.data(), common) : 0;
        if (c != 0) return c < 0 ? -1 : 1;
        if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
        if (!duplicates) return 0;
        const uint32_t na = static_cast<uint32_t>(a.recordNumber);
        const uint32_t nb = static_cast<uint32_t>(b.recordNumber);
        return na == nb ? 0 : (na < nb ? -1 : 1);
    }

    void Entry(int32_t page, const IndexItemImage& item) {
        IndexEntryImage entry{item.key, item.recordNumber};
        if (havePrevious && Order(previous, entry) >= 0)
            Problem("page " + std::to_string(page) + ": entry \"" + entry.key + "\"/" +
                    std::to_string(entry.recordNumber) + " does not follow \"" + previous.key +
                    "\"/" + std::to_string(previous.recordNumber));
        previous = entry;
        havePrevious = true;
    }

    void Visit(int32_t page, int depth, bool isRoot) {
        const std::string where = "page " + std::to_string(page);
        if (page <= 0 || page >= image.slotCount) {
            Problem(where + ": child number outside the file");
            return;
        }
        if (inTree[page]) {
            Problem(where + ": reached twice");
            return;
        }
        if (depth > 16) {
            Problem(where + ": deeper than 16 levels");
            return;
        }
        inTree[page] = true;
        IndexPageImage p = ReadIndexPage(image, page);
        if (p.itemCount > 36) Problem(where + ": item count " + std::to_string(p.itemCount));
        if (isRoot && p.itemCount < 1) Problem(where + ": root without items");
        if (!isRoot && p.itemCount < 18)
            Problem(where + ": only " + std::to_string(p.itemCount) + " items");
        for (const IndexItemImage& item : p.items)
            if (item.keyTooLong) Problem(where + ": key longer than the key length");

        const bool leaf = p.leftChild == 0;
        for (const IndexItemImage& item : p.items)
            if ((item.rightChild == 0) != leaf) Problem(where + ": leaf and inner children mixed");
        if (leaf) {
            if (leafDepth < 0) leafDepth = depth;
            if (depth != leafDepth)
                Problem(where + ": leaf at depth " + std::to_string(depth) + ", others at " +
                        std::to_string(leafDepth));
            for (const IndexItemImage& item : p.items) Entry(page, item);
            return;
        }
        Visit(p.leftChild, depth + 1, false);
        for (const IndexItemImage& item : p.items) {
            Entry(page, item);
            if (item.rightChild != 0) Visit(item.rightChild, depth + 1, false);
        }
    }

    void CheckChain() {
        std::vector<bool> onChain(static_cast<size_t>(image.slotCount), false);
        int32_t link = image.status.firstFree;
        int32_t count = 0;
        while (link != -1) {
            if (link <= 0 || link >= image.slotCount) {
                Problem("deleted-slot chain: link " + std::to_string(link) + " outside the file");
                break;
            }
            if (onChain[link]) {
                Problem("deleted-slot chain: slot " + std::to_string(link) + " twice");
                break;
            }
            if (inTree[link])
                Problem("deleted-slot chain: slot " + std::to_string(link) + " is a tree page");
            onChain[link] = true;
            ++count;
            link = ReadSlotLink(image, link);
        }
        if (count != image.status.freeCount)
            Problem("FreeCount " + std::to_string(image.status.freeCount) + " but " +
                    std::to_string(count) + " slots on the chain");
        for (int32_t n = 1; n < image.slotCount; ++n)
            if (!inTree[n] && !onChain[n])
                Problem("slot " + std::to_string(n) + " is neither a page nor on the chain");
    }
};

}  // namespace

std::vector<std::string> CheckIndexImage(const IndexImage& image, bool allowDuplicates) {
    std::vector<std::string> problems;
    Checker checker{image,
                    allowDuplicates,
                    problems,
                    std::vector<bool>(static_cast<size_t>(image.slotCount), false),
                    -1,
                    false,
                    IndexEntryImage{}};
    if (image.bytes.size() % image.pageSize != 0)
        checker.Problem("file length " + std::to_string(image.bytes.size()) +
                        " is not whole records of " + std::to_string(image.pageSize));
    if (image.status.recordLength != image.pageSize)
        checker.Problem("RecordLength " + std::to_string(image.status.recordLength) +
                        ", page size " + std::to_string(image.pageSize));
    // A file never stored since its creation still carries StoredSlotCount 0.
    const bool neverStored = image.status.storedSlotCount == 0 && image.slotCount == 1;
    if (image.status.storedSlotCount != image.slotCount && !neverStored)
        checker.Problem("StoredSlotCount " + std::to_string(image.status.storedSlotCount) +
                        ", records in the file " + std::to_string(image.slotCount));
    if (image.status.storedRoot != 0) checker.Visit(image.status.storedRoot, 1, true);
    checker.CheckChain();
    return problems;
}

std::vector<std::string> CheckIndexFile(const std::string& hostPath, int keyLength,
                                        bool allowDuplicates, bool zeroTerminated) {
    IndexImage image;
    std::string error;
    if (!ReadIndexImage(hostPath, keyLength, zeroTerminated, image, error)) return {error};
    return CheckIndexImage(image, allowDuplicates);
}

std::string ProblemText(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += problem + "\n";
    return text;
}
