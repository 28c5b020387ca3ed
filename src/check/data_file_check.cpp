// The check of one data file with its index files. Steps:
// 1. Find the file and its description; open it read-only; its size and status record.
// 2. Read each index file whole on a thread of its own, check its tree and note, by record
//    number, the entries naming each slot, while
// 3. one sequential pass over the data file's slots takes the slot marks, field lengths, memo
//    heads and the keys each live record gives, kept in slot order.
// 4. Then the keys against the entries naming each record, and, from what the pass kept (a
//    class and a link per slot), the deleted-slot chain, the memo chains, memo records no chain
//    reaches, and entries naming slots that are not records.
#include <cstring>
#include <system_error>
#include <thread>

#include "check/check.h"
#include "engine/record_file.h"
#include "platform/byte_order.h"
#include "platform/dos_paths.h"

// StartIndexes reads this without a lock, so set it before a check begins and not while one runs.
bool CheckIndexesOnThreads = true;

namespace {

// The first four bytes of a slot say what it is. Links of deleted slots are -1 or at least 1, so
// neither 0 nor -2 can be mistaken for one.
constexpr int32_t LiveMark = 0;
constexpr int32_t MemoMark = -2;

// StatusSlot is the value the class array is filled with. The pass skips slot 0, which therefore
// keeps it, and gives each later slot another class.
enum SlotClass : uint8_t { StatusSlot, LiveSlot, MemoSlot, DeletedSlot, BadMarkSlot };

const char* SlotClassText(uint8_t kind) {
    switch (kind) {
        case LiveSlot:
            return "a live record";
        case MemoSlot:
            return "a memo record";
        case DeletedSlot:
            return "a deleted slot";
        case BadMarkSlot:
            return "a slot with a bad slot mark";
        default:
            return "the status record";
    }
}

std::string SlotAt(int32_t slot) {
    return "slot " + std::to_string(slot);
}

// What the check keeps of one index file.
struct IndexSide {
    int j = 0;
    // Also sets the row width of the two key arrays, keyLength + 1 bytes, so it must not change
    // once they are allocated.
    int keyLength = 0;
    bool duplicates = false;
    std::string hostPath;
    ProblemList problems;  // its own, while it is read on its own thread
    bool usable = false;   // the tree was read; its entries are checked against the records
    IndexImage image;
    std::vector<IndexEntryRef> entries;
    // Per data slot, laid out in slot order so the pass reads them in step with the data file:
    // the entries naming it (saturating at 255) and the key of the first, KeyLength + 1 bytes
    // (length byte and characters).
    std::vector<uint8_t> countOf;
    // Only the first entry's key is kept because it is compared only when exactly one entry names
    // the slot.
    std::vector<uint8_t> keyOf;
    // The same for the keys the records give, written by the pass over the data file.
    std::vector<uint8_t> recordKeyOf;
    // Row `slot` of a flat array. With keyLength 10 a row is 11 bytes, so slot 3 starts at byte
    // 33.
    const uint8_t* KeyOf(int32_t slot) const {
        return keyOf.data() + static_cast<size_t>(slot) * (keyLength + 1);
    }
    uint8_t* RecordKeyOf(int32_t slot) {
        return recordKeyOf.data() + static_cast<size_t>(slot) * (keyLength + 1);
    }
};

// A memo field of a live record that names a chain.
struct MemoHead {
    // The slot of the live record that holds the field, not the memo record. The field number
    // counts from 1, as the messages show it.
    int32_t slot = 0;
    int field = 0;
    int32_t head = 0;
};

// The directory part of a path as the user wrote it ("data/", "C:\DATA\", "").
std::string ShownDirectory(const std::string& userPath) {
    // The colon counts as a separator so that a drive without a directory survives: "C:FILE.DAT"
    // gives "C:". Index files are then shown in the same style as the path the user typed.
    size_t split = userPath.find_last_of("/\\:");
    return split == std::string::npos ? "" : userPath.substr(0, split + 1);
}

std::string BaseName(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// The working state of one check. It holds references to the caller's result, layout and path,
// which must outlive it, and its loading threads use `this`, so it must stay in place until
// FinishIndexes has joined them.
struct DataChecker {
    DataChecker(FileCheck& c, const DataFileLayout& l, const std::string& h)
        : check(c), layout(l), hostPath(h) {}
    FileCheck& check;
    const DataFileLayout& layout;
    const std::string& hostPath;
    // The record length used for all slot arithmetic, set by CheckDataFile within 20 to 4096
    // before any method runs.
    int32_t R = 0;
    int32_t slotCount = 0;  // record 0 included
    IndexStatusImage status;
    std::vector<IndexSide> indexes;
    std::vector<std::thread> threads;  // one for each index file, while it is read
    std::vector<uint8_t> kind;
    std::vector<int32_t> link;  // deleted slots: their chain link; memo records: the next one
    std::vector<MemoHead> heads;

    // Writes straight to the result's list, which has no lock. Code that may run on a loading
    // thread must add to its IndexSide's own list instead.
    void Problem(int file, std::string where, ProblemKind k, std::string text) {
        check.problems.Add(file, std::move(where), k, std::move(text));
    }
    std::string Slots() const {
        return slotCount > 1 ? "slots 1 to " + std::to_string(slotCount - 1) : "no slots";
    }

    // 1. The status record against the file.
    void CheckStatus(int64_t length) {
        // A partial record at the end is reported but not read as a slot. For 1050 bytes and R =
        // 100 there are 10 whole records, and 50 bytes are left after slot 9.
        if (length % R != 0)
            Problem(0, "", ProblemKind::FileSize,
                    std::to_string(length) +
                        " bytes is not the status record and whole records of " +
                        std::to_string(R) + " bytes (" + std::to_string(length % R) +
                        " bytes after slot " + std::to_string(slotCount - 1) + ")");
        if (status.recordLength != R)
            Problem(0, "", ProblemKind::StatusRecord,
                    "the status record gives a record length of " +
                        std::to_string(status.recordLength) + ", this application's records are " +
                        std::to_string(R) + " bytes");
        // A file of only the status record may store a count of 0 as well as 1; both are accepted.
        const bool neverStored = status.storedSlotCount == 0 && slotCount == 1;
        if (status.storedSlotCount != slotCount && !neverStored)
            Problem(0, "", ProblemKind::StatusRecord,
                    "the status record counts " + std::to_string(status.storedSlotCount) +
                        " slots, the file holds " + std::to_string(slotCount));
    }

    // 2. The index files beside the data file, each read and its tree checked on a thread of its
    // own while the pass runs; their problems are kept apart and taken in afterwards, in order.
    void StartIndexes() {
        const std::string dataName = BaseName(hostPath);
        // The index name is built from the part before the first dot, or the whole name without
        // one: ORDERS.DAT with j = 2 gives ORDERS.K2.
        const std::string base = dataName.substr(0, dataName.find('.'));
        for (int j = 1; j <= IndexSlots; ++j) {
            // A key length of 0 means the layout has no such index. The positions in `indexes` may
            // therefore differ from the index numbers, which is why j is stored in each side.
            if (layout.KeyLength[j - 1] == 0) continue;
            IndexSide side;
            side.j = j;
            side.keyLength =
                layout.KeyLength[j - 1] > MaxKeyLength ? MaxKeyLength : layout.KeyLength[j - 1];
            side.duplicates = layout.IndexFlag[j - 1] != 0;
            side.hostPath = HostSiblingFile(hostPath, base + ".K" + std::to_string(j));
            IndexSummary summary;
            summary.slot = j;
            summary.shownAs = ShownDirectory(check.shownAs) + BaseName(side.hostPath);
            // The two vectors grow in step, so position i means the same index in both. Both are
            // complete before the first thread starts, since a later push_back could move elements
            // that a thread is using.
            check.indexes.push_back(summary);
            indexes.push_back(std::move(side));
        }
        // Allocated here, before the loading starts, because the pass writes these rows while the
        // threads fill the other arrays of the same side.
        for (IndexSide& side : indexes)
            side.recordKeyOf.assign(static_cast<size_t>(slotCount) * (side.keyLength + 1), 0);
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (!CheckIndexesOnThreads) {
                LoadIndex(indexes[i], check.indexes[i]);
                continue;
            }
            try {
                // i is captured by value, as the loop goes on changing it. Each thread writes only
                // its own side and summary and otherwise reads values fixed before it started,
                // such as slotCount, so no lock is needed.
                threads.emplace_back([this, i] { LoadIndex(indexes[i], check.indexes[i]); });
            } catch (const std::system_error&) {
                // No thread to be had: the index is read before the pass instead.
                LoadIndex(indexes[i], check.indexes[i]);
            }
        }
    }

    void FinishIndexes() {
        // Joining comes first for two reasons: the sides may be read only when their threads are
        // done, and destroying a std::thread that is still joinable ends the program.
        for (std::thread& thread : threads) thread.join();
        threads.clear();
        // Merging in index order keeps the report the same whichever thread finished first. The
        // problems found by the pass already stand before these.
        for (IndexSide& side : indexes) check.problems.Merge(std::move(side.problems));
    }

    // Fills one side and its summary. Each early return leaves `usable` false, so CompareKeys
    // skips the index and a missing file gives one problem instead of one for every record.
    void LoadIndex(IndexSide& side, IndexSummary& shown) {
        const int j = side.j;
        std::vector<uint8_t> bytes;
        int16_t code = ReadWholeFile(side.hostPath, bytes);
        std::string error;
        if (code == DosFileNotFound) {
            side.problems.Add(j, "", ProblemKind::IndexFile, "missing");
            return;
        }
        if (code != DosOk) {
            side.problems.Add(j, "", ProblemKind::IndexFile,
                              "cannot be read: " + DosErrorText(code));
            return;
        }
        // Set before the image is made: a file too short to be an index still counts as present.
        shown.present = true;
        if (!MakeIndexImage(std::move(bytes), side.keyLength, KeysZeroTerminated, side.image,
                            error)) {
            side.problems.Add(j, "", ProblemKind::IndexFile, error);
            return;
        }
        // The entries hold offsets into side.image.bytes and not copies of the keys, so the image
        // must stay unchanged as long as the entries are used.
        side.usable = CheckIndexTree(side.image, side.duplicates, j, side.problems, &side.entries);
        shown.entries = static_cast<int64_t>(side.entries.size());
        // The pages that hold entries, each counted once.
        std::vector<bool> seen(static_cast<size_t>(side.image.slotCount), false);
        // Pages are counted through the entries they hold, so a page without entries adds nothing
        // to the number shown.
        for (const IndexEntryRef& e : side.entries)
            if (!seen[e.page]) {
                seen[e.page] = true;
                ++shown.pages;
            }
        NoteEntries(side);
    }

    // Turns the entries, which are in key order, into arrays by slot number, so that CompareKeys
    // can look up a record's entry directly.
    void NoteEntries(IndexSide& side) {
        side.countOf.assign(static_cast<size_t>(slotCount), 0);
        side.keyOf.assign(static_cast<size_t>(slotCount) * (side.keyLength + 1), 0);
        for (const IndexEntryRef& e : side.entries) {
            // The range test also guards the array accesses below. Entries in range that name the
            // wrong kind of slot must wait for CheckEntriesNameRecords, as the pass may not have
            // classed the slots yet.
            if (e.recordNumber < 1 || e.recordNumber >= slotCount) {
                side.problems.Add(side.j, "page " + std::to_string(e.page),
                                  ProblemKind::IndexEntries,
                                  "entry " + EntryText(side, e) +
                                      " names a slot outside the data file (" + Slots() + ")");
                continue;
            }
            uint8_t& count = side.countOf[e.recordNumber];
            if (count == 0) {
                uint8_t* key =
                    side.keyOf.data() + static_cast<size_t>(e.recordNumber) * (side.keyLength + 1);
                key[0] = e.keyLength;
                std::memcpy(key + 1, side.image.bytes.data() + e.keyOffset, e.keyLength);
            }
            // Stops at 255, because a wrap to 0 after 256 entries would make the record look as if
            // no entry named it.
            if (count < 255) ++count;
        }
    }

    // The record number of an entry whose key equals `key` (a binary search of the entries in
    // key order), 0 when there is none. `key` is a length byte and the characters.
    static int32_t HolderOfKey(const IndexSide& side, const uint8_t* key) {
        const std::string_view wanted(reinterpret_cast<const char*>(key + 1), key[0]);
        size_t lo = 0, hi = side.entries.size();
        // The part still to be searched is lo up to but not including hi. With 5 entries the first
        // probe is entry 2; a smaller key there moves lo to 3, a larger one moves hi to 2.
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            const IndexEntryRef& e = side.entries[mid];
            const std::string_view held(
                reinterpret_cast<const char*>(side.image.bytes.data() + e.keyOffset), e.keyLength);
            // Characters compare as unsigned bytes, as the entry order has them.
            const int c = held.compare(wanted);
            if (c == 0) return e.recordNumber;
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return 0;
    }

    std::string EntryText(const IndexSide& side, const IndexEntryRef& e) const {
        // The form is the quoted key, a slash and the record number, as in "SMITH"/12.
        return QuotedText(side.image.bytes.data() + e.keyOffset, e.keyLength) + "/" +
               std::to_string(e.recordNumber);
    }

    // 3. One slot of the pass.
    void TakeSlot(int32_t s, const uint8_t* p, std::vector<uint8_t>& record) {
        const int32_t mark = GetI32(p);
        if (mark == LiveMark) {
            kind[s] = LiveSlot;
            ++check.records;
            TakeRecord(s, p, record);
        } else if (mark == MemoMark) {
            kind[s] = MemoSlot;
            ++check.memoRecords;
            // A memo record keeps the number of the next one in its last four bytes, at offset 124
            // when R is 128. The value is range-checked only when a chain is followed.
            link[s] = GetI32(p + R - 4);
        } else if (mark == -1 || (mark >= 1 && mark < slotCount)) {
            // The mark of a deleted slot is itself the chain link, and -1 ends the chain. With
            // slotCount 10, the values -1 and 1 to 9 are taken as links, while 10 or -3 is a bad
            // mark.
            kind[s] = DeletedSlot;
            ++check.deletedSlots;
            link[s] = mark;
        } else {
            kind[s] = BadMarkSlot;
            // Kept so the walk of the deleted-slot chain can name the value if it comes through
            // this slot. Such a value is neither -1 nor a slot in the file, so the walk ends
            // there.
            link[s] = mark;
            Problem(0, SlotAt(s), ProblemKind::SlotMark,
                    "slot mark " + std::to_string(mark) +
                        " is neither a record (0), a memo record (-2) nor a deleted slot's link "
                        "(-1, or " +
                        Slots() + ")");
        }
    }

    void TakeRecord(int32_t s, const uint8_t* p, std::vector<uint8_t>& record) {
        const std::vector<FieldDescriptor>& fields = layout.fieldTable.fields;
        for (size_t f = 0; f < fields.size(); ++f) {
            const FieldDescriptor& field = fields[f];
            // Since R is held to at most 4096, a described field may end beyond the record that
            // was read; it is skipped, as is a field of size 0, which has no length byte.
            if (field.offset + field.size > R || field.size == 0) continue;
            if (field.type == 'M') {
                if (field.size < 4) continue;
                int32_t head = GetI32(p + field.offset);
                // Zero means the field has no memo, so only fields that start a chain are noted.
                // The chains can't be followed yet, as they may lead to slots the pass has not
                // reached.
                if (head != 0) heads.push_back({s, static_cast<int>(f + 1), head});
            } else if (p[field.offset] > field.size - 1) {
                // One byte of the field holds the length, so a field of size 31 has room for 30
                // characters and a length byte of 31 is reported.
                Problem(0, SlotAt(s), ProblemKind::FieldLength,
                        "field " + std::to_string(f + 1) + " has a length byte of " +
                            std::to_string(p[field.offset]) + ", above its capacity of " +
                            std::to_string(field.size - 1));
            }
        }
        if (indexes.empty()) return;
        // RecordKey takes the record as a vector, while p points into the reader's block. One
        // buffer is reused for every record to save an allocation each time.
        std::memcpy(record.data(), p, static_cast<size_t>(R));
        for (IndexSide& side : indexes) {
            KeyText key = RecordKey(record, layout, side.j);
            // The cut keeps the key within its row of keyLength + 1 bytes; a longer one would run
            // into the row of the next slot.
            key.Truncate(side.keyLength);
            uint8_t* out = side.RecordKeyOf(s);
            out[0] = static_cast<uint8_t>(key.Length());
            std::memcpy(out + 1, key.View().data(), static_cast<size_t>(key.Length()));
        }
    }

    // 4. Each live record's key against the entries naming it.
    void CompareKeys() {
        for (IndexSide& side : indexes) {
            if (!side.usable) continue;
            for (int32_t s = 1; s < slotCount; ++s) {
                if (kind[s] != LiveSlot) continue;
                const uint8_t* key = side.RecordKeyOf(s);
                // A lambda, so that the text is built only for a record that has a finding and not
                // for every record compared.
                auto keyText = [&] { return QuotedText(key + 1, key[0]); };
                const uint8_t count = side.countOf[s];
                if (count == 0) {
                    // An index that allows duplicates has no reason to leave a record out, so
                    // there the search is skipped and the missing key is a problem. In the other
                    // case a holder turns it into a warning.
                    const int32_t holder = side.duplicates ? 0 : HolderOfKey(side, key);
                    if (holder != 0)
                        Problem(side.j, SlotAt(s), ProblemKind::SharedKey,
                                "the record's key " + keyText() + " is held by slot " +
                                    std::to_string(holder) +
                                    "; this index refuses a second entry with it");
                    else
                        Problem(side.j, SlotAt(s), ProblemKind::IndexEntries,
                                "the record's key " + keyText() + " is missing");
                    continue;
                }
                if (count > 1) {
                    Problem(side.j, SlotAt(s), ProblemKind::IndexEntries,
                            std::to_string(count) + " entries name the record; its key " +
                                keyText() + " belongs there once");
                    continue;
                }
                const uint8_t* held = side.KeyOf(s);
                // The lengths are compared first, which also makes held[0] the right number of
                // bytes for both keys. Bytes past the length are unused and must not take part.
                if (held[0] != key[0] || std::memcmp(held + 1, key + 1, held[0]) != 0)
                    Problem(side.j, SlotAt(s), ProblemKind::IndexEntries,
                            "the entry of the record holds the key " +
                                QuotedText(held + 1, held[0]) + ", the record gives " + keyText());
            }
        }
    }

    // 4. The deleted-slot chain.
    void CheckDeletedChain() {
        std::vector<bool> onChain(static_cast<size_t>(slotCount), false);
        // `from` is the slot whose link is being followed; 0 stands for the status record, so the
        // first step is reported differently from the later ones.
        int32_t next = status.firstFree, from = 0, count = 0;
        while (next != -1) {
            // Tested before `next` is used as an index into onChain, kind and link.
            if (next < 1 || next >= slotCount) {
                if (from == 0)
                    Problem(0, "", ProblemKind::StatusRecord,
                            "the status record's first free slot " + std::to_string(next) +
                                " lies outside the file (" + Slots() + ")");
                else
                    Problem(0, SlotAt(from), ProblemKind::DeletedChain,
                            "links the deleted-slot chain to " + std::to_string(next) +
                                ", outside the file (" + Slots() + ")");
                break;
            }
            // Without this test a chain such as 4, 7, 4 would be followed forever.
            if (onChain[next]) {
                Problem(0, SlotAt(from), ProblemKind::DeletedChain,
                        "links the deleted-slot chain back to slot " + std::to_string(next) +
                            " (a loop)");
                break;
            }
            // The walk stops here because the link of these slots belongs to no deleted-slot
            // chain: a memo record's leads along its memo chain. A slot with a bad mark is let
            // through, having been reported by the pass.
            if (kind[next] == LiveSlot || kind[next] == MemoSlot) {
                Problem(0, SlotAt(next), ProblemKind::DeletedChain,
                        std::string(SlotClassText(kind[next])) + " on the deleted-slot chain" +
                            (from == 0 ? " (its first slot)"
                                       : " (linked from slot " + std::to_string(from) + ")"));
                break;
            }
            onChain[next] = true;
            ++count;
            from = next;
            next = link[next];
        }
        // After a break the count covers only the slots reached so far, so one broken link may
        // also bring a wrong count here and an unreached slot for each one behind the break.
        if (count != status.freeCount)
            Problem(0, "", ProblemKind::StatusRecord,
                    "the status record counts " + std::to_string(status.freeCount) +
                        " deleted slots, the deleted-slot chain holds " + std::to_string(count));
        for (int32_t s = 1; s < slotCount; ++s)
            if (kind[s] == DeletedSlot && !onChain[s])
                Problem(0, SlotAt(s), ProblemKind::DeletedChain,
                        "a deleted slot (link " + std::to_string(link[s]) +
                            ") that the deleted-slot chain does not reach");
    }

    // 4. The memo chains, and memo records no chain reaches.
    void CheckMemoChains() {
        // Shared by all walks: 0 means not reached yet, otherwise it names the chain that took the
        // record. As a walk ends at any record already taken, no memo record is followed twice.
        std::vector<int32_t> owner(static_cast<size_t>(slotCount), 0);  // heads index + 1
        for (size_t h = 0; h < heads.size(); ++h) {
            const MemoHead& head = heads[h];
            const int32_t id = static_cast<int32_t>(h + 1);
            const std::string where = SlotAt(head.slot);
            const std::string chain = "the memo chain of field " + std::to_string(head.field);
            if (head.head < 0 || head.head >= slotCount) {
                Problem(0, where, ProblemKind::MemoChain,
                        "field " + std::to_string(head.field) + " names memo record " +
                            std::to_string(head.head) + ", outside the file (" + Slots() + ")");
                continue;
            }
            int32_t at = head.head;
            while (at != 0) {
                // The class is tested before the link is used, as only a memo record's link
                // continues a memo chain.
                if (kind[at] != MemoSlot) {
                    Problem(0, where, ProblemKind::MemoChain,
                            chain + " runs into slot " + std::to_string(at) + ", " +
                                SlotClassText(kind[at]));
                    break;
                }
                // The same id means this walk has been here before, a loop. Another id means an
                // earlier chain owns the record; what follows it was walked then, so stopping
                // loses nothing.
                if (owner[at] == id) {
                    Problem(0, where, ProblemKind::MemoChain,
                            chain + " loops back to memo record " + std::to_string(at));
                    break;
                }
                if (owner[at] != 0) {
                    const MemoHead& other = heads[static_cast<size_t>(owner[at] - 1)];
                    Problem(0, where, ProblemKind::MemoChain,
                            chain + " shares memo record " + std::to_string(at) +
                                " with the chain of field " + std::to_string(other.field) +
                                " of slot " + std::to_string(other.slot));
                    break;
                }
                owner[at] = id;
                const int32_t next = link[at];
                // Checked before the next round uses it as an index. Zero passes and ends the
                // chain, as slot 0 is the status record and can't be a memo record.
                if (next < 0 || next >= slotCount) {
                    Problem(0, SlotAt(at), ProblemKind::MemoChain,
                            "links the memo chain of slot " + std::to_string(head.slot) + " to " +
                                std::to_string(next) + ", outside the file (" + Slots() + ")");
                    break;
                }
                at = next;
            }
        }
        // Memo records behind a break are reported here as well. If the chain 5, 6, 7 is cut at 6,
        // slot 7 has no owner unless another chain leads to it.
        for (int32_t s = 1; s < slotCount; ++s)
            if (kind[s] == MemoSlot && owner[s] == 0)
                Problem(0, SlotAt(s), ProblemKind::MemoChain,
                        "a memo record that no record's memo chain reaches");
    }

    // 4. Entries naming slots that are not live records.
    void CheckEntriesNameRecords() {
        // Numbers outside the file are passed over, as NoteEntries has reported them. The slot
        // classes must be complete, so this runs after the pass.
        for (const IndexSide& side : indexes)
            for (const IndexEntryRef& e : side.entries)
                if (e.recordNumber >= 1 && e.recordNumber < slotCount &&
                    kind[e.recordNumber] != LiveSlot)
                    Problem(side.j, "page " + std::to_string(e.page), ProblemKind::IndexEntries,
                            "entry " + EntryText(side, e) + " names slot " +
                                std::to_string(e.recordNumber) + ", " +
                                SlotClassText(kind[e.recordNumber]));
    }
};

// Takes the result by value and leaves everything gathered so far in it, so a read error halfway
// still returns its counts and problems.
FileCheck Refused(FileCheck check, CheckVerdict verdict, std::string why) {
    check.verdict = verdict;
    check.why = std::move(why);
    return check;
}

}  // namespace

FileCheck CheckDataFile(const std::string& userPath, const GeneratedTables& tables) {
    FileCheck check;
    check.shownAs = userPath;

    // 1. The file, its description, its size and status record.
    std::string hostPath;
    int16_t code = ResolveUserFile(userPath.c_str(), hostPath);
    if (code != DosOk) return Refused(check, CheckVerdict::CannotRead, DosErrorText(code));
    // The layout is chosen by the file's name alone, whatever directory it lies in, and before the
    // file is opened.
    const std::string name = BaseName(hostPath);
    const DataFileLayout* layout = LayoutForDataFile(tables, Text(name));
    if (!layout)
        return Refused(check, CheckVerdict::NotADataFile,
                       "the application's description has no data file " + name);
    DosHandle handle;
    code = OpenFileForReading(hostPath, handle);
    if (code != DosOk) return Refused(check, CheckVerdict::CannotRead, DosErrorText(code));
    int64_t length = DosFileSize(handle, code);
    if (length < 0) {
        DosClose(handle);
        return Refused(check, CheckVerdict::CannotRead, DosErrorText(code));
    }

    DataChecker c(check, *layout, hostPath);
    c.R = layout->fieldTable.recordLength;
    // The status record has five 4-byte numbers, so fewer than 20 bytes could not hold it. The
    // limits also keep a poor description from giving a zero divisor below.
    if (c.R < 20) c.R = 20;
    if (c.R > 4096) c.R = 4096;
    if (length < c.R) {
        DosClose(handle);
        return Refused(check, CheckVerdict::NotADataFile,
                       std::to_string(length) + " bytes, shorter than its status record of " +
                           std::to_string(c.R) + " bytes");
    }
    // Slots are numbered with int32, so the quotient is tested before the cast that would cut it.
    if (length / c.R > INT32_MAX) {
        DosClose(handle);
        return Refused(check, CheckVerdict::NotADataFile, "more slots than a data file can number");
    }
    c.slotCount = static_cast<int32_t>(length / c.R);
    check.slots = c.slotCount - 1;

    RecordReader reader(handle, length, c.R);
    const uint8_t* records = nullptr;
    int32_t count = 0;
    int32_t slot = 0;
    // The first block is fetched ahead of the loop because it starts with the status record, and
    // slotCount and the arrays must be ready before any slot is taken.
    bool more = reader.Next(records, count);
    if (more) {
        c.status = {GetI32(records), GetI32(records + 4), GetI32(records + 8), GetI32(records + 12),
                    GetI32(records + 16)};
        c.CheckStatus(length);
        // 2. The index files, on their own threads during the pass.
        c.StartIndexes();
        // The loading threads may already be running here; they use neither of these arrays.
        c.kind.assign(static_cast<size_t>(c.slotCount), StatusSlot);
        c.link.assign(static_cast<size_t>(c.slotCount), 0);
    }
    // 3. The pass over the slots.
    std::vector<uint8_t> record(static_cast<size_t>(c.R));
    while (more) {
        // `slot` runs on through the whole file while i starts again with each block. Slot 0 is
        // the status record and is counted but not taken.
        for (int32_t i = 0; i < count; ++i, ++slot)
            if (slot > 0) c.TakeSlot(slot, records + static_cast<size_t>(i) * c.R, record);
        // Nothing from the old block may be held past this call; TakeSlot copies the numbers and
        // keys it needs.
        more = reader.Next(records, count);
    }
    DosClose(handle);
    // Must come before the error test, whose return would otherwise destroy threads still running.
    // If the first read failed, no index was started and this does nothing.
    c.FinishIndexes();
    // After a failed read some slots are unclassed, so the steps below would report faults that
    // are not there. `slot` is the first one not read.
    if (reader.error != DosOk)
        return Refused(check, CheckVerdict::CannotRead,
                       DosErrorText(reader.error) + " at slot " + std::to_string(slot));

    // 4. Keys, chains and entries.
    c.CompareKeys();
    c.CheckDeletedChain();
    c.CheckMemoChains();
    c.CheckEntriesNameRecords();
    // Warnings alone leave the file sound, as Total does not count them.
    check.verdict = check.problems.Total() > 0 ? CheckVerdict::NeedsRebuild : CheckVerdict::Sound;
    return check;
}
