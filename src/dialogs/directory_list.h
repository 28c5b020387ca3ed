// The entry list of the file selection window: one directory read with the DOS directory search
// into 14-character entries, sorted, and arranged so that the subdirectories begin a new row of
// the four-column grid after one wholly blank row.
//
// Entry kinds and their text (the pass that adds an entry gives its kind):
//
//   KIND         WHILE BUILDING                  AFTER ARRANGING
//   file         the name, e.g. "CUSTOMER.BLF"   unchanged
//   directory    254 + the name                  the name + "\", e.g. "ARCHIVE\"
//   parent       254 254 "..\"                   message 34 of KV_UTIL
//   blank cell   -                               14 blanks (only from the arranging step)
//
// Every entry is padded with blanks on the right to exactly 14 characters.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

constexpr int EntryWidth = 14;
using DirEntry = ShortStr<EntryWidth>;  // 15 bytes: length byte and 14 characters

// Entries numbered from 1 to capacity in one block.
struct EntryList {
    DirEntry* entries = nullptr;
    int16_t capacity = 0;
};

// Entry `number` (1-based); the caller keeps number within 1..capacity.
inline DirEntry& EntryAt(EntryList& list, int number) {
    return list.entries[number - 1];
}
inline const DirEntry& EntryAt(const EntryList& list, int number) {
    return list.entries[number - 1];
}

// The message of KV_UTIL that labels the parent entry.
constexpr int ParentEntryMessage = 34;

// True when a list read from `directory` with `excludeAttr` ends with the parent entry (given
// room for one entry): outside a drive root, with directories wanted.
bool ListsParentEntry(const PathText& directory, uint16_t excludeAttr);

// A block of 30000 bytes when the largest free block exceeds 34000 bytes, else that block less
// 1024 bytes; 15 bytes per entry.
EntryList AllocateEntryList();
// Reads `directory` (ending with "\") into the list: the files matching the comma-separated
// `patterns` with `searchAttr` (bit 10h removed) and none of `excludeAttr`, then, unless
// excludeAttr has bit 10h, the subdirectories and, outside a drive root, the parent entry.
// Sorts and arranges the entries and returns their count; never writes beyond the capacity.
int16_t ReadDirectoryList(const PathText& directory, const Text& patterns, uint16_t searchAttr,
                          uint16_t excludeAttr, EntryList& list);
void FreeEntryList(EntryList& list);
