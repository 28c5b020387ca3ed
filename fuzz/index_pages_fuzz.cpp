// Fuzz target: index pages read back. The first byte chooses the mode.
//
// Raw (bit 7 set): the rest is an index file image of key length 1 + byte 1 % 41. Every page is
// unpacked and searched as the engine reads its pages back (a page with at most 36 items packs
// to the same bytes up to its last item, and to zeros above it), and the whole file goes
// through the tests' index reader and checker.
//
// Operations (bit 7 clear): the rest drives insertions, removals and lookups on two index files
// that share the page cache, so pages are written out and read back; each result is checked
// against a model, and after closing both files must be sound trees holding the model's entries.
#include <cstring>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "fuzz_support.h"
#include "platform/exit_chain.h"
#include "support/index_checker.h"

namespace {

void RawPages(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const int keyLength = 1 + data[0] % MaxKeyLength;
    const bool duplicates = data[0] & 0x40;
    const size_t pageSize = PageSize(keyLength);
    data += 1;
    size -= 1;
    IndexPage page;
    std::vector<uint8_t> packed(pageSize);
    for (size_t at = 0; at + pageSize <= size; at += pageSize) {
        UnpackPage(data + at, keyLength, page);
        if (data[at] <= PageCapacity) {
            // Items 1 to ItemCount pack back to their bytes; the items above are written as zeros.
            PackPage(page, keyLength, packed.data());
            const size_t used = PageHeaderSize + size_t{data[at]} * ItemSize(keyLength);
            if (std::memcmp(packed.data(), data + at, used) != 0)
                FuzzFinding("a page does not pack back to its bytes");
            for (size_t i = used; i < pageSize; ++i)
                if (packed[i] != 0) FuzzFinding("a page packs bytes above its items");
        }
        IndexKey key;
        key.Assign(data + at, static_cast<size_t>(data[at] % (keyLength + 1)));
        int mid = 0, hi = 0;
        SearchPage(page, key, 0, duplicates, mid, hi);
        if (hi < 0 || hi > page.ItemCount) FuzzFinding("a search left the page");
    }
    WriteScratchFile("RAW.K1", data, size);
    IndexImage image;
    std::string error;
    if (ReadIndexImage(ScratchPath("RAW.K1"), keyLength, false, image, error)) {
        (void)CheckIndexImage(image, duplicates);
        (void)ReadIndexEntries(image);
    }
}

// The model is the target's yardstick, not code under test: compiled without coverage, so that
// its probing neither steers the fuzzer nor costs the tracing of every comparison, and kept in
// buffers that live across inputs, so that an operation costs it no allocation (ASan still
// checks every access).
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)

// The record numbers of each key, smallest first (numbers are given in rising order), as a queue
// threaded through `next` by record number; a key whose queue is empty holds no entry. Keys live
// in an open-addressing table that never drops a key within an input, sized for every key the
// input can give; a slot belongs to this input only when it carries this input's stamp, so the
// table is never cleared.
struct ModelIndex {
    IndexFile file;
    int keyLength = 0;
    bool duplicates = false;
    size_t entries = 0;

    struct Slot {
        uint32_t stamp = 0;
        uint32_t count = 0, head = 0, tail = 0;
        IndexKey key;
    };
    std::vector<Slot>* slots = nullptr;
    size_t mask = 0;
    uint32_t stamp = 0;
    std::vector<uint32_t>* next = nullptr;  // by record number, shared by both files

    void Start(size_t keys, std::vector<Slot>& table, uint32_t inputStamp,
               std::vector<uint32_t>& links) {
        size_t size = 16;
        while (size < keys + keys / 2) size *= 2;
        if (table.size() < size) table.resize(size);
        slots = &table;
        mask = size - 1;
        stamp = inputStamp;
        next = &links;
    }
    Slot& Find(const IndexKey& key) {
        uint32_t hash = 2166136261u;
        for (int i = 0; i < key.len; ++i) hash = (hash ^ key.data[i]) * 16777619u;
        hash = (hash ^ key.len) * 16777619u;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = (*slots)[at];
            if (slot.stamp != stamp) {
                slot.stamp = stamp;
                slot.count = 0;
                slot.key = key;
                return slot;
            }
            if (slot.key.len == key.len && std::memcmp(slot.key.data, key.data, key.len) == 0)
                return slot;
        }
    }
    bool HasKey(const IndexKey& key) { return Find(key).count != 0; }
    // The smallest record number of the key; 0 when it has none.
    uint32_t First(const IndexKey& key) {
        Slot& slot = Find(key);
        return slot.count == 0 ? 0 : slot.head;
    }
    void Add(const IndexKey& key, uint32_t n) {
        Slot& slot = Find(key);
        if (slot.count++ == 0)
            slot.head = n;
        else
            (*next)[slot.tail] = n;
        slot.tail = n;
        ++entries;
    }
    void TakeFirst(const IndexKey& key) {
        Slot& slot = Find(key);
        if (slot.count == 0) return;
        if (--slot.count != 0) slot.head = (*next)[slot.head];
        --entries;
    }
};

// The tables of both files and the queue links, reused by every input.
struct ModelStore {
    std::vector<ModelIndex::Slot> tables[2];
    std::vector<uint32_t> links;
    uint32_t stamp = 0;

    // A fresh stamp for an input (the tables are cleared only when the stamps run out).
    uint32_t NextStamp() {
        if (++stamp == 0) {
            for (auto& table : tables) table.assign(table.size(), ModelIndex::Slot{});
            stamp = 1;
        }
        return stamp;
    }
};

// A key of `length` characters (cut at a key's capacity, as appending would) from a 16-bit seed
// over few letters, so keys collide and share beginnings. Part of the target's decoding of its
// input, so it is left without coverage too.
IndexKey MakeKey(uint16_t seed, int length) {
    static const uint8_t letters[] = {'A', 'B', 'a', 0xE9, 0};
    IndexKey key;
    if (length > IndexKey::Capacity) length = IndexKey::Capacity;
    for (int i = 0; i < length; ++i) key.data[i] = letters[(seed >> (2 * (i % 8))) % 5];
    key.len = static_cast<uint8_t>(length);
    return key;
}

#pragma clang attribute pop

void Operations(const uint8_t* data, size_t size) {
    if (size < 1) return;
    EngineStart();
    static ModelStore store;
    ModelIndex models[2];
    // Every operation is three bytes and gives at most one record number and one key.
    const size_t operations = (size - 1) / 3;
    if (store.links.size() < operations + 2) store.links.resize(operations + 2);
    const uint32_t stamp = store.NextStamp();
    models[0].keyLength = 1 + data[0] % 41;
    models[0].duplicates = data[0] & 1;
    models[1].keyLength = 41;
    models[1].duplicates = !(data[0] & 1);
    const char* names[] = {"C:\\OPS.K1", "C:\\OPS.K2"};
    for (int f = 0; f < 2; ++f) {
        models[f].Start(operations, store.tables[f], stamp, store.links);
        CreateIndexFile(models[f].file, names[f], static_cast<uint8_t>(models[f].keyLength),
                        models[f].duplicates);
    }
    int32_t nextRecord = 1;
    for (size_t at = 1; at + 3 <= size; at += 3) {
        const uint8_t op = data[at];
        ModelIndex& m = models[(op >> 2) & 1];
        IndexKey key = MakeKey(static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8),
                               1 + (op >> 3) % (m.keyLength + 2));
        CutKey(key, m.keyLength);
        const IndexKey asked = key;
        RecordNumber n = 0;
        switch (op & 3) {
            case 0:
            case 1: {
                n = nextRecord++;
                bool expected = m.duplicates || !m.HasKey(asked);
                InsertKey(m.file, n, key);
                if (EngineOk != expected) FuzzFinding("an insertion disagrees with the model");
                if (EngineOk) m.Add(asked, static_cast<uint32_t>(n));
                break;
            }
            case 2: {
                const uint32_t first = m.First(asked);
                n = first != 0 ? static_cast<RecordNumber>(first) : nextRecord;
                RemoveKey(m.file, n, key);
                if (EngineOk != (first != 0)) FuzzFinding("a removal disagrees with the model");
                if (EngineOk) m.TakeFirst(asked);
                break;
            }
            default: {
                LookupKey(m.file, n, key);
                if (EngineOk != m.HasKey(asked)) FuzzFinding("a lookup disagrees with the model");
                break;
            }
        }
    }
    for (int f = 0; f < 2; ++f) {
        CloseIndexFile(models[f].file);
        // Read once, and walked once for both checks: the tree rules and the entries it holds.
        IndexImage image;
        std::string error;
        ProblemList problems;
        std::vector<IndexEntryRef> entries;
        if (!ReadIndexImage(ScratchPath(f == 0 ? "OPS.K1" : "OPS.K2"), models[f].keyLength, false,
                            image, error) ||
            !CheckIndexTree(image, models[f].duplicates, 1, problems, &entries) ||
            !problems.kept.empty())
            FuzzFinding("an index file is not a sound tree");
        if (entries.size() != models[f].entries)
            FuzzFinding("an index file does not hold the model's entries");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    StartFuzzPlatform();
    try {
        if (data[0] & 0x80)
            RawPages(data + 1, size - 1);
        else
            Operations(data + 1, size - 1);
    } catch (const ProgramEnded&) {
        FuzzFinding("the engine halted");
    }
    ClearScratch();
    return 0;
}
