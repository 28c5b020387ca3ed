// The damaged-file corpus: one sound little data file, and copies of it damaged one way each.
#include "support/damaged_files.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "seeded_random.h"
#include "support/data_file_builder.h"

namespace {

constexpr int32_t MemoMarkValue = -2;

// Noise from kvgen's seeded generator, the same on every run and every platform.
struct Noise : SeededRandom {
    std::vector<uint8_t> Bytes(size_t count) {
        std::vector<uint8_t> bytes(count);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(Next());
        return bytes;
    }
};

// The sound file every case starts from:
//   slot 1  memo "a1" -> 2        slot 5  live B, no memo
//   slot 2  memo "a2" -> 0        slot 6  memo "c1" -> 0
//   slot 3  live A, memo 1        slot 7  live C, memo 6
//   slot 4  deleted
struct SoundFile {
    const DamagedRecordLayout& layout;
    DataFileBuilder builder;
    std::vector<std::vector<uint8_t>> slots;  // slots[n] is slot n; slots[0] unused

    explicit SoundFile(const DamagedRecordLayout& l) : layout(l), builder(l.recordLength) {
        slots.emplace_back();
        Add(Memo("a1: first memo of A", 2));
        Add(Memo("a2: second memo of A", 0));
        Add(Live("A alpha", 1));
        builder.AddDeleted();
        slots.push_back(std::vector<uint8_t>(Size(), 0));
        Add(Live("B bravo", 0));
        Add(Memo("c1: only memo of C", 0));
        Add(Live("C charlie", 6));
        // The deleted slot as the file holds it: its chain link, the end of the chain.
        PutI32(slots[4].data(), -1);
        // The status record as the engine's close leaves it: the slots counted.
        builder.storedSlotCount = static_cast<int32_t>(slots.size());
    }

    size_t Size() const { return static_cast<size_t>(layout.recordLength); }
    std::vector<uint8_t> Live(const std::string& tag, int32_t memo) const {
        std::vector<uint8_t> slot(Size(), 0);
        size_t length = std::min(tag.size(), static_cast<size_t>(layout.tagSize - 1));
        slot[static_cast<size_t>(layout.tagOffset)] = static_cast<uint8_t>(length);
        std::memcpy(slot.data() + layout.tagOffset + 1, tag.data(), length);
        PutI32(slot.data() + layout.memoOffset, memo);
        return slot;
    }
    std::vector<uint8_t> Memo(const std::string& text, int32_t next) const {
        std::vector<uint8_t> slot(Size(), 0);
        PutI32(slot.data(), MemoMarkValue);
        std::memcpy(slot.data() + 4, text.data(), std::min(text.size(), Size() - 8));
        PutI32(slot.data() + Size() - 4, next);
        return slot;
    }
    int32_t Add(std::vector<uint8_t> slot) {
        builder.AddRaw(slot);
        slots.push_back(std::move(slot));
        return static_cast<int32_t>(slots.size() - 1);
    }

    std::vector<uint8_t> Bytes() const { return builder.Bytes(); }
    size_t Offset(int32_t slot, int32_t at = 0) const {
        return static_cast<size_t>(slot) * Size() + static_cast<size_t>(at);
    }
    KeptRecord Kept(int32_t slot, std::initializer_list<int32_t> memos) const {
        KeptRecord kept{slots[static_cast<size_t>(slot)], {}};
        for (int32_t m : memos) kept.memos.push_back(slots[static_cast<size_t>(m)]);
        return kept;
    }
    // A, B and C with their chains as the sound file has them.
    std::vector<KeptRecord> SoundRecords() const {
        return {Kept(3, {1, 2}), Kept(5, {}), Kept(7, {6})};
    }
};

// A case whose one damage is a changed int32 in the sound file.
DamagedFile WithInt(const SoundFile& sound, std::string damage, size_t offset, int32_t value,
                    std::vector<KeptRecord> kept) {
    DamagedFile file{std::move(damage), sound.Bytes(), 0, std::move(kept)};
    PutI32(file.bytes.data() + offset, value);
    return file;
}

}  // namespace

std::vector<uint8_t> MemoText(const std::vector<uint8_t>& slot) {
    if (slot.size() < 8) return {};
    return std::vector<uint8_t>(slot.begin() + 4, slot.end() - 4);
}

std::vector<DamagedFile> DamagedDataFiles(const DamagedRecordLayout& layout) {
    const SoundFile s(layout);
    const int32_t R = layout.recordLength;
    const size_t memoField = static_cast<size_t>(layout.memoOffset);
    std::vector<DamagedFile> files;

    files.push_back({"no damage", s.Bytes(), 0, s.SoundRecords()});

    // SlotMarks with a bit flipped: a live record that no longer reads as one is left behind
    // (it cannot be told from a deleted slot); a slot that now reads as live is kept.
    files.push_back(WithInt(s, "SlotMark of B flipped to 1", s.Offset(5), 1,
                            {s.Kept(3, {1, 2}), s.Kept(7, {6})}));
    files.push_back(WithInt(s, "SlotMark of A flipped in its top bit", s.Offset(3),
                            static_cast<int32_t>(0x80000000u), {s.Kept(5, {}), s.Kept(7, {6})}));
    files.push_back(WithInt(s, "SlotMark of C flipped to the memo mark", s.Offset(7), MemoMarkValue,
                            {s.Kept(3, {1, 2}), s.Kept(5, {})}));
    {
        DamagedFile f = WithInt(s, "SlotMark of the deleted slot flipped to 0", s.Offset(4), 0, {});
        std::vector<uint8_t> zeros(static_cast<size_t>(R), 0);
        f.kept = {s.Kept(3, {1, 2}), KeptRecord{zeros, {}}, s.Kept(5, {}), s.Kept(7, {6})};
        files.push_back(f);
    }
    {
        // The memo record becomes a live record of its own, and C's chain still copies it.
        DamagedFile f = WithInt(s, "SlotMark of memo c1 flipped to 0", s.Offset(6), 0, {});
        std::vector<uint8_t> asRecord = s.slots[6];
        PutI32(asRecord.data(), 0);
        f.kept = {s.Kept(3, {1, 2}), s.Kept(5, {}), KeptRecord{asRecord, {}},
                  KeptRecord{s.slots[7], {asRecord}}};
        files.push_back(f);
    }

    // Memo links: a chain ends at its last good memo record.
    auto chainOfA = [&](std::initializer_list<int32_t> memos) {
        return std::vector<KeptRecord>{s.Kept(3, memos), s.Kept(5, {}), s.Kept(7, {6})};
    };
    files.push_back(WithInt(s, "memo link past the end", s.Offset(1, R - 4), 9999, chainOfA({1})));
    files.push_back(
        WithInt(s, "memo link equal to the slot count", s.Offset(1, R - 4), 8, chainOfA({1})));
    files.push_back(WithInt(s, "negative memo link", s.Offset(1, R - 4), -5, chainOfA({1})));
    files.push_back(
        WithInt(s, "memo chain looping back to its head", s.Offset(2, R - 4), 1, chainOfA({1, 2})));
    files.push_back(
        WithInt(s, "memo link to its own slot", s.Offset(6, R - 4), 6, s.SoundRecords()));
    files.push_back(
        WithInt(s, "memo head past the end", s.Offset(3, layout.memoOffset), 5000, chainOfA({})));
    files.push_back(WithInt(s, "negative memo head", s.Offset(7, layout.memoOffset), -1,
                            {s.Kept(3, {1, 2}), s.Kept(5, {}), s.Kept(7, {})}));
    files.push_back(WithInt(s, "memo chain running into a live record", s.Offset(6, R - 4), 5,
                            {s.Kept(3, {1, 2}), s.Kept(5, {}), s.Kept(7, {6, 5})}));
    files.push_back(WithInt(s, "memo chain running into a deleted slot", s.Offset(6, R - 4), 4,
                            {s.Kept(3, {1, 2}), s.Kept(5, {}), s.Kept(7, {6, 4})}));
    {
        DamagedFile f =
            WithInt(s, "two records sharing one chain", s.Offset(5, layout.memoOffset), 6, {});
        std::vector<uint8_t> b = s.slots[5];
        PutI32(b.data() + memoField, 6);
        f.kept = {s.Kept(3, {1, 2}), KeptRecord{b, {s.slots[6]}}, s.Kept(7, {6})};
        files.push_back(f);
    }

    // Every length byte of B above its field's capacity (its whole body FFh, memo field none).
    {
        DamagedFile f{"length bytes above their fields' capacity", s.Bytes(), 0, {}};
        std::vector<uint8_t> b(static_cast<size_t>(R), 0xFF);
        PutI32(b.data(), 0);
        PutI32(b.data() + memoField, 0);
        std::copy(b.begin(), b.end(), f.bytes.begin() + static_cast<long>(s.Offset(5)));
        f.kept = {s.Kept(3, {1, 2}), KeptRecord{b, {}}, s.Kept(7, {6})};
        files.push_back(f);
    }

    // Noise: slots of random bytes after C (marks neither live nor memo, but one memo mark on a
    // slot no chain reaches), and a live record whose fields are all noise.
    {
        Noise noise{20260101};
        DamagedFile f{"slots of noise", s.Bytes(), 0, s.SoundRecords()};
        for (int i = 0; i < 6; ++i) {
            std::vector<uint8_t> slot = noise.Bytes(static_cast<size_t>(R));
            int32_t mark = GetI32(slot.data());
            if (mark == 0 || mark == MemoMarkValue) PutI32(slot.data(), 0x5A5A5A5A);
            if (i == 2) PutI32(slot.data(), MemoMarkValue);
            f.bytes.insert(f.bytes.end(), slot.begin(), slot.end());
        }
        std::vector<uint8_t> record = noise.Bytes(static_cast<size_t>(R));
        PutI32(record.data(), 0);
        PutI32(record.data() + memoField, 0);
        f.bytes.insert(f.bytes.end(), record.begin(), record.end());
        f.kept.push_back(KeptRecord{record, {}});
        files.push_back(f);
    }

    // The status record: every field garbage, the rest of record 0 noise.
    {
        Noise noise{77};
        DamagedFile f{"garbage status record", s.Bytes(), 0, s.SoundRecords()};
        std::vector<uint8_t> status = noise.Bytes(static_cast<size_t>(R));
        PutI32(status.data() + 0, 12345);  // FirstFree past the end
        PutI32(status.data() + 4, -7);     // FreeCount
        PutI32(status.data() + 16, 17);    // a record length below the smallest
        std::copy(status.begin(), status.end(), f.bytes.begin());
        files.push_back(f);
    }

    // A torn last write: part of a record after the last whole one. It is not a slot.
    {
        DamagedFile f{"partial last record", s.Bytes(), 0, s.SoundRecords()};
        std::vector<uint8_t> part = s.Live("D torn", 0);
        f.bytes.insert(f.bytes.end(), part.begin(), part.begin() + R / 2);
        files.push_back(f);
    }

    // Files without a whole status record cannot be opened: the engine halts on the read.
    {
        std::vector<uint8_t> bytes = s.Bytes();
        bytes.resize(static_cast<size_t>(R - 1));
        files.push_back({"file shorter than one record", bytes, 100, {}});
        files.push_back({"empty file", {}, 100, {}});
    }
    return files;
}
