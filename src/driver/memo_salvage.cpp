// Memo chain salvage: each live record's memo chains are copied into the TMP file, record by
// record, with every link rewritten to the new record numbers.
//
// For each memo field, in field order:
// 1. Reserve a TMP slot for the chain's first memo record (AddRecord of the live record,
//    overwritten below).
// 2. Walk the old chain: read a memo record, reserve the next TMP slot when the chain goes on,
//    put that slot into the record's link, write it into its reserved slot.
// 3. Point the field at the first new slot (0 when the chain was empty).
//
// A damaged chain never halts the rebuild: a link that is negative, at or beyond the old
// file's slot count, or back to a slot this chain already visited ends the chain at the last
// good memo record (its link written as 0), so the record keeps what could be salvaged. Every
// slot a chain reaches is copied as a memo record, with the memo mark, whatever it held.
#include <cstring>

#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/byte_order.h"

namespace {

int32_t FieldLink(const std::vector<uint8_t>& record, const FieldDescriptor& field) {
    return GetI32(record.data() + field.offset);
}

int32_t TrailingLink(const std::vector<uint8_t>& record) {
    return GetI32(record.data() + record.size() - 4);
}

void SetTrailingLink(std::vector<uint8_t>& record, int32_t link) {
    PutI32(record.data() + record.size() - 4, link);
}

// The old slots one chain has reached: a bit per slot, cleared again through the list of the
// slots marked, so that walking a chain allocates nothing once the salvage is warm.
struct ChainMarks {
    std::vector<bool> seen;
    std::vector<int32_t> marked;

    void Start(int32_t slotCount) {
        for (int32_t slot : marked) seen[static_cast<size_t>(slot)] = false;
        marked.clear();
        if (seen.size() < static_cast<size_t>(slotCount))
            seen.resize(static_cast<size_t>(slotCount));
    }
    bool Seen(int32_t slot) const { return seen[static_cast<size_t>(slot)]; }
    void Mark(int32_t slot) {
        seen[static_cast<size_t>(slot)] = true;
        marked.push_back(slot);
    }
};

}  // namespace

void CopyMemoChains(const FieldTable& table) {
    DataFile& oldFile = *FileSet[CurrentDataFile - 1].data;
    const int32_t slotCount = LastSlot + 1;
    // Kept between records so that the salvage allocates nothing per record once warm.
    static ChainMarks visited;
    static std::vector<uint8_t> saved;
    auto usable = [&](int32_t link) { return link > 0 && link < slotCount && !visited.Seen(link); };
    // Why a link that is not 0 cannot be followed, for the report.
    auto fault = [&](int32_t link) {
        return link < 0            ? "a negative link"
               : link >= slotCount ? "a link beyond the file"
                                   : "a link back into its own chain";
    };
    for (const FieldDescriptor& field : table.fields) {
        if (field.type != 'M') continue;
        const int fieldNumber = static_cast<int>(&field - table.fields.data()) + 1;
        visited.Start(slotCount);
        int32_t oldLink = FieldLink(RecordBuffer, field);
        if (!usable(oldLink)) {
            if (oldLink != 0) NoteChainCut(fieldNumber, OldRecordNumber, oldLink, fault(oldLink));
            PutI32(RecordBuffer.data() + field.offset, 0);
            continue;
        }
        RecordNumber firstNewSlot = 0, newSlot = 0, nextNewSlot = 0;
        saved = RecordBuffer;
        AddRecord(TmpFile, newSlot, RecordBuffer.data());
        while (oldLink != 0) {
            if (firstNewSlot == 0) firstNewSlot = newSlot;
            visited.Mark(oldLink);
            NoteMemoReached(oldLink);
            const int32_t readSlot = oldLink;
            // The same bytes either way: the old file is not written during the pass.
            if (const uint8_t* ahead = ChainRecordReadAhead(OldRecordNumber, oldLink))
                std::memcpy(RecordBuffer.data(), ahead, oldFile.file.recordLength);
            else
                ReadRecord(oldFile, oldLink, RecordBuffer.data());
            // A damaged chain may run into a live record or a deleted slot: its copy is a memo
            // record all the same, so it must not carry a live mark into the new file, where it
            // would be one more record at every later rebuild.
            PutI32(RecordBuffer.data(), MemoMark);
            oldLink = TrailingLink(RecordBuffer);
            if (oldLink != 0 && !usable(oldLink)) {
                NoteChainCut(fieldNumber, readSlot, oldLink, fault(oldLink));
                oldLink = 0;
            }
            if (oldLink != 0) {
                AddRecord(TmpFile, nextNewSlot, RecordBuffer.data());
            } else {
                nextNewSlot = 0;
            }
            SetTrailingLink(RecordBuffer, nextNewSlot);
            WriteRecord(TmpFile, newSlot, RecordBuffer.data());
            newSlot = nextNewSlot;
        }
        RecordBuffer = saved;
        PutI32(RecordBuffer.data() + field.offset, firstNewSlot);
    }
}

void DeleteMemoChain(int16_t n, RecordNumber r) {
    const FieldTable& table = FileSet[n - 1].fieldTable;
    ReadRecord(TmpFile, r, RecordBuffer.data());
    std::vector<uint8_t> saved = RecordBuffer;
    const int32_t slotCount = RecordSlotCount(TmpFile);
    for (const FieldDescriptor& field : table.fields) {
        if (field.type != 'M') continue;
        int32_t link = FieldLink(saved, field);
        // The chains in the TMP file are the salvage's own; the bound only guards the walk.
        for (int32_t steps = 0; link > 0 && link < slotCount && steps < slotCount; ++steps) {
            ReadRecord(TmpFile, link, RecordBuffer.data());
            int32_t next = TrailingLink(RecordBuffer);
            DeleteRecord(TmpFile, link);
            link = next;
        }
        RecordBuffer = saved;
    }
}
