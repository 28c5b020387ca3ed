// SelectDataFile: the window, its grid of entries, the bar and the keys that move it.
#include "dialogs/file_selection.h"

#include "dialogs/directory_list.h"
#include "dialogs/text_helpers.h"
#include "dialogs/utilities.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_file.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

namespace {

constexpr uint32_t SmallestFreeBlock = 2836;
constexpr int GridRows = 13;
constexpr int GridColumns = 4;
constexpr int ContentWidth = 60;
constexpr int ContentHeight = 15;
constexpr uint8_t DirectoryRow = 14;
constexpr uint8_t HelpRow = 15;
constexpr uint8_t WindowFill = 0x1F;   // white on blue
constexpr uint8_t WindowFrame = 0x1E;  // yellow on blue
constexpr uint8_t BarAttr = 0x70;
constexpr uint8_t DirectoryAttr = 0x70;
constexpr uint8_t ReadingAttr = 0xF0;
constexpr int ReadingMessage = 33;
constexpr int KeyHelpMessage = 35;
constexpr int HelpWindow = 3;  // window 4 of UtilWindows
constexpr KeyCode KeyBlank = 32;

struct SelectionView {
    EntryList list;
    int16_t count = 0;    // entries in the list
    int16_t current = 1;  // the highlighted entry
    int16_t top = 0;      // entries above the first visible row, a multiple of 4
    int16_t row = 1;      // the bar's row (1..13) and column (1..4)
    int16_t column = 1;
    bool redraw = false;
    bool directoryChanged = false;
    ShortStr<EntryWidth> prefix;  // the typed first letters
    PathText directory;           // always ends with "\"
    bool parentListed = false;    // the list was read with the parent entry
};

// A text of at most `width` characters: longer ones keep their end behind "...".
Text FitWidth(const Text& text, int width) {
    if (text.Length() <= width) return text;
    return "..." + text.Copy(text.Length() - width + 4, width - 3);
}

uint8_t CellColumn(int column) {
    return static_cast<uint8_t>(15 * (column - 1) + 2);
}

bool BeginsWith(const Text& text, const Text& prefix) {
    return !prefix.Empty() && text.Copy(1, prefix.Length()) == prefix;
}

const DirEntry& Highlighted(const SelectionView& v) {
    return EntryAt(v.list, v.current);
}

// The entry's text for the prefix search: all blanks and "\" removed.
Text SearchKey(const DirEntry& entry) {
    Text key;
    for (int i = 0; i < entry.Length(); ++i)
        if (entry[i] != ' ' && entry[i] != '\\') key.Append(entry[i]);
    return key;
}

bool IsParentEntry(const SelectionView& v) {
    // The parent entry is always the last; a file whose name begins like its label is not it.
    return v.parentListed && v.current == v.count &&
           BeginsWith(Highlighted(v), UtilMessages.Message(ParentEntryMessage));
}

void WriteCentred(const Text& text, uint8_t attr, uint8_t row, Window* win) {
    WriteWindowText(Literal(CentreText(FitWidth(text, ContentWidth), ContentWidth)), attr, 1, row,
                    win);
}

void DrawGrid(const SelectionView& v, Window* win) {
    for (int r = 1; r <= GridRows; ++r) {
        for (int c = 1; c <= GridColumns; ++c) {
            int number = v.top + GridColumns * (r - 1) + c;
            Text cell = number <= v.count ? Text(EntryAt(v.list, number)) : Text();
            WriteWindowText(Literal(PadText(cell, EntryWidth, 1)), WindowFill, CellColumn(c),
                            static_cast<uint8_t>(r), win);
        }
    }
}

// The typed prefix in the bottom frame line, followed by the frame's own line so that what an
// earlier, longer prefix left there is redrawn.
void ShowPrefix(const SelectionView& v, Window* win) {
    int16_t screenRow = static_cast<int16_t>(win->y + win->height);
    int16_t screenColumn = static_cast<int16_t>(win->x + 1);
    if (screenRow < 1 || screenRow > ScreenRows || screenColumn < 1) return;
    Text line =
        Literal(v.prefix) + RepeatChar(static_cast<int16_t>(ContentWidth - v.prefix.Length() - 2),
                                       win->frame[FrameBottom]);
    WriteWindowText(line, win->frameAttr, static_cast<uint8_t>(screenColumn),
                    static_cast<uint8_t>(screenRow), nullptr);
}

void ReadingPass(SelectionView& v, const Text& pattern, uint16_t searchAttr, uint16_t excludeAttr,
                 Window* win) {
    WriteCentred(UtilMessages.Message(ReadingMessage), ReadingAttr, DirectoryRow, win);
    v.count = ReadDirectoryList(v.directory, pattern, searchAttr, excludeAttr, v.list);
    v.parentListed = ListsParentEntry(v.directory, excludeAttr);
    v.prefix = "";
    v.redraw = true;
    v.top = 0;
    v.row = 1;
    v.column = 1;
    v.current = 1;
}

// Moves the bar by d (-4, -1, +1 or +4), shortened at the ends of the list, over blank cells.
void MoveBy(SelectionView& v, int d) {
    if (v.count == 0) return;
    for (;;) {
        if (v.current + d > v.count)
            d = v.count - v.current;
        else if (v.current + d < 1)
            d = 1 - v.current;
        v.current = static_cast<int16_t>(v.current + d);
        v.column = static_cast<int16_t>(v.column + d);
        if (v.column > GridColumns) {
            v.column = static_cast<int16_t>(v.column % 4 == 0 ? 4 : v.column % 4);
            if (++v.row > GridRows) {
                v.row = GridRows;
                v.top = static_cast<int16_t>(v.top + 4);
                v.redraw = true;
            }
        } else if (v.column < 1) {
            v.column = static_cast<int16_t>(v.column % 4 + 4);
            if (--v.row < 1) {
                v.row = 1;
                v.top = static_cast<int16_t>(v.top - 4);
                v.redraw = true;
            }
        }
        if (d == 0 || !IsBlank(Highlighted(v))) return;
    }
}

void MoveTimes(SelectionView& v, int d, int times) {
    for (int i = 0; i < times; ++i) MoveBy(v, d);
}

void End(SelectionView& v) {
    if (v.count == 0) return;
    v.current = v.count;
    v.redraw = true;
    v.column = static_cast<int16_t>(v.count % 4 == 0 ? 4 : v.count % 4);
    v.row = static_cast<int16_t>(v.count / 4 + (v.count % 4 != 0 ? 1 : 0));
    if (v.row > GridRows) {
        v.top = static_cast<int16_t>(4 * (v.row - GridRows));
        v.row = GridRows;
    }
}

// Finds the first entry at or after the bar that begins with the prefix, or one before it
// through a run of such entries.
void SearchPrefix(SelectionView& v) {
    Text prefix(v.prefix);
    while (v.current < v.count) {
        if (CompareText(prefix, SearchKey(Highlighted(v))) <= 0) break;
        if (BeginsWith(Highlighted(v), prefix)) break;
        MoveBy(v, +1);
    }
    while (v.current > 1) {
        if (CompareText(prefix, SearchKey(Highlighted(v))) >= 0) break;
        if (!BeginsWith(EntryAt(v.list, v.current - 1), prefix)) break;
        MoveBy(v, -1);
    }
}

// The directory `path` (relative parts resolved) in full form ending with "\"; false when the
// resolved form does not fit a path (so "..\" leaves even a directory of 79 characters).
bool FullDirectory(const Text& path, PathText& full) {
    if (!DosExpandPath(path.Str().c_str(), full)) return false;
    if (full.Last() != '\\') {
        if (full.Length() >= PathText::Capacity) return false;
        full.Append('\\');
    }
    // A root may come back with its "\" doubled.
    if (full.Length() == 4 && full.At(3) == '\\') full.Truncate(3);
    return true;
}

// Enter on a directory or the parent reads that directory; on a blank cell (or an empty list)
// the key becomes a blank so the loop goes on; on a file the loop ends.
void EnterEntry(SelectionView& v, KeyCode& key) {
    if (v.count == 0 || IsBlank(Highlighted(v))) {
        key = KeyBlank;
        return;
    }
    Text entry = RemoveSpaces(Highlighted(v));
    bool parent = IsParentEntry(v);
    if (!parent && entry.Find('\\') == 0) return;
    PathText next;
    if (!FullDirectory(v.directory + (parent ? Text("..\\") : entry), next)) {
        ShowDosError(DosPathNotFound, v.directory + entry);
        key = KeyBlank;
        return;
    }
    v.directory = next;
    v.directoryChanged = true;
}

// Ctrl and a letter: the current directory of that drive, if the drive can be selected. DOS's
// current drive and directory stay as they were; only the window takes the new directory.
void ChangeDrive(SelectionView& v, KeyCode& key) {
    char drive = static_cast<char>('A' + key - 1);
    char beforeDrive = DosCurrentDrive();
    PathText before;
    DosGetCurrentDir(0, before);
    PathText target;
    int16_t result = DosGetCurrentDir(drive, target);
    if (result == DosOk) result = DosChangeDir(target.Str().c_str());
    if (result != DosOk) {
        ShowDosError(result, target);
        key = KeyBlank;
    } else {
        if (target.Last() != '\\') target.Append('\\');
        v.directory = target;
        v.directoryChanged = true;
    }
    // Put DOS's drive and directory back where they changed (the result is of no interest).
    if (DosCurrentDrive() != beforeDrive) DosSetCurrentDrive(beforeDrive);
    PathText after;
    DosGetCurrentDir(0, after);
    if (!(after == before)) DosChangeDir(before.Str().c_str());
}

// The full path of the highlighted entry, or false when it would not fit a path.
bool ChosenPath(const SelectionView& v, PathText& path) {
    Text full = v.directory + RemoveSpaces(Highlighted(v));
    if (full.Length() > PathText::Capacity) return false;
    path = full;
    return true;
}

// One key of the loop; `key` may come back changed (F2 to Enter, a refused Enter to a blank).
void ActOnKey(SelectionView& v, KeyCode& key, const ShortStr<EntryWidth>& typed) {
    switch (key) {
        case KeyLeft:
            MoveBy(v, -1);
            break;
        case KeyRight:
            MoveBy(v, +1);
            break;
        case KeyUp:
            MoveBy(v, -4);
            break;
        case KeyDown:
            MoveBy(v, +4);
            break;
        case KeyPgUp:
            MoveTimes(v, -4, v.row > 1 ? v.row - 1 : GridRows);
            break;
        case KeyPgDn:
            MoveTimes(v, +4, v.row < GridRows ? GridRows - v.row : GridRows);
            break;
        case KeyHome:
            v.redraw = v.top > 0;
            v.current = 1;
            v.top = 0;
            v.row = 1;
            v.column = 1;
            break;
        case KeyEnd:
            End(v);
            break;
        case KeyF1:
            ShowHelpWindow(UtilWindows[HelpWindow]);
            break;
        case KeyF2:
            // The parent entry names no file: F2 there is no choice at all.
            key = v.count == 0 || IsParentEntry(v) ? KeyBlank : KeyEnter;
            break;
        case KeyEnter:
            EnterEntry(v, key);
            break;
        default:
            v.prefix = typed;
            if (key == KeyBackspace) {
                v.prefix.Truncate(v.prefix.Length() - 1);
            } else {
                v.prefix.Append(key);
            }
            if (!v.prefix.Empty() && v.count > 0) SearchPrefix(v);
            break;
    }
}

}  // namespace

// Steps:
//  1. The pattern part of the mask (after its last ":" or "\") is the window's title.
//  2. Nothing is shown with 2836 bytes of free memory or less, or when the window cannot open.
//  3. The listing starts in the mask's directory, or the current directory when that is
//     missing; each directory change reads the list again.
//  4. Keys move the bar, search a typed prefix, enter directories and change drives until Enter
//     on a file (or F2) or Esc.
//  5. Enter gives the entry's full path and sets DataDirectory to the listed directory.
PathText SelectDataFile(const Text& maskIn, uint16_t searchAttr, uint16_t excludeAttr) {
    Text mask = maskIn;  // a directory of 79 characters and its pattern
    PathText result;
    int p = 0;
    for (int i = 1; i <= mask.Length(); ++i)
        if (mask.At(i) == ':' || mask.At(i) == '\\') p = i;
    Text pattern = mask.Copy(p + 1, 255);

    if (LargestFreeBlock() <= SmallestFreeBlock) return result;
    if (!OpenWindow(0, static_cast<int16_t>((ScreenColumns - 62) / 2), 5, ContentWidth,
                    ContentHeight, WindowFill, WindowFrame, 8, SingleLineFrame, 1,
                    ShortStr<40>(pattern)))
        return result;
    Window* win = TopWindow;
    win->shown = 1;
    RefreshWindow(win);
    WriteCentred(UtilMessages.Message(KeyHelpMessage), win->fillAttr, HelpRow, win);

    SelectionView v;
    v.list = AllocateEntryList();
    // The list goes however the call ends: also when a key read ends the program (a terminal
    // that is gone) under a terminator that unwinds.
    struct ListRelease {
        EntryList& list;
        ~ListRelease() { FreeEntryList(list); }
    } release{v.list};
    Text maskDirectory = mask.Copy(1, p);
    if (maskDirectory.Empty() || !FullDirectory(maskDirectory, v.directory) ||
        !DirectoryExists(v.directory)) {
        DosGetCurrentDir(0, v.directory);
        if (v.directory.Last() != '\\') v.directory.Append('\\');
    }
    ReadingPass(v, pattern, searchAttr, excludeAttr, win);

    KeyCode key = 0;
    for (;;) {
        v.directoryChanged = false;
        if (v.redraw) {
            WriteCentred(v.directory, DirectoryAttr, DirectoryRow, win);
            DrawGrid(v, win);
            v.redraw = false;
        }
        ShowPrefix(v, win);
        if (v.count > 0)
            FlashField(CellColumn(v.column), static_cast<uint8_t>(v.row), EntryWidth, BarAttr, 0,
                       win);
        // Mouse keys leave CtrlDown as the last keyboard key set it: cleared first, so that a
        // click after Ctrl and a letter is Enter, not a drive change.
        CtrlDown = false;
        key = UpCaseChar(ReadKeyCode());
        ShortStr<EntryWidth> typed = v.prefix;
        v.prefix = "";
        if (CtrlDown && key >= 1 && key <= 26)
            ChangeDrive(v, key);
        else
            ActOnKey(v, key, typed);

        if (key == KeyEnter && !v.directoryChanged && !ChosenPath(v, result)) {
            ShowDosError(DosPathNotFound, v.directory);
            key = KeyBlank;
        }
        if (v.directoryChanged) {
            ReadingPass(v, pattern, searchAttr, excludeAttr, win);
            continue;
        }
        if (CtrlDown) continue;
        if (key == KeyEnter || key == KeyEsc) break;
    }

    CloseWindow(win);
    if (key == KeyEnter) {
        DataDirectory = v.directory.Copy(1, v.directory.Length() - 1);
    } else {
        result = "";
    }
    return result;
}
