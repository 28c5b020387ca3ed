// A reader of index files written from the file format alone (it never calls the engine), for
// tests: the status record, pages, deleted-slot links and the entries in order.
//
// Status record (record 0): FirstFree, FreeCount, StoredRoot, StoredSlotCount, RecordLength as
// int32 at offsets 0, 4, 8, 12, 16. Page n at byte n * P, P = 36 * (L + 9) + 5: ItemCount (1
// byte), LeftChild (int32), then 36 items of L + 9 bytes: RecordNumber (int32), RightChild
// (int32), key field of L + 1 bytes (length byte and characters, or characters and a zero byte).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IndexStatusImage {
    int32_t firstFree = 0;
    int32_t freeCount = 0;
    int32_t storedRoot = 0;
    int32_t storedSlotCount = 0;
    int32_t recordLength = 0;
};

struct IndexItemImage {
    int32_t recordNumber = 0;
    int32_t rightChild = 0;
    std::string key;
    bool keyTooLong = false;  // the length byte exceeded L (the key is read cut to L)
};

struct IndexPageImage {
    int itemCount = 0;  // as stored, may exceed 36 in a damaged file
    int32_t leftChild = 0;
    std::vector<IndexItemImage> items;  // items 1 to min(itemCount, 36)
};

struct IndexEntryImage {
    std::string key;
    int32_t recordNumber = 0;
    bool operator==(const IndexEntryImage&) const = default;
};

struct IndexImage {
    int keyLength = 0;
    bool zeroTerminated = false;
    int pageSize = 0;
    std::vector<uint8_t> bytes;  // the whole file
    IndexStatusImage status;
    int32_t slotCount = 0;  // whole records in the file, record 0 included
};

// The page size for key length L.
int IndexPageSize(int keyLength);

// Reads the file; false with `error` set when it cannot be read or is shorter than one record.
bool ReadIndexImage(const std::string& hostPath, int keyLength, bool zeroTerminated,
                    IndexImage& image, std::string& error);
// Page n (1 to slotCount - 1).
IndexPageImage ReadIndexPage(const IndexImage& image, int32_t n);
// The first four bytes of slot n: the chain link of a released page.
int32_t ReadSlotLink(const IndexImage& image, int32_t n);
// Entries in tree order from StoredRoot (pages seen twice and levels beyond 16 are skipped).
std::vector<IndexEntryImage> ReadIndexEntries(const IndexImage& image);
// The same from a file; empty when it cannot be read.
std::vector<IndexEntryImage> ReadIndexEntries(const std::string& hostPath, int keyLength,
                                              bool zeroTerminated = false);
