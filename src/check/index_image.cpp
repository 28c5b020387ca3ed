// Index files read whole from the file format, for the check and the tests.
#include "check/check.h"
#include "platform/byte_order.h"

namespace {

// Collects entries in tree order: the left child first, then each item followed by its right
// child. Page 0 means no child. A number outside the file, a page already seen or a level beyond
// 16 ends that branch without a message, so the walk finishes even on a damaged file whose pages
// point in a circle.
void Walk(const IndexImage& image, int32_t page, int depth, std::vector<bool>& seen,
          std::vector<IndexEntryImage>& out) {
    if (page <= 0 || page >= image.slotCount || seen[page] || depth > 16) return;
    seen[page] = true;
    IndexPageImage p = ReadIndexPage(image, page);
    Walk(image, p.leftChild, depth + 1, seen, out);
    for (const IndexItemImage& item : p.items) {
        out.push_back({item.key, item.recordNumber});
        Walk(image, item.rightChild, depth + 1, seen, out);
    }
}

}  // namespace

// A page is 5 bytes (item count and left child) and 36 items, each with two 4-byte numbers, the
// key and one byte for its length or closing zero. Key length 10 gives 36 * 19 + 5 = 689.
int IndexPageSize(int keyLength) {
    return 36 * (keyLength + 9) + 5;
}

bool MakeIndexImage(std::vector<uint8_t> bytes, int keyLength, bool zeroTerminated,
                    IndexImage& image, std::string& error) {
    image = IndexImage{};
    image.keyLength = keyLength;
    image.zeroTerminated = zeroTerminated;
    image.pageSize = IndexPageSize(keyLength);
    image.bytes = std::move(bytes);
    // Counts whole pages only: 1,400 bytes in pages of 689 make 2 slots, and the 22 bytes left
    // over stay in `bytes` for CheckIndexTree to report.
    image.slotCount = static_cast<int32_t>(image.bytes.size() / image.pageSize);
    if (image.slotCount < 1) {
        error = "shorter than its status record (" + std::to_string(image.bytes.size()) +
                " bytes, pages of " + std::to_string(image.pageSize) + ")";
        return false;
    }
    const uint8_t* s = image.bytes.data();
    image.status = {GetI32(s), GetI32(s + 4), GetI32(s + 8), GetI32(s + 12), GetI32(s + 16)};
    return true;
}

bool ReadIndexImage(const std::string& hostPath, int keyLength, bool zeroTerminated,
                    IndexImage& image, std::string& error) {
    std::vector<uint8_t> bytes;
    int16_t code = ReadWholeFile(hostPath, bytes);
    if (code != 0) {
        image = IndexImage{};
        error = DosErrorText(code);
        return false;
    }
    return MakeIndexImage(std::move(bytes), keyLength, zeroTerminated, image, error);
}

// The caller must keep n between 0 and slotCount - 1, as Walk does; it is not tested here.
IndexPageImage ReadIndexPage(const IndexImage& image, int32_t n) {
    const uint8_t* p = image.bytes.data() + static_cast<size_t>(n) * image.pageSize;
    IndexPageImage page;
    page.itemCount = p[0];
    page.leftChild = GetI32(p + 1);
    const int L = image.keyLength;
    // itemCount keeps the stored byte even above 36, but no more than 36 items are read, so that
    // reading stays inside the page.
    const int count = page.itemCount > 36 ? 36 : page.itemCount;
    for (int i = 0; i < count; ++i) {
        const uint8_t* item = p + 5 + i * (L + 9);
        IndexItemImage out;
        out.recordNumber = GetI32(item);
        out.rightChild = GetI32(item + 4);
        const uint8_t* key = item + 8;
        if (image.zeroTerminated) {
            // Searches the L + 1 bytes of the key field. With L = 10 and no zero among the 11
            // bytes, length ends at 11: the key is marked too long and cut to 10.
            int length = 0;
            while (length <= L && key[length] != 0) ++length;
            out.keyTooLong = length > L;
            if (length > L) length = L;
            out.key.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
        } else {
            int length = key[0];
            out.keyTooLong = length > L;
            if (length > L) length = L;
            out.key.assign(reinterpret_cast<const char*>(key + 1), static_cast<size_t>(length));
        }
        page.items.push_back(std::move(out));
    }
    return page;
}

// Meaningful for a released slot, whose first four bytes link to the next one. In a tree page the
// same bytes begin with the item count.
int32_t ReadSlotLink(const IndexImage& image, int32_t n) {
    return GetI32(image.bytes.data() + static_cast<size_t>(n) * image.pageSize);
}

// A stored root of 0 gives an empty list, since Walk turns back at page 0.
std::vector<IndexEntryImage> ReadIndexEntries(const IndexImage& image) {
    std::vector<IndexEntryImage> out;
    std::vector<bool> seen(static_cast<size_t>(image.slotCount), false);
    Walk(image, image.status.storedRoot, 1, seen, out);
    return out;
}
