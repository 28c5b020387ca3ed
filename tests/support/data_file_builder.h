// Data files for tests, built byte by byte from the file format (not through the engine):
// live records, memo records and deleted slots with a chosen record length and chain order.
//
//   DataFileBuilder b(64);
//   b.AddLive("ALPHA");             // slot 1: SlotMark 0, then the text
//   int32_t memo = b.AddMemo("note", 0);
//   b.AddDeleted();                 // on the chain, most recently deleted first
//   b.WriteTo(dir / "ORDERS.BLF");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

struct DataFileBuilder {
    explicit DataFileBuilder(int32_t length) : recordLength(length) {}

    int32_t recordLength;                     // R: every slot is R bytes
    std::vector<std::vector<uint8_t>> slots;  // slots[i] is slot i + 1
    // The deleted-slot chain from FirstFree on; the links are written into these slots.
    std::vector<int32_t> chain;
    int32_t storedRoot = 0;
    int32_t storedSlotCount = 0;
    // Status fields other than those the slots and the chain give (for damaged files).
    std::optional<int32_t> firstFree, freeCount, storedRecordLength;
    // Bytes appended after the last slot (a file whose length is not a multiple of R).
    std::vector<uint8_t> tail;

    // Each gives the slot number it used.
    // SlotMark 0, then `body`, zero-filled to R.
    int32_t AddLive(std::string_view body);
    // SlotMark -2, the text, and the link to the next memo record in the last four bytes.
    int32_t AddMemo(std::string_view text, int32_t next);
    // The bytes as given, cut or zero-filled to R.
    int32_t AddRaw(const std::vector<uint8_t>& bytes);
    // A deleted slot, put at the head of the chain.
    int32_t AddDeleted();
    // Slot n (1-based) to change in place.
    std::vector<uint8_t>& Slot(int32_t n) { return slots.at(static_cast<size_t>(n - 1)); }

    // The whole file: status record, slots with the chain links written in, tail.
    std::vector<uint8_t> Bytes() const;
    void WriteTo(const std::filesystem::path& hostPath) const;
};

// Writes `bytes` as the file at `hostPath`, replacing it.
void WriteFileBytes(const std::filesystem::path& hostPath, const std::vector<uint8_t>& bytes);
