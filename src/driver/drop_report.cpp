// What a rebuild drops, kept and told: the copy pass notes each memo record no live record
// reaches, each memo chain cut at a damaged link, each slot refused as a record and each record
// removed while settling a duplicate key. At the end of the pass the dropped bytes go into the
// lost-and-found file NAME.LOS (a data file of the same layout: the removed records with their
// memo chains relinked, the orphaned memo records linked among themselves, the refused slots
// as they were); after the swap the report NAME.RPT lists every item, one a line. Neither file
// is written when nothing but deleted slots was dropped, and both are appended to when they
// exist, so that an earlier rebuild's account and bytes are never lost.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "driver/run_report.h"
#include "platform/byte_order.h"
#include "platform/dos_system.h"
#include "platform/file_guard.h"

#ifndef KVFIX_VERSION
#error "the build gives KVFIX_VERSION, the project's version"
#endif

std::string LostPathText;

namespace {

using Bytes = std::vector<uint8_t>;

enum SlotBits : uint8_t { MemoSlot = 1, Reached = 2 };

struct CutChain {
    int32_t record, at, link;
    int field;
    const char* why;
};

struct RemovedRecord {
    int32_t oldSlot, otherOldSlot;
    int16_t index, choice;
    std::string key;
    Bytes record;
    std::vector<std::pair<const FieldDescriptor*, std::vector<Bytes>>> chains;
    int32_t lostSlot = 0;
};

struct KeptSlot {
    int32_t slot, mark;
    int32_t lostSlot = 0;
};

bool MapsRecords = true;        // OldSlots is kept
std::vector<int32_t> OldSlots;  // TMP record number -> old slot of the record
std::vector<uint8_t> Slots;     // per old slot: SlotBits
std::vector<CutChain> Cuts;
std::vector<RemovedRecord> Removed;
std::vector<KeptSlot> Refused, Orphans;

int16_t ChoiceIndex = 0, ChoiceMade = 0;
KeyText ChoiceKey;
RecordNumber ChoiceExisting = 0;

ShortStr<14> SideName(const char* extension) {
    ShortStr<14> name = TmpName;
    if (int point = name.Find('.')) name.Truncate(point - 1);
    return name + extension;
}

// The record length an existing data file's status record gives; 0 when it cannot be read.
int32_t StoredRecordLength(const ShortStr<255>& path) {
    DosHandle handle = NoHandle;
    if (DosOpen(path.Str().c_str(), DosAccess::ReadOnly, handle) != DosOk) return 0;
    uint8_t bytes[4] = {};
    uint32_t got = 0;
    int16_t code = DosReadAt(handle, StatusRecordLengthOffset, bytes, 4, got);
    DosClose(handle);
    return code == DosOk && got == 4 ? GetI32(bytes) : 0;
}

// A lost-and-found file of no bytes is one a run died in between creating it and writing its
// status record: it is made afresh, as a missing one is.
bool EmptyFile(const ShortStr<255>& path) {
    DosHandle handle = NoHandle;
    if (DosOpen(path.Str().c_str(), DosAccess::ReadOnly, handle) != DosOk) return false;
    int16_t error = 0;
    const int64_t size = DosFileSize(handle, error);
    DosClose(handle);
    return size == 0;
}

int32_t TrailingLink(const Bytes& record) {
    return GetI32(record.data() + record.size() - 4);
}

void SetTrailingLink(Bytes& record, int32_t link) {
    PutI32(record.data() + record.size() - 4, link);
}

// Adds a memo chain to the lost-and-found file, linked in its order; its first slot (0 when
// empty).
RecordNumber AddChain(DataFile& lost, std::vector<Bytes>& chain) {
    std::vector<RecordNumber> slots(chain.size(), 0);
    for (size_t i = 0; i < chain.size(); ++i) AddRecord(lost, slots[i], chain[i].data());
    for (size_t i = 0; i < chain.size(); ++i) {
        SetTrailingLink(chain[i], i + 1 < chain.size() ? slots[i + 1] : 0);
        WriteRecord(lost, slots[i], chain[i].data());
    }
    return chain.empty() ? 0 : slots[0];
}

bool Dropped() {
    return !Cuts.empty() || !Removed.empty() || !Refused.empty() || !Orphans.empty();
}

// Report text appended piece by piece (numbers in decimal), without a string for each piece.
void AppendPiece(std::string& text, std::string_view piece) {
    text += piece;
}
template <typename Integer>
    requires std::is_integral_v<Integer>
void AppendPiece(std::string& text, Integer number) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}
template <typename... Pieces>
void AppendPieces(std::string& text, const Pieces&... pieces) {
    (AppendPiece(text, pieces), ...);
}

void AppendChoice(std::string& text, const RemovedRecord& removed) {
    // The choices as the duplicate window numbers them: 1 keep new, 2 keep existing, 0 both.
    if (removed.choice == 0) {
        text += "both records removed";
    } else {
        AppendPieces(text, "kept the record of slot ", removed.otherOldSlot);
    }
}

bool WriteAll(DosHandle handle, const std::string& text) {
    uint32_t written = 0;
    return DosWrite(handle, text.data(), static_cast<uint32_t>(text.size()), written) == DosOk &&
           written == text.size();
}

}  // namespace

bool OpenDropFile(DropFile kind, const ShortStr<14>& name, DosHandle* report, DataFile* lost) {
    ShortStr<255> path = FileSetPath(name);
    // Only a file of the directory's own is added to; a link planted at the name is replaced
    // by a new file, never written through.
    const bool exists = DosEntryKind(path.Str().c_str()) == EntryKind::Regular;
    if (kind == DropFile::Report) {
        if (!exists) return DosCreate(path.Str().c_str(), *report) == DosOk;
        if (DosOpen(path.Str().c_str(), DosAccess::ReadWrite, *report) != DosOk) return false;
        int16_t error = 0;
        int64_t size = DosFileSize(*report, error);
        return error == DosOk && DosSeek(*report, size) == DosOk;
    }
    const uint16_t length = FileSet[CurrentDataFile - 1].recordLength;
    if (!exists || EmptyFile(path)) {
        CreateDataFile(*lost, path, length);
        return EngineOk;
    }
    // An earlier rebuild's file of another layout is never written into.
    if (StoredRecordLength(path) != length) return false;
    OpenDataFile(*lost, path, length);
    return EngineOk;
}

void StartDropAccount(bool mapRecords) {
    StopForDuplicate = false;
    // A TMP record comes from an old slot, so its number stays below the slot count: the room
    // is taken once (the pages are made as they are used) and counted in the memory budget,
    // which then leaves that much less for the index pages. Only a duplicate's removal looks a
    // record's old slot up, so without an index that refuses equal keys none is kept.
    const size_t slots = static_cast<size_t>(std::max(LastSlot, 0)) + 1;
    MapsRecords = mapRecords;
    OldSlots.clear();
    OldSlots.shrink_to_fit();
    if (MapsRecords) OldSlots.reserve(slots);
    Slots.assign(slots, 0);
    ReserveRecordMemory(
        static_cast<int64_t>(slots * sizeof(uint8_t) + OldSlots.capacity() * sizeof(int32_t)));
    Cuts.clear();
    Removed.clear();
    Refused.clear();
    Orphans.clear();
    LostPathText.clear();
}

void ReleaseDropAccount() {
    OldSlots = {};
    Slots = {};
    Cuts = {};
    Removed = {};
    Refused = {};
    Orphans = {};
}

void NoteCopiedRecord(RecordNumber newNumber, int32_t oldSlot) {
    if (newNumber < 0 || !MapsRecords) return;
    if (static_cast<size_t>(newNumber) >= OldSlots.size())
        OldSlots.resize(static_cast<size_t>(newNumber) + 1, 0);
    OldSlots[static_cast<size_t>(newNumber)] = oldSlot;
}

int32_t OldSlotOf(RecordNumber tmpNumber) {
    if (tmpNumber < 0 || static_cast<size_t>(tmpNumber) >= OldSlots.size()) return 0;
    return OldSlots[static_cast<size_t>(tmpNumber)];
}

void NoteMemoSlot(int32_t slot) {
    if (slot > 0 && static_cast<size_t>(slot) < Slots.size())
        Slots[static_cast<size_t>(slot)] |= MemoSlot;
}

bool IsRefusedMark(int32_t mark) {
    return mark != 0 && mark != MemoMark && mark != -1 && (mark < 1 || mark > LastSlot);
}

void NoteRefusedSlot(int32_t slot, int32_t mark) {
    Refused.push_back({slot, mark});
}

void NoteMemoReached(int32_t slot) {
    if (slot > 0 && static_cast<size_t>(slot) < Slots.size())
        Slots[static_cast<size_t>(slot)] |= Reached;
}

void NoteChainCut(int field, int32_t atSlot, int32_t badLink, const char* why) {
    Cuts.push_back({OldRecordNumber, atSlot, badLink, field, why});
}

void NoteDuplicateChoice(int16_t k, const KeyText& key, int16_t choice, RecordNumber existing) {
    ChoiceIndex = k;
    ChoiceKey = key;
    ChoiceMade = choice;
    ChoiceExisting = existing;
}

void KeepRemovedRecord(int16_t n, RecordNumber r) {
    const FieldTable& table = FileSet[n - 1].fieldTable;
    RemovedRecord removed;
    removed.oldSlot = OldSlotOf(r);
    removed.otherOldSlot = OldSlotOf(r == NewRecordNumber ? ChoiceExisting : NewRecordNumber);
    removed.index = ChoiceIndex;
    removed.choice = ChoiceMade;
    removed.key = Utf8Text(ChoiceKey.data, ChoiceKey.len);
    removed.record.assign(RecordBuffer.size(), 0);
    ReadRecord(TmpFile, r, removed.record.data());
    const int32_t slotCount = RecordSlotCount(TmpFile);
    for (const FieldDescriptor& field : table.fields) {
        if (field.type != 'M') continue;
        std::vector<Bytes> chain;
        int32_t link = GetI32(removed.record.data() + field.offset);
        // The chains in the TMP file are the salvage's own; the bound only guards the walk.
        for (int32_t steps = 0; link > 0 && link < slotCount && steps < slotCount; ++steps) {
            Bytes memo(RecordBuffer.size(), 0);
            ReadRecord(TmpFile, link, memo.data());
            link = TrailingLink(memo);
            chain.push_back(std::move(memo));
        }
        removed.chains.emplace_back(&field, std::move(chain));
    }
    Removed.push_back(std::move(removed));
}

bool WriteLostAndFound(int16_t n) {
    DataFile& old = *FileSet[n - 1].data;
    for (size_t slot = 1; slot < Slots.size(); ++slot) {
        if (Slots[slot] == MemoSlot) Orphans.push_back({static_cast<int32_t>(slot), MemoMark});
    }
    if (Removed.empty() && Refused.empty() && Orphans.empty()) return true;

    const ShortStr<14> name = SideName(".LOS");
    LostPathText = HostPathOf(FileSetPath(name));
    DataFile lost;
    if (!OpenDropFile(DropFile::LostAndFound, name, nullptr, &lost)) return false;
    // 1. Each removed record after its memo chains, its memo fields pointing at their copies.
    for (RemovedRecord& removed : Removed) {
        for (auto& [field, chain] : removed.chains) {
            PutI32(removed.record.data() + field->offset, AddChain(lost, chain));
        }
        AddRecord(lost, removed.lostSlot, removed.record.data());
    }
    // 2. The orphaned memo records, a link kept where it leads to another orphan. With no
    //    deleted slot to reuse, the orphans take the slots after the file's end in their order,
    //    so each is written once with its link already leading to its orphan's new slot; when
    //    a slot comes out otherwise, every orphan is read again and its link set afterwards.
    Bytes record(old.RecordLength > 0 ? static_cast<size_t>(old.RecordLength)
                                      : RecordBuffer.size());
    auto orphanOf = [](int32_t slot) -> const KeptSlot* {
        auto it = std::lower_bound(Orphans.begin(), Orphans.end(), slot,
                                   [](const KeptSlot& kept, int32_t s) { return kept.slot < s; });
        return it != Orphans.end() && it->slot == slot ? &*it : nullptr;
    };
    const int32_t firstNew = lost.SlotCount;
    bool inOrder = lost.FirstFree == -1;
    for (KeptSlot& orphan : Orphans) {
        ReadRecord(old, orphan.slot, record.data());
        const auto expected = static_cast<int32_t>(firstNew + (&orphan - Orphans.data()));
        if (inOrder) {
            const KeptSlot* next = orphanOf(TrailingLink(record));
            SetTrailingLink(record,
                            next ? static_cast<int32_t>(firstNew + (next - Orphans.data())) : 0);
        }
        AddRecord(lost, orphan.lostSlot, record.data());
        if (orphan.lostSlot != expected) inOrder = false;
    }
    if (!inOrder) {
        for (KeptSlot& orphan : Orphans) {
            ReadRecord(old, orphan.slot, record.data());
            const KeptSlot* next = orphanOf(TrailingLink(record));
            SetTrailingLink(record, next ? next->lostSlot : 0);
            WriteRecord(lost, orphan.lostSlot, record.data());
        }
    }
    // 3. The refused slots, byte for byte.
    for (KeptSlot& refused : Refused) {
        ReadRecord(old, refused.slot, record.data());
        AddRecord(lost, refused.lostSlot, record.data());
    }
    // On the disk before the swap: once the old data file is replaced it is the only copy.
    CommitDataFile(lost);
    CloseDataFile(lost);
    return true;
}

void WriteDropReport(int16_t) {
    if (!Dropped() || FileAccounts.empty()) return;
    FileAccount& account = FileAccounts.back();
    account.lostPath = LostPathText;
    const ShortStr<14> name = SideName(".RPT");
    DosHandle handle = NoHandle;
    if (!OpenDropFile(DropFile::Report, name, &handle, nullptr)) {
        account.reportPath = HostPathOf(FileSetPath(name));
        account.reportPath.insert(0, 1, '(');
        account.reportPath += " could not be written)";
        return;
    }
    DosDateTime now = DosGetDateTime();
    char date[16];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned{now.year}, unsigned{now.month},
                  unsigned{now.day});
    std::string text;
    text.reserve(256 + 96 * (Removed.size() + Cuts.size() + Orphans.size() + Refused.size()));
    AppendPieces(text, "kvfix " KVFIX_VERSION " rebuild of ", account.hostPath, ", ", date, "\n");
    AppendPieces(text, "slots ", account.slots, ", copied ", account.copied, ", purged ",
                 account.purged, ", duplicates removed ", account.duplicates, ", memo slots ",
                 MemoSlotCount, ", orphaned memo records ", Orphans.size(), ", cut memo chains ",
                 Cuts.size(), ", refused slots ", Refused.size(), "\n");
    if (!LostPathText.empty()) AppendPieces(text, "lost and found: ", LostPathText, "\n");
    for (const RemovedRecord& removed : Removed) {
        AppendPieces(text, "removed duplicate: slot ", removed.oldSlot, ", index ", removed.index,
                     ", key \"", removed.key, "\", ");
        AppendChoice(text, removed);
        AppendPieces(text, "; lost and found slot ", removed.lostSlot, "\n");
    }
    for (const CutChain& cut : Cuts) {
        AppendPieces(text, "cut memo chain: record of slot ", cut.record, ", field ", cut.field,
                     ", at slot ", cut.at, ", bad link ", cut.link, " (", cut.why, ")\n");
    }
    for (const KeptSlot& orphan : Orphans) {
        AppendPieces(text, "orphaned memo record: slot ", orphan.slot, "; lost and found slot ",
                     orphan.lostSlot, "\n");
    }
    for (const KeptSlot& refused : Refused) {
        AppendPieces(text, "refused slot: slot ", refused.slot, ", mark ", refused.mark,
                     "; lost and found slot ", refused.lostSlot, "\n");
    }
    text += "\n";
    const bool written = WriteAll(handle, text);
    DosCommit(handle);
    DosClose(handle);
    account.reportPath = HostPathOf(FileSetPath(name));
    if (!written) account.reportPath += " (not written whole)";
}
