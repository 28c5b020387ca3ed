// The window definitions file: header flags, skipping, refused definitions, the lines check,
// and the shipped KV_UTIL.IWF.
#include "platform/exit_status.h"
#include "screen/window_file.h"

#include <filesystem>
#include <fstream>

#include "platform/dos_paths.h"
#include "runtime/global_space.h"
#include "screen_fixture.h"
#include "support/temp_dir.h"
#include "support/program_end.h"

namespace {

// One window definition as the file holds it, with its text items.
struct Definition {
    // The defaults make a valid window, so Definition{} serves where the contents don't matter.
    // Width and height are single bytes in the file, the position two signed 16-bit numbers.
    uint8_t width = 10, height = 3;
    int16_t x = 5, y = 4;
    std::string title;
    std::vector<std::pair<uint8_t, std::string>> items;  // flag and text, at column 1 of rows 1..

    // Builds the record in file order: a fixed part of 60 bytes, then 5 bytes plus the text for
    // each item, then a closing zero. A window without items is 61 bytes long; the buffer test
    // below depends on these sizes.
    std::string Bytes() const {
        std::string out;
        out += '\x07';  // tag
        // Low byte first. A negative position works too: -3 is written as FD FF.
        out += static_cast<char>(x & 0xFF);
        out += static_cast<char>(x >> 8);
        out += static_cast<char>(y & 0xFF);
        out += static_cast<char>(y >> 8);
        out += static_cast<char>(width);
        out += static_cast<char>(height);
        out += "\x1F\x1E\x08";
        out += "\xC4\xBF\xB3\xD9\xC4\xC0\xB3\xDA";
        out += '\x01';
        out += static_cast<char>(title.size());
        // The title field is filled up to 40 bytes whatever the title's length. A title above 40
        // characters would make the unsigned count wrap round and the string constructor throw.
        out += title + std::string(40 - title.size(), '\0');
        uint8_t row = 1;
        for (const auto& [flag, text] : items) {
            // The flag must not be zero, because a zero in this place ends the list of items.
            out += static_cast<char>(flag);
            out += '\0';  // the window's colour
            out += '\x01';
            out += static_cast<char>(row++);
            out += static_cast<char>(text.size());
            out += text;
        }
        out += '\0';
        return out;
    }
};

// Header bytes (lines, background, flag 1 = 0) followed by the definitions.
std::string WindowFile(uint8_t lines, const std::vector<Definition>& windows,
                       const std::string& headerRest = std::string(1, '\0')) {
    // headerRest is added as it stands and has to end with the zero flag. Its default is built
    // with a count because the literal "\0" would convert to an empty string, leaving the header
    // one byte short.
    std::string out;
    out += static_cast<char>(lines);
    out += "\x20\x1F";
    out += headerRest;
    for (const Definition& d : windows) out += d.Bytes();
    return out;
}

// Each test puts a file's bytes together, writes them to a temporary directory and gives the
// loader the path in DOS form. The loader takes the number of the first window wanted, counted
// from 1, how many to load, and an array that receives their handles.
class WindowFileTest : public ScreenTest {
  protected:
    TempDir dir;

    PathText Write(const std::string& bytes, const char* name = "WINDOWS.IWF") {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a loader can open it. Binary mode keeps the bytes from being changed
        // as line ends.
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        PathText path;
        EXPECT_TRUE(HostPathToDos((dir.path() / name).string(), path));
        return path;
    }
    static std::string ContentRow(const Window* w, int row) {
        std::string text;
        // Reads the window's own cells, not the screen, so it works for hidden windows. Every
        // second byte is a character: with width 12, the fourth character of row 2 is cell 15, at
        // byte 30.
        for (int c = 0; c < w->width; ++c)
            text += static_cast<char>(w->cells[((row - 1) * w->width + c) * 2]);
        return text;
    }
};

TEST_F(WindowFileTest, LoadsHiddenWindowsWithTheirTextsAndTheBackground) {
    // The braces follow the field order: width 12, height 2, column 3, row 6. The second item's
    // flag of 5 checks that it loads as text just as flag 1 does.
    Definition first{12, 2, 3, 6, "Title", {{1, "one"}, {5, "flag five"}}};
    PathText path = Write(WindowFile(25, {first, Definition{}}));
    Window* handles[2] = {};
    LoadWindows(path, 1, 2, handles);
    ASSERT_NE(handles[0], nullptr);
    ASSERT_NE(handles[1], nullptr);
    EXPECT_EQ(ScreenRows, 25);
    EXPECT_EQ(BackgroundChar, 0x20);
    EXPECT_EQ(BackgroundAttr, 0x1F);
    const Window* w = handles[0];
    EXPECT_EQ(w->tag, 7);
    EXPECT_EQ(w->x, 3);
    EXPECT_EQ(w->y, 6);
    EXPECT_EQ(w->width, 12);
    EXPECT_EQ(w->height, 2);
    EXPECT_EQ(w->title, "Title");
    EXPECT_EQ(w->frame[0], 0xC4);
    EXPECT_EQ(w->shown, 0);
    EXPECT_EQ(ContentRow(w, 1), "one         ");
    EXPECT_EQ(ContentRow(w, 2), "flag five   ");
    EXPECT_EQ(handles[1]->shown, 0);
}

TEST_F(WindowFileTest, SkipsEarlierDefinitionsWithTheirItemsAndRefusesAWidthOfZero) {
    std::vector<Definition> windows;
    for (int n = 1; n <= 9; ++n)
        windows.push_back(
            {static_cast<uint8_t>(n == 8 ? 0 : 10 + n),
             2,
             2,
             2,
             std::string("W").append(std::to_string(n)),
             {{1, std::string("item of ").append(std::to_string(n))}, {1, "second"}}});
    PathText path = Write(WindowFile(1, windows));  // 1 stands for 25: no switch
    Window* handles[3] = {};
    // Asks for windows 7 to 9, so six definitions with two items each are stepped over. A length
    // misjudged by one byte on the way would spoil the title found in handles[0].
    LoadWindows(path, 7, 3, handles);
    EXPECT_EQ(ScreenRows, 25);
    ASSERT_NE(handles[0], nullptr);
    EXPECT_EQ(handles[0]->title, "W7");
    EXPECT_EQ(ContentRow(handles[0], 1), "item of 7        ");
    EXPECT_EQ(handles[1], nullptr);  // width 0
    // A refused definition keeps its slot and doesn't stop the load: W9 lands in the third handle,
    // not in the second.
    ASSERT_NE(handles[2], nullptr);
    EXPECT_EQ(handles[2]->title, "W9");
    EXPECT_EQ(ContentRow(handles[2], 1).substr(0, 9), "item of 9");
}

// The file is read a buffer at a time: wherever a buffer ends inside a definition (its fixed part,
// its title, an item's header or text), the window comes out whole, and so does the next one.
TEST_F(WindowFileTest, ADefinitionAcrossTheReadBufferLoadsWhole) {
    const std::string title(40, 'T'), text(30, 'x');
    // Window 47 starts at byte 3985 + pad and is 107 bytes long, window 48 follows it; the reader's
    // buffer holds 4096.
    for (int pad = 0; pad <= 111; ++pad) {
        // Before window 47 lie 4 header bytes, 66 + pad for the first window and 45 fillers of 87:
        // 3985 + pad. With pad 4 window 47 ends exactly at byte 4096, with pad 111 it starts
        // there, and the values between put the buffer's end at every point inside it.
        std::vector<Definition> windows;
        windows.push_back({10, 1, 2, 2, "", {{1, std::string(static_cast<size_t>(pad), 'p')}}});
        for (int n = 2; n <= 46; ++n)
            windows.push_back({10, 1, 2, 2, "", {{1, "filler text of window"}}});
        windows.push_back({34, 2, 2, 2, title, {{1, text}, {1, "second"}}});
        windows.push_back({12, 1, 2, 2, "next", {{1, "after"}}});
        PathText path = Write(WindowFile(25, windows));
        Window* handles[2] = {};
        LoadWindows(path, 47, 2, handles);
        ASSERT_NE(handles[0], nullptr) << pad;
        EXPECT_EQ(handles[0]->title.Str(), title) << pad;
        // Content is padded with spaces to the window's width: 30 characters and 4 spaces make 34.
        EXPECT_EQ(ContentRow(handles[0], 1), text + "    ") << pad;
        EXPECT_EQ(ContentRow(handles[0], 2), "second" + std::string(28, ' ')) << pad;
        ASSERT_NE(handles[1], nullptr) << pad;
        EXPECT_EQ(handles[1]->title, "next") << pad;
        EXPECT_EQ(ContentRow(handles[1], 1), "after       ") << pad;
        // Empties the stack before the next round. CloseWindow nulls the pointer it is given, here
        // a copy, and moves TopWindow down, which ends the loop.
        while (TopWindow != nullptr) {
            Window* w = TopWindow;
            CloseWindow(w);
        }
    }
}

TEST_F(WindowFileTest, ReadsTheHeaderFlagsAndDiscardsTheHeaderWindow) {
    // Each header flag brings data of its own length: flag 1 a whole window definition, flag 2
    // twelve bytes, flag 3 two bytes; zero ends the list. The filler bytes are not zero, so a
    // loader that lost its place in them could not take them for the end.
    std::string flags =
        std::string("\x01").append(Definition{20, 1, 1, 1, "header", {{1, "x"}}}.Bytes());
    flags += '\x02';
    flags += std::string(12, '\x33');
    flags += "\x03\x09\x09";
    flags += '\0';
    PathText path = Write(WindowFile(25, {Definition{8, 1, 2, 2, "first", {}}}, flags));
    Window* handles[1] = {};
    LoadWindows(path, 1, 1, handles);
    ASSERT_NE(handles[0], nullptr);
    EXPECT_EQ(handles[0]->title, "first");
    EXPECT_EQ(TopWindow, handles[0]);
    EXPECT_EQ(BottomWindow, handles[0]);  // the header's window was closed again
}

TEST_F(WindowFileTest, SwitchesTo50LinesOrReportsTooFewLines) {
    PathText path = Write(WindowFile(50, {Definition{}}));
    Window* handles[1] = {};
    LoadWindows(path, 1, 1, handles);
    EXPECT_EQ(ScreenRows, 50);
    EXPECT_NE(handles[0], nullptr);

    // A fresh start drops the 50-line screen and the window loaded above, so the empty stack
    // checked below belongs to the refused file.
    Start();
    path = Write(WindowFile(60, {Definition{}}));
    uint64_t before = device.Milliseconds();
    handles[0] = nullptr;
    LoadWindows(path, 1, 1, handles);
    EXPECT_EQ(handles[0], nullptr);
    EXPECT_EQ(TopWindow, nullptr);
    // The message stays up for at least four seconds by the device's clock before the loader
    // returns, and no window is loaded.
    EXPECT_GE(device.Milliseconds() - before, 4000u);
    EXPECT_NE(
        device.ScreenText().find("Unsupported Video Mode, Not Enough Lines Available.  Needs :60"),
        std::string::npos);
}

TEST_F(WindowFileTest, AFileEndingInsideADefinitionIsARunTimeError) {
    std::string whole = WindowFile(25, {Definition{10, 2, 2, 2, "t", {{1, "text"}}}});
    // The file is 74 bytes long. The cuts fall in the header (2), in the title field (30), in the
    // item's text (71) and just before the closing zero (73), so even a missing end mark counts as
    // an error.
    for (size_t cut : {size_t{2}, size_t{30}, whole.size() - 3, whole.size() - 1}) {
        PathText path = Write(whole.substr(0, cut));
        Window* handles[1] = {};
        EXPECT_EQ(ExitCodeOf([&] { LoadWindows(path, 1, 1, handles); }), 100) << cut;
        EXPECT_NE(device.ScreenText().find("Runtime error 100"), std::string::npos);
        // The program has ended at this point, so the next cut needs a new start.
        Start();
    }
}

TEST_F(WindowFileTest, IsSearchedAlongTheSearchPathAndTheDataDirectory) {
    Write(WindowFile(25, {Definition{9, 1, 2, 2, "found", {}}}), "FOUND.IWF");
    PathText directory;
    ASSERT_TRUE(HostPathToDos(dir.path().string(), directory));
    // The search path leads nowhere, so the file can be found only through the data directory.
    SearchPath = "C:\\NOWHERE";
    DataDirectory = directory;
    Window* handles[1] = {};
    LoadWindowFile("FOUND.IWF", 1, 1, handles);
    ASSERT_NE(handles[0], nullptr);
    EXPECT_EQ(handles[0]->title, "found");

    EXPECT_EQ(ExitCodeOf([&] { LoadWindowFile("NOFILE.IWF", 1, 1, handles); }), ExitCannotStart);
    EXPECT_NE(device.ScreenText().find("\"NOFILE.IWF\" FILE NOT FOUND"), std::string::npos);
    // Both are globals and would otherwise carry over into later tests.
    DataDirectory = "";
    SearchPath = "";
}

// The window definitions file the build makes, read back by the program's loader.
TEST_F(WindowFileTest, TheShippedFileHoldsWindowsOneToSeven) {
    // The build directory becomes the search path, so the file is found by name, as the program
    // would find it.
    PathText directory;
    ASSERT_TRUE(UserPathToDos(KVFIX_BINARY_DIR, directory));
    SearchPath = directory;
    Window* handles[7] = {};
    LoadWindowFile("KV_UTIL.IWF", 1, 7, handles);
    SearchPath = "";
    EXPECT_EQ(ScreenRows, 25);
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(handles[i], nullptr) << "window " << i + 1;
        EXPECT_EQ(handles[i]->shown, 0);
    }
    // With a frame one cell wide on each side, 78 by 23 fills the 80 by 25 screen.
    EXPECT_GE(handles[6]->width, 78);  // the main window
    EXPECT_GE(handles[6]->height, 23);
    // The help, with its frame and shadow, stays inside the selection window's 60 content
    // columns (9 to 68), clear of that window's frame.
    const Window* help = handles[3];
    EXPECT_NE(ContentRow(help, 10).find("this help"), std::string::npos);
    // The frame lies one column outside the content on either side, and a shadow takes one more on
    // the right. At column 10 with a shadow, a width of 57 just fits: 10 + 57 + 1 = 68.
    EXPECT_GE(help->x - 1, 9);
    EXPECT_LE(help->x + help->width + (help->shadowAttr ? 1 : 0), 68);
}

}  // namespace
