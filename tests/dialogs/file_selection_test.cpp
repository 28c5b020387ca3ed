// The file selection window on the memory device: listing, bar movement, scrolling, typed
// prefix, directory and drive changes, help, and the DOS error box.
#include "dialogs/file_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "dialogs/text_helpers.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "runtime/global_space.h"
#include "runtime/message_table.h"
#include "screen/window_text.h"
#include "selection_fixture.h"

namespace {

constexpr const char* DataMask = "C:\\DATA\\*.BLF";

class FileSelection : public SelectionTest {
  protected:
    void SetUp() override {
        SelectionTest::SetUp();
        for (const char* name : {"data/orders.blf", "data/CUST.BLF", "data/a.blf", "data/cat.blf",
                                 "data/customer.blf", "data/notes.txt", "data/archive/parent.blf"})
            MakeFile(name);
        MakeDir("data/old");
    }

    // Scripted keys: > < ^ v arrows, [ ] PgUp PgDn, H Home, E End, 1 F1, 2 F2, \r Enter,
    // \x1b Esc, \b Backspace; any other character is typed.
    void Keys(const std::string& keys) {
        for (char k : keys) {
            switch (k) {
                case '>':
                    device.Right();
                    break;
                case '<':
                    device.Left();
                    break;
                case '^':
                    device.Up();
                    break;
                case 'v':
                    device.Down();
                    break;
                case '[':
                    device.PgUp();
                    break;
                case ']':
                    device.PgDn();
                    break;
                case 'H':
                    device.Home();
                    break;
                case 'E':
                    device.End();
                    break;
                case '1':
                    device.F(1);
                    break;
                case '2':
                    device.F(2);
                    break;
                case '\r':
                    device.Enter();
                    break;
                case '\x1b':
                    device.Esc();
                    break;
                case '\b':
                    device.Backspace();
                    break;
                default:
                    device.Text(std::string(1, k));
                    break;
            }
        }
    }
    // Runs `check` once the keys scripted before it were acted on and the program waits again:
    // a key pump takes every event up to the next wait, and the wait (counted from the pump on
    // the virtual clock, which each poll advances) outlasts the handling of those keys.
    void Check(std::function<void()> check) {
        device.Wait(500);
        device.Call(std::move(check));
    }
    std::string Run(const char* mask) {
        std::string result = SelectDataFile(mask, 0xB1, 0x0E).Str();
        EXPECT_TRUE(device.ScriptDone());
        EXPECT_EQ(TopWindow, nullptr);
        return result;
    }

    // The window's content starts at column 9, row 5 on an 80 x 25 screen; grid cell (r, c)
    // lies at content column 15(c - 1) + 2.
    static int CellColumn(int c) { return 10 + 15 * (c - 1); }
    std::string Cell(int r, int c) { return device.RowText(4 + r, CellColumn(c), 14); }
    bool BarOn(int r, int c) { return device.AttrAt(CellColumn(c), 4 + r) == 0x70; }
    std::string DirectoryRow() { return device.RowText(18, 9, 60); }
    std::string PrefixLine(int count) { return device.RowText(20, 10, count); }
    static std::string Padded(const char* text) { return PadText(text, 14, 1).Str(); }
    static std::string Centred(const char* text) { return CentreText(text, 60).Str(); }
};

}  // namespace

TEST_F(FileSelection, ShowsTheListingAndEscLeavesNothingChosen) {
    DataDirectory = "C:\\WORK";
    Check([&] {
        EXPECT_NE(device.RowText(4).find("*.BLF"), std::string::npos);  // title
        EXPECT_EQ(Cell(1, 1), Padded("A.BLF"));
        EXPECT_EQ(Cell(1, 4), Padded("CUSTOMER.BLF"));
        EXPECT_EQ(Cell(2, 1), Padded("ORDERS.BLF"));
        for (int c = 2; c <= 4; ++c) EXPECT_EQ(Cell(2, c), Padded("")) << c;
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(Cell(3, c), Padded("")) << c;
        EXPECT_EQ(Cell(4, 1), Padded("ARCHIVE\\"));
        EXPECT_EQ(Cell(4, 2), Padded("OLD\\"));
        EXPECT_EQ(Cell(4, 3), Padded(ParentLabel));
        EXPECT_EQ(DirectoryRow(), Centred("C:\\DATA\\"));
        EXPECT_EQ(device.AttrAt(9, 18), 0x70);
        EXPECT_EQ(device.RowText(19, 9, 60), Centred("Enter choose  Esc leave  F1 help"));
        EXPECT_TRUE(BarOn(1, 1));
        EXPECT_EQ(device.AttrAt(CellColumn(2), 5), 0x1F);
    });
    Keys("\x1b");
    EXPECT_EQ(Run(DataMask), "");
    EXPECT_EQ(DataDirectory.Str(), "C:\\WORK");
}

TEST_F(FileSelection, BarSkipsBlankCellsInEveryDirection) {
    // Entries: 1 A, 2 CAT, 3 CUST, 4 CUSTOMER, 5 ORDERS, 6-12 blank, 13 ARCHIVE\, 14 OLD\,
    // 15 the parent. F2 returns the highlighted entry as it stands; on the parent entry it
    // chooses nothing, so Esc then leaves with nothing chosen.
    struct Case {
        const char* keys;
        const char* chosen;
    } cases[] = {
        {">>>>", "ORDERS.BLF"}, {">>>>>", "ARCHIVE\\"},
        {">>>>>>>>>>>", ""},    {"v", "ORDERS.BLF"},
        {"vv", "ARCHIVE\\"},    {">v", "OLD\\"},
        {">>>v", ""},           {">>>>>^", "ORDERS.BLF"},
        {">>>>>>^", "CAT.BLF"}, {">>>>><", "ORDERS.BLF"},
        {"<^", "A.BLF"},        {"E<", "OLD\\"},
        {"E^", "CUST.BLF"},     {"]", ""},
        {"E[", "A.BLF"},
    };
    for (const Case& c : cases) {
        bool parent = *c.chosen == 0;
        DataDirectory = "C:\\WORK";
        Keys(std::string(c.keys) + (parent ? "2\x1b" : "2"));
        EXPECT_EQ(Run(DataMask), parent ? "" : std::string("C:\\DATA\\") + c.chosen) << c.keys;
        EXPECT_EQ(DataDirectory.Str(), parent ? "C:\\WORK" : "C:\\DATA") << c.keys;
    }
}

TEST_F(FileSelection, ShippedParentLabelNamesNoFile) {
    // A file named like the label's name part sits beside the parent entry: F2 on the entry
    // chooses nothing, the file stays choosable by its own entry.
    MakeFile("data/archive/(parent).blf");
    UtilMessages.texts[34 - 1] = "..\\ <parent>";
    Check([&] {
        EXPECT_EQ(Cell(1, 1), Padded("(PARENT).BLF"));
        EXPECT_EQ(Cell(3, 1), Padded("..\\ <parent>"));
    });
    Keys("E2H2");
    EXPECT_EQ(Run("C:\\DATA\\ARCHIVE\\*.BLF"), "C:\\DATA\\ARCHIVE\\(PARENT).BLF");
}

TEST_F(FileSelection, ScrollsAndPagesThroughALongList) {
    // 120 files F000..F119, a gap of 4 and the parent: 30 full rows and a 32nd.
    for (int i = 0; i < 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%03d.blf", i);
        MakeFile(name);
    }
    Keys("vvvvvvvvvvvv");
    Check([&] {
        EXPECT_TRUE(BarOn(13, 1));
        EXPECT_EQ(Cell(1, 1), Padded("F000.BLF"));
    });
    Keys("v");  // on row 13: the page scrolls by one row
    Check([&] {
        EXPECT_TRUE(BarOn(13, 1));
        EXPECT_EQ(Cell(1, 1), Padded("F004.BLF"));
        EXPECT_EQ(Cell(13, 1), Padded("F052.BLF"));
    });
    Keys("H");  // back to the first page, repainted
    Check([&] {
        EXPECT_TRUE(BarOn(1, 1));
        EXPECT_EQ(Cell(1, 1), Padded("F000.BLF"));
    });
    Keys("vvvv]");  // PgDn from row 5: 8 rows, to row 13 without scrolling
    Check([&] {
        EXPECT_TRUE(BarOn(13, 1));
        EXPECT_EQ(Cell(1, 1), Padded("F000.BLF"));
        EXPECT_EQ(Cell(13, 1), Padded("F048.BLF"));
    });
    Keys("]");  // PgDn on row 13: 13 rows
    Check([&] {
        EXPECT_TRUE(BarOn(13, 1));
        EXPECT_EQ(Cell(1, 1), Padded("F052.BLF"));
    });
    Keys("2");
    EXPECT_EQ(Run("C:\\MANY\\*.BLF"), "C:\\MANY\\F100.BLF");

    Keys("E");  // the last entry, on the last row of a scrolled page
    Check([&] {
        EXPECT_TRUE(BarOn(13, 1));
        EXPECT_EQ(Cell(13, 1), Padded(ParentLabel));
        EXPECT_EQ(Cell(12, 1), Padded(""));
        EXPECT_EQ(Cell(11, 4), Padded("F119.BLF"));
    });
    Keys("\x1b");
    EXPECT_EQ(Run("C:\\MANY\\*.BLF"), "");
}

TEST_F(FileSelection, TypedPrefixFindsNames) {
    Keys("c");
    Check([&] {
        EXPECT_TRUE(BarOn(1, 2));  // CAT.BLF
        EXPECT_EQ(PrefixLine(2), "C\xC4");
    });
    Keys("u");
    Check([&] {
        EXPECT_TRUE(BarOn(1, 3));  // CUST.BLF
        EXPECT_EQ(PrefixLine(3), "CU\xC4");
    });
    Keys("\b");  // back to the prefix C, through the run of names that begin with it
    Check([&] {
        EXPECT_TRUE(BarOn(1, 2));
        EXPECT_EQ(PrefixLine(2), "C\xC4");
    });
    Keys(">");  // an arrow clears the typed text
    Check([&] {
        EXPECT_TRUE(BarOn(1, 3));
        EXPECT_EQ(PrefixLine(2), "\xC4\xC4");
    });
    Keys("o2");
    EXPECT_EQ(Run(DataMask), "C:\\DATA\\ORDERS.BLF");
}

TEST_F(FileSelection, EnterReadsTheParentAndSubdirectories) {
    // In ARCHIVE: PARENT.BLF, a gap, the parent entry. A file named like the parent's label is a
    // file all the same.
    Keys("E\r");
    Check([&] {
        EXPECT_EQ(DirectoryRow(), Centred("C:\\DATA\\"));
        EXPECT_EQ(Cell(1, 1), Padded("A.BLF"));
        EXPECT_TRUE(BarOn(1, 1));
    });
    Keys(">>>>>\r");
    Check([&] { EXPECT_EQ(DirectoryRow(), Centred("C:\\DATA\\ARCHIVE\\")); });
    Keys("\r");
    EXPECT_EQ(Run("C:\\DATA\\ARCHIVE\\*.BLF"), "C:\\DATA\\ARCHIVE\\PARENT.BLF");
    EXPECT_EQ(DataDirectory.Str(), "C:\\DATA\\ARCHIVE");
}

TEST_F(FileSelection, ADirectoryOf78CharactersIsListedAndLeftByItsParentEntry) {
    // C:\ and eight names of eight characters, then ABC: 78 characters, 79 with its "\".
    std::string parent;
    for (char c = '1'; c <= '8'; ++c) parent += std::string("dir") + c + "abcd/";
    parent.pop_back();
    MakeFile(parent + "/abc/deep.blf");
    MakeFile(parent + "/up.blf");
    std::string dosParent = "C:\\" + parent;
    std::replace(dosParent.begin(), dosParent.end(), '/', '\\');
    dosParent = UpCaseText(dosParent).Str();
    ASSERT_EQ(dosParent.size() + 4, 78u);

    Keys(">\r");  // UP.BLF, ABC\ (after a gap of 7): Enter reads ABC
    Check([&] {
        EXPECT_EQ(Cell(1, 1), Padded("DEEP.BLF"));
        EXPECT_EQ(Cell(3, 1), Padded(ParentLabel));
    });
    Keys("E\r");  // the parent entry
    Check([&] {
        EXPECT_EQ(Cell(1, 1), Padded("UP.BLF"));
        EXPECT_EQ(Cell(3, 1), Padded("ABC\\"));
    });
    Check(
        [&] { EXPECT_EQ(DirectoryRow(), Centred(("..." + dosParent.substr(18) + "\\").c_str())); });
    Keys("\x1b");
    EXPECT_EQ(Run((dosParent + "\\*.BLF").c_str()), "");
}

TEST_F(FileSelection, FileInADriveRoot) {
    MakeFile("root.blf");
    // The mask as it is built from a data directory of C:\ (its "\" doubled).
    Check([&] {
        EXPECT_EQ(DirectoryRow(), Centred("C:\\"));
        EXPECT_EQ(Cell(1, 1), Padded("ROOT.BLF"));
        // A gap of 7 (a wholly blank row 2), the directory, and no parent entry.
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(Cell(2, c), Padded("")) << c;
        EXPECT_EQ(Cell(3, 1), Padded("DATA\\"));
        EXPECT_EQ(Cell(3, 2), Padded(""));
    });
    Keys("\r");
    EXPECT_EQ(Run("C:\\\\*.BLF"), "C:\\ROOT.BLF");
    EXPECT_EQ(DataDirectory.Str(), "C:");
}

TEST_F(FileSelection, MissingMaskDirectoryStartsInTheCurrentDirectory) {
    Check([&] { EXPECT_EQ(DirectoryRow(), Centred("C:\\")); });
    Keys("\x1b");
    EXPECT_EQ(Run("C:\\NOSUCH\\*.BLF"), "");
}

TEST_F(FileSelection, EmptyListIgnoresMovesEnterAndF2) {
    std::filesystem::remove_all(root.path() / "data");
    Check([&] {
        EXPECT_EQ(Cell(1, 1), Padded(""));
        EXPECT_EQ(device.AttrAt(CellColumn(1), 5), 0x1F);  // no bar
    });
    Keys("v>^<][HE\r2x\b\x1b");
    DataDirectory = "C:\\WORK";
    EXPECT_EQ(Run("C:\\*.BLF"), "");
    EXPECT_EQ(DataDirectory.Str(), "C:\\WORK");
}

TEST_F(FileSelection, DriveChanges) {
    TempDir other;
    std::filesystem::create_directories(other.path() / "sub");
    std::ofstream(other.path() / "x.blf") << "x";
    Start("C=" + root.path().string() + ";D=" + other.path().string());
    ASSERT_EQ(DosChangeDir("D:\\SUB"), 0);

    device.Ctrl('z');  // no such drive: the error box, then the listing stays
    Check([&] {
        EXPECT_NE(device.ScreenText().find("DOS error 15 - INVALID DRIVE"), std::string::npos);
    });
    Keys("x");  // read by the box
    Check([&] {
        EXPECT_EQ(DirectoryRow(), Centred("C:\\DATA\\"));
        EXPECT_TRUE(BarOn(1, 1));
        EXPECT_EQ(PrefixLine(1), "\xC4");
    });
    device.Ctrl('d');  // the window takes D's current directory
    Check([&] { EXPECT_EQ(DirectoryRow(), Centred("D:\\SUB\\")); });
    // A click right after a Ctrl key is Enter (on the parent entry), not Ctrl+M; then X.BLF.
    device.Mouse(1);
    device.Wait(10);
    device.Mouse(0);
    Keys("\r");
    EXPECT_EQ(Run(DataMask), "D:\\X.BLF");
    EXPECT_EQ(DataDirectory.Str(), "D:");
    ASSERT_FALSE(device.Tones().empty());
    EXPECT_EQ(device.Tones()[0].hertz, 897);

    // DOS's own drive and directories are as they were.
    EXPECT_EQ(DosCurrentDrive(), 'C');
    PathText current;
    DosGetCurrentDir('D', current);
    EXPECT_EQ(current.Str(), "D:\\SUB");
}

TEST_F(FileSelection, HelpWindowStaysUntilAKeyOtherThanF1) {
    ASSERT_TRUE(OpenWindow(0, 20, 8, 30, 3, 0x30, 0x30, 0, NoFrame, 0, ""));
    Window* help = TopWindow;
    WriteWindowText("HELP TEXT", 0, 2, 2, help);
    UtilWindows[3] = help;
    auto helpShown = [&] { return device.RowText(9, 21, 9) == "HELP TEXT"; };

    Keys("1");
    Check([&] { EXPECT_TRUE(helpShown()); });
    Keys("1");
    Check([&] { EXPECT_TRUE(helpShown()); });
    Keys("x");  // ends the help and is not typed into the window
    Check([&] {
        EXPECT_FALSE(helpShown());
        EXPECT_EQ(PrefixLine(1), "\xC4");
    });
    Keys("\x1b");
    EXPECT_EQ(SelectDataFile(DataMask, 0xB1, 0x0E).Str(), "");
    EXPECT_TRUE(device.ScriptDone());
    EXPECT_EQ(TopWindow, help);  // still loaded, hidden
    EXPECT_EQ(help->shown, 0);
    CloseWindow(help);
    UtilWindows[3] = nullptr;

    // Without a help window: the small box with message 7, for one key.
    Keys("1");
    Check([&] {
        EXPECT_EQ(device.RowText(12, 35, 12), "No help here");
        EXPECT_EQ(device.AttrAt(35, 12), 0x2F);
    });
    Keys("x");
    Check([&] { EXPECT_EQ(device.RowText(12, 35, 12).find("No help"), std::string::npos); });
    Keys("\x1b");
    EXPECT_EQ(Run(DataMask), "");
}

TEST_F(FileSelection, TooLittleMemoryShowsNothing) {
    SetLargestFreeBlockForTests(2836);
    EXPECT_EQ(Run(DataMask), "");
}

TEST_F(FileSelection, DosErrorBoxNamesTheCode) {
    struct Case {
        int16_t code;
        const char* text;
    } cases[] = {
        {1, "DOS error  1 - INVALID FUNCTION"},
        {3, "DOS error  3 - PATH NOT FOUND"},
        {152, "DOS error 152 - DRIVE NOT READY"},
        {99, "DOS error 99 - UNKNOWN ERROR"},
    };
    for (const Case& c : cases) {
        Check([&] {
            EXPECT_NE(device.ScreenText().find(c.text), std::string::npos) << c.code;
            EXPECT_EQ(device.ScreenText().find("C:\\SECRET"), std::string::npos);
        });
        Keys("x");
        ShowDosError(c.code, "C:\\SECRET");
        EXPECT_TRUE(device.ScriptDone()) << c.code;
    }
    ShowDosError(0, "C:\\SECRET");  // no box and no key wait: the script is used up
}

// The messages and the help window as the build ships them.
TEST_F(FileSelection, WithTheShippedSideFiles) {
    Start("C=" + root.path().string() + ";D=" + KVFIX_BINARY_DIR);
    PathText binary;
    ASSERT_TRUE(HostPathToDos(KVFIX_BINARY_DIR, binary));
    SearchPath = binary;
    UtilMessages = MessageTable{};
    LoadMessageSection("KVLANG.LAN", "KV_UTIL", UtilMessages);
    LoadWindowFile("KV_UTIL.IWF", 1, 4, UtilWindows);
    SearchPath = "";
    ASSERT_NE(UtilWindows[3], nullptr);

    Keys("1");
    Check([&] {
        EXPECT_EQ(UtilWindows[3]->shown, 1);
        EXPECT_EQ(TopWindow, UtilWindows[3]);
    });
    Keys("x");
    Check([&] {
        EXPECT_EQ(UtilWindows[3]->shown, 0);
        EXPECT_EQ(device.RowText(19, 9, 60), CentreText(UtilMessages[35], 60).Str());
        EXPECT_EQ(Cell(3, 1), Padded("..\\ <parent>"));  // ARCHIVE: one file, a gap of 7
    });
    Keys("E\r");  // the shipped parent label holds a "\" of its own
    Check([&] { EXPECT_EQ(DirectoryRow(), Centred("C:\\DATA\\")); });
    Keys("\x1b");
    EXPECT_EQ(SelectDataFile("C:\\DATA\\ARCHIVE\\*.BLF", 0xB1, 0x0E).Str(), "");
    EXPECT_TRUE(device.ScriptDone());
    for (Window*& window : UtilWindows) CloseWindow(window);
}
