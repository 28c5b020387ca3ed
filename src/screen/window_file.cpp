// Loading windows from the window definitions file.
#include "screen/window_file.h"

#include <charconv>

#include "platform/byte_order.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "runtime/global_space.h"
#include "runtime/run_time_error.h"
#include "screen/video.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

PathText DataDirectory;

namespace {

// The open definitions file, read in order through a small buffer. Any open or read error, and
// the file ending where a byte is still due, is an untrapped run-time error.
struct DefinitionReader : SideFileReader {
    uint8_t Byte() {
        int c = Next();
        if (c < 0) Fail(RunTimeDiskReadError);
        return static_cast<uint8_t>(c);
    }
    void Bytes(uint8_t* out, int count) {
        if (!Take(out, static_cast<uint32_t>(count))) Fail(RunTimeDiskReadError);
    }
};

// Reads the text items that follow a definition, up to the 0 byte that ends the window,
// writing each into `win` when there is one.
void ReadItems(DefinitionReader& reader, Window* win) {
    for (;;) {
        uint8_t flag = reader.Byte();
        if (flag == 0) return;
        uint8_t item[4];
        reader.Bytes(item, 4);
        CodedText text;
        reader.Bytes(text.data, item[3]);
        text.len = item[3];
        if (win != nullptr) WriteWindowText(text, item[0], item[1], item[2], win);
    }
}

// One definition and its items into `ref`; a window `ref` held before is replaced, and the new
// one is shown only when that one was.
void LoadOneWindow(DefinitionReader& reader, Window*& ref) {
    uint8_t d[WindowDefinitionBytes];
    reader.Bytes(d, WindowDefinitionBytes);
    bool wasShown = false;
    if (ref != nullptr) {
        wasShown = ref->shown != 0;
        CloseWindow(ref);
    }
    FrameChars frame;
    for (int i = 0; i < 8; ++i) frame[static_cast<size_t>(i)] = d[10 + i];
    ShortStr<40> title;
    title.Assign(d + 20, d[19]);
    if (OpenWindow(d[0], GetI16(d + 1), GetI16(d + 3), d[5], d[6], d[7], d[8], d[9], frame, d[18],
                   title)) {
        ref = TopWindow;
    }
    ReadItems(reader, ref);
    if (wasShown) SetWindowShown(1, ref);
}

void SkipDefinition(DefinitionReader& reader) {
    uint8_t d[WindowDefinitionBytes];
    reader.Bytes(d, WindowDefinitionBytes);
    ReadItems(reader, nullptr);
}

void WriteNumber(int value) {
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    ConsoleWrite(digits, static_cast<int>(end - digits));
}

}  // namespace

void LoadWindows(const PathText& path, int16_t first, int16_t count, Window** handles) {
    for (int i = 0; i < count; ++i) handles[i] = nullptr;
    DefinitionReader reader;
    reader.path = path;
    int16_t error = DosOpen(path.Str().c_str(), DosAccess::ReadOnly, reader.handle);
    if (error != DosOk) ReportRunTimeError(RunTimeErrorFromDos(error), path);

    // The header: lines needed, the background, then the flag bytes.
    int lines = reader.Byte();
    if (lines == 1) lines = 25;
    if (lines != 25 && ScreenRows == 25) SwitchScreenLines();
    if (lines > ScreenRows) {
        ConsoleWriteLine();
        ConsoleWrite("Unsupported Video Mode, Not Enough Lines Available.  Needs :");
        WriteNumber(lines);
        ConsoleWriteLine();
        Delay(4000);
        ConsoleWriteLine();
        DosClose(reader.handle);
        return;
    }
    BackgroundChar = reader.Byte();
    BackgroundAttr = reader.Byte();
    if (reader.Byte() != 0) {
        Window* discarded = nullptr;
        LoadOneWindow(reader, discarded);
        CloseWindow(discarded);
        if (reader.Byte() != 0) {
            // Four groups of three bytes that this program keeps no use for.
            uint8_t groups[12];
            reader.Bytes(groups, 12);
            if (reader.Byte() != 0) {
                while (reader.Byte() != 0) {
                }
            }
        }
    }

    // Definitions before `first` are read past; those after the last one asked for are not read.
    for (int i = 1; i < first; ++i) SkipDefinition(reader);
    for (int i = 0; i < count; ++i) LoadOneWindow(reader, handles[i]);
    DosClose(reader.handle);
}

void LoadWindowFile(const PathText& fileName, int16_t first, int16_t count, Window** handles) {
    // SearchPath, then the data directory (left out rather than cut when it does not fit).
    ShortStr<255> directories = SearchPath;
    if (directories.len + 1 + DataDirectory.len <= ShortStr<255>::Capacity) {
        directories.Append(';');
        directories.Append(DataDirectory);
    }
    PathText path = FindSideFile(fileName, directories);
    if (path.Empty()) {
        ConsoleWrite("\"");
        ConsoleWrite(fileName);
        ConsoleWrite("\" FILE NOT FOUND");
        ConsoleWriteLine();
        EndProgram(ExitCannotStart);
    }
    LoadWindows(path, first, count, handles);
}
