// The run against the terminal it runs in: the terminal gone at each stage of a run, the screen
// saver kept off while the rebuild works, and the colours, rows and tones of the rebuild's
// popups and boxes.

#include "platform/exit_status.h"
#include "program_fixture.h"
#include "support/data_file_reader.h"

namespace {

// OLD and NEW share the key of index 2 (field 15); a deleted slot lies between them.
void WriteOrders(const std::filesystem::path& path) {
    DataFileBuilder file = ThisBuildFile();
    file.AddLive(RecordBody({{1, "old"}, {15, "dup"}, {16, "old"}, {17, "g1"}}));
    file.AddDeleted();
    file.AddLive(RecordBody({{1, "new"}, {15, "dup"}, {16, "new"}, {17, "g2"}}));
    file.AddLive(RecordBody({{1, "last"}, {15, "last"}, {16, "last"}, {17, "g3"}}));
    file.WriteTo(path);
}

GeneratedTables RefusingIndex2() {
    GeneratedTables tables = ThisBuildTables();
    tables.fileSet[0].IndexFlag[1] = 0;
    return tables;
}

}  // namespace

// Wherever the terminal goes, the program ends with ExitHungUp and no further key: in the
// selection window without touching a file, during the rebuild (in the pass, at the pause
// popup, in the duplicate window) as Esc at the pause prompt leaves the files, in the last key
// wait with the rebuild complete.
TEST_F(ProgramTest, TheTerminalGoneEndsTheRunAsEscStopsIt) {
    enum class After { Nothing, Stopped, Rebuilt };
    struct Case {
        const char* where;
        std::function<void(MemoryDevice&)> script;
        bool refusing;
        After files;
    } cases[] = {
        {"selection window", [](MemoryDevice&) {}, false, After::Nothing},
        {"copy pass", [](MemoryDevice& d) { d.Enter(); }, false, After::Stopped},
        {"pause popup",
         [](MemoryDevice& d) {
             d.Enter();
             d.Key('p');
             d.Wait(500);
         },
         false, After::Stopped},
        {"duplicate window",
         [](MemoryDevice& d) {
             d.Enter();
             d.Wait(500);
         },
         true, After::Stopped},
        {"last key wait",
         [](MemoryDevice& d) {
             d.Enter();
             d.Wait(20000);
         },
         false, After::Rebuilt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        for (const auto& entry : std::filesystem::directory_iterator(root.path()))
            std::filesystem::remove_all(entry.path());
        WriteOrders(HostFile("ORDERS.BLF"));
        std::vector<uint8_t> before = ReadFileBytes(HostFile("ORDERS.BLF"));
        exitCode = -1;
        c.script(device);
        device.HangUp();
        Run({}, c.refusing ? RefusingIndex2() : ThisBuildTables());

        EXPECT_EQ(exitCode, ExitHungUp);
        EXPECT_TRUE(device.ScriptDone());
        EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.TMP")));
        EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.T1")));
        // The index files change only with a whole rebuild.
        EXPECT_EQ(std::filesystem::exists(HostFile("ORDERS.K1")), c.files == After::Rebuilt);
        if (c.files == After::Rebuilt)
            EXPECT_EQ(ReadDataFileContents(HostFile("ORDERS.BLF"), 255).SlotCount(), 4);
        else
            EXPECT_EQ(ReadFileBytes(HostFile("ORDERS.BLF")), before);
    }
}

// The screen saver (150 s) never starts while the rebuild waits at its pause popup, and starts
// again in the last key wait.
TEST_F(ProgramTest, TheScreenSaverRestsDuringTheRebuildOnly) {
    WriteOrders(HostFile("ORDERS.BLF"));
    const std::string resting = "The screen is resting.";
    bool savedAtPause = true, savedAtEnd = false;
    device.Enter();
    device.Key('p');
    device.Wait(200000);
    device.Call([&] { savedAtPause = ScreenShows(resting); });
    device.F(10);
    device.Wait(200000);
    device.Call([&] { savedAtEnd = ScreenShows(resting); });
    device.Key(' ');  // wakes the screen
    device.Key(' ');  // the last key
    Run();

    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(savedAtPause);
    EXPECT_TRUE(savedAtEnd);
}

// Each popup and box of the rebuild: the row its text is on, the colour of that text and of
// the cell above it (the frame, or the window's row above), and the tone last sounded.
TEST_F(ProgramTest, PopupsAndBoxesKeepTheirColoursRowsAndTones) {
    struct Case {
        const char* what;
        std::function<void(MemoryDevice&)> keys;  // up to the popup or box
        std::function<std::string()> text;        // a text it shows
        bool refusing;
        int row;
        uint8_t textAttr, aboveAttr;
        int hertz;  // the last tone before it was seen
    } cases[] = {
        {"duplicate notice",
         [](MemoryDevice& d) {
             d.Enter();
             d.Wait(500);
         },
         [] { return RebuildMessages[6].Str(); }, true, 8, 0x4E, 0x4E, 897},
        {"duplicate window",
         [](MemoryDevice& d) {
             d.Enter();
             d.Wait(500);
         },
         [] { return RebuildMessages[13].Str().substr(0, 20); }, true, 23, 0x1F, 0x1F, 897},
        {"pause popup",
         [](MemoryDevice& d) {
             d.Enter();
             d.Key('p');
             d.Wait(500);
         },
         [] { return RebuildMessages[9].Str(); }, false, 5, 0x4E, 0x4E, 200},
        {"stop box after Esc",
         [](MemoryDevice& d) {
             d.Enter();
             d.Key('p');
             d.Esc();
             d.Wait(500);
         },
         [] { return RebuildMessages[5].Str(); }, false, 4, 0x4F, 0x4F, 200},
        {"stop box of a file that cannot be opened",
         [](MemoryDevice& d) {
             d.Esc();
             d.Wait(500);
         },
         [] { return RebuildMessages[22].Str(); }, false, 4, 0x4F, 0x4F, 897},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(root.path()))
            std::filesystem::remove_all(entry.path());
        WriteOrders(HostFile("ORDERS.BLF"));
        // A box that ends the run leaves the script's end unread: each case starts afresh.
        MemoryDevice fresh;
        fresh.SetFailureHandler([](const std::string& why) { throw ScriptFailure{why}; });
        device = fresh;
        int row = -1;
        uint8_t textAttr = 0, aboveAttr = 0;
        int hertz = 0;
        c.keys(device);
        device.Call([&] {
            std::string wanted = c.text();
            for (int r = 1; r <= 25 && row < 0; ++r) {
                size_t at = Row(r).find(wanted);
                if (at == std::string::npos) continue;
                row = r;
                textAttr = device.AttrAt(static_cast<int>(at) + 1, r);
                aboveAttr = device.AttrAt(static_cast<int>(at) + 1, r - 1);
            }
            if (!device.Tones().empty()) hertz = device.Tones().back().hertz;
        });
        device.HangUp();  // the quickest way out, whatever the popup waits for
        Run({}, c.refusing ? RefusingIndex2() : ThisBuildTables());

        EXPECT_EQ(row, c.row);
        EXPECT_EQ(textAttr, c.textAttr);
        EXPECT_EQ(aboveAttr, c.aboveAttr);
        EXPECT_EQ(hertz, c.hertz);
    }
}
