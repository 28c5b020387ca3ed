// The entry list: sizing, the reading passes over one directory, the sort and the arrangement.
#include "dialogs/directory_list.h"

#include <utility>

#include "dialogs/text_helpers.h"
#include "dialogs/utilities.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"

namespace {

constexpr uint8_t DirectoryMark = 254;
constexpr uint32_t FullListBytes = 30000;
constexpr uint32_t FullListThreshold = 34000;
constexpr uint32_t KeptFreeBytes = 1024;
// Places the capacity stop keeps free: the parent entry and the widest gap (1 + 7).
constexpr int KeptFreeEntries = 8;
constexpr int ParentMessage = 34;

DirEntry Padded(const Text& text) {
    return DirEntry(PadText(text, EntryWidth, 1));
}

bool BeginsWithMark(const DirEntry& entry) {
    return entry[0] == DirectoryMark;
}

// Room for one more entry while the passes read: the capacity stop.
bool RoomWhileReading(int16_t count, const EntryList& list) {
    return count + KeptFreeEntries < list.capacity;
}

void Add(EntryList& list, int16_t& count, const Text& text) {
    if (count >= list.capacity) return;
    EntryAt(list, ++count) = Padded(text);
}

// Cuts the first comma-separated pattern off `rest`.
Text TakePattern(Text& rest) {
    int comma = rest.Find(',');
    if (comma == 0) {
        Text all = rest;
        rest = "";
        return all;
    }
    Text first = rest.Copy(1, comma - 1);
    rest = rest.Copy(comma + 1, 255);
    return first;
}

// The file pass; true when it ended because the patterns ran out (not at the capacity).
bool ReadFiles(const PathText& directory, Text rest, uint16_t searchAttr, uint16_t excludeAttr,
               EntryList& list, int16_t& count) {
    uint8_t attr = static_cast<uint8_t>(searchAttr & ~AttrDirectory);
    DosSearchRec rec;
    int16_t code = DosNoMoreFiles;
    while (RoomWhileReading(count, list)) {
        if (code == DosOk) {
            if ((rec.attr & excludeAttr) == 0 && ((rec.attr & attr) != 0 || rec.attr == 0))
                Add(list, count, rec.name);
            code = DosFindNext(rec);
            continue;
        }
        if (rest.Empty()) return true;
        Text pattern = TakePattern(rest);
        // An empty pattern (a stray comma) names no file.
        code = pattern.Empty() ? int16_t{DosNoMoreFiles}
                               : DosFindFirst((directory + pattern).Str().c_str(), attr, rec);
    }
    return false;
}

void ReadSubdirectories(const PathText& directory, EntryList& list, int16_t& count) {
    DosSearchRec rec;
    int16_t code = DosFindFirst((directory + "*.*").Str().c_str(), AttrDirectory, rec);
    while (code == DosOk && RoomWhileReading(count, list)) {
        if ((rec.attr & AttrDirectory) != 0 && !(rec.name == ".") && !(rec.name == "..")) {
            Text marked;
            marked.Append(DirectoryMark);
            marked.Append(rec.name);
            Add(list, count, marked);
        }
        code = DosFindNext(rec);
    }
}

// Selection sort by character codes: the marker 254 puts directories after files and the
// parent entry (two markers) after every directory.
void SortEntries(EntryList& list, int16_t count) {
    for (int i = 1; i < count; ++i) {
        int smallest = i;
        for (int j = i + 1; j <= count; ++j)
            if (EntryAt(list, j) < EntryAt(list, smallest)) smallest = j;
        if (smallest != i) std::swap(EntryAt(list, i), EntryAt(list, smallest));
    }
}

// Turns the marked entries at the end into their shown form and puts a gap of 4 to 7 blank
// cells before them, so that the directories start a grid row after one wholly blank row.
void ArrangeEntries(EntryList& list, int16_t& count) {
    int16_t d = 0;
    for (int i = count; i >= 1 && BeginsWithMark(EntryAt(list, i)); --i) {
        DirEntry& entry = EntryAt(list, i);
        Text text(entry);
        bool parent = false;
        for (int k = 1; k + 2 <= text.Length(); ++k)
            if (text.At(k) == '.' && text.At(k + 1) == '.' && text.At(k + 2) == '\\') parent = true;
        if (parent) {
            entry = Padded(UtilMessages.Message(ParentMessage));
        } else {
            Text name = RemoveSpaces(text.Copy(2, 255));
            name.Append('\\');
            entry = Padded(name);
        }
        ++d;
    }
    int16_t f = static_cast<int16_t>(count - d);
    if (d == 0 || f == 0) return;
    int16_t g = static_cast<int16_t>(4 - f % 4);
    if (g < 4) g = static_cast<int16_t>(g + 4);
    // The capacity stop keeps room for the widest gap; this only guards the list's end.
    if (count + g > list.capacity) return;
    for (int i = count; i > f; --i) EntryAt(list, i + g) = EntryAt(list, i);
    for (int i = f + 1; i <= f + g; ++i) EntryAt(list, i) = Padded("");
    count = static_cast<int16_t>(count + g);
}

}  // namespace

EntryList AllocateEntryList() {
    uint32_t largest = LargestFreeBlock();
    uint32_t bytes = largest > FullListThreshold ? FullListBytes
                     : largest > KeptFreeBytes   ? largest - KeptFreeBytes
                                                 : 0;
    EntryList list;
    list.capacity = static_cast<int16_t>(bytes / sizeof(DirEntry));
    if (list.capacity > 0) list.entries = new DirEntry[static_cast<size_t>(list.capacity)];
    return list;
}

// Steps:
//  1. File pass over the patterns in turn, up to the capacity stop (count + 8 < capacity).
//  2. Directory pass, only when the file pass ran out of patterns and directories are wanted.
//  3. The parent entry outside a drive root, even after a capacity stop.
//  4. Sort, then arrange.
int16_t ReadDirectoryList(const PathText& directory, const Text& patterns, uint16_t searchAttr,
                          uint16_t excludeAttr, EntryList& list) {
    int16_t count = 0;
    bool directoriesWanted = (excludeAttr & AttrDirectory) == 0;
    bool filesDone =
        ReadFiles(directory, RemoveSpaces(patterns), searchAttr, excludeAttr, list, count);
    if (filesDone && directoriesWanted) ReadSubdirectories(directory, list, count);
    if (directory.Length() > 3 && directoriesWanted) {
        Text parent;
        parent.Append(DirectoryMark);
        parent.Append(DirectoryMark);
        parent.Append("..\\");
        Add(list, count, parent);
    }
    SortEntries(list, count);
    ArrangeEntries(list, count);
    return count;
}

void FreeEntryList(EntryList& list) {
    delete[] list.entries;
    list.entries = nullptr;
    list.capacity = 0;
}
