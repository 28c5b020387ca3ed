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

DirEntry Padded(const Text& text) {
    return DirEntry(PadText(text, EntryWidth, 1));
}

// Room for one more entry while the passes read: the capacity stop.
bool RoomWhileReading(int16_t count, const EntryList& list) {
    return count + KeptFreeEntries < list.capacity;
}

bool Add(EntryList& list, int16_t& count, const Text& text) {
    if (count >= list.capacity) return false;
    EntryAt(list, ++count) = Padded(text);
    return true;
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

// Selection sort by character codes of entries first..last.
void SortEntries(EntryList& list, int first, int last) {
    for (int i = first; i < last; ++i) {
        int smallest = i;
        for (int j = i + 1; j <= last; ++j)
            if (EntryAt(list, j) < EntryAt(list, smallest)) smallest = j;
        if (smallest != i) std::swap(EntryAt(list, i), EntryAt(list, smallest));
    }
}

// Turns the entries after the `f` files (the marked directories, then the parent entry when
// `parentLast`) into their shown form and puts a gap of 4 to 7 blank cells before them, so
// that the directories start a grid row after one wholly blank row.
void ArrangeEntries(EntryList& list, int16_t& count, int16_t f, bool parentLast) {
    const int16_t d = static_cast<int16_t>(count - f);
    for (int i = f + 1; i <= count; ++i) {
        DirEntry& entry = EntryAt(list, i);
        if (parentLast && i == count) {
            entry = Padded(UtilMessages.Message(ParentEntryMessage));
        } else {
            Text name = RemoveSpaces(Text(entry).Copy(2, 255));
            name.Append('\\');
            entry = Padded(name);
        }
    }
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

bool ListsParentEntry(const PathText& directory, uint16_t excludeAttr) {
    return directory.Length() > 3 && (excludeAttr & AttrDirectory) == 0;
}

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
//  4. Sort the files and the directories, each among themselves, then arrange. The kind of an
//     entry is known from the pass that added it, not from its first character: a file name may
//     begin with FEh or FFh, which would sort it among or after the marked directories.
int16_t ReadDirectoryList(const PathText& directory, const Text& patterns, uint16_t searchAttr,
                          uint16_t excludeAttr, EntryList& list) {
    int16_t count = 0;
    bool directoriesWanted = (excludeAttr & AttrDirectory) == 0;
    bool filesDone =
        ReadFiles(directory, RemoveSpaces(patterns), searchAttr, excludeAttr, list, count);
    const int16_t files = count;
    if (filesDone && directoriesWanted) ReadSubdirectories(directory, list, count);
    const int16_t listed = count;
    bool parentLast = false;
    if (ListsParentEntry(directory, excludeAttr)) {
        Text parent;
        parent.Append(DirectoryMark);
        parent.Append(DirectoryMark);
        parent.Append("..\\");
        parentLast = Add(list, count, parent);
    }
    SortEntries(list, 1, files);
    SortEntries(list, files + 1, listed);
    ArrangeEntries(list, count, files, parentLast);
    return count;
}

void FreeEntryList(EntryList& list) {
    delete[] list.entries;
    list.entries = nullptr;
    list.capacity = 0;
}
