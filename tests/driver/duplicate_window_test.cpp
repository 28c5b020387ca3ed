// The duplicate-key window, on a file set whose index 2 (or 3) refuses equal keys.
#include <fstream>

#include "program_fixture.h"
#include "screen/window_manager.h"

namespace {

GeneratedTables Refusing(int index) {
    GeneratedTables tables = ThisBuildTables();
    tables.fileSet[0].IndexFlag[static_cast<size_t>(index - 1)] = 0;
    return tables;
}

// Records named by field 16 (index 1), sharing field 15 (index 2) or field 17 (index 3).
std::string Record(const std::string& name, const std::string& code, const std::string& group,
                   int32_t memo = 0) {
    return RecordBody({{1, name}, {2, name + "-2"}, {15, code}, {16, name}, {17, group}}, memo);
}

struct Entry {
    std::string key;
    int32_t record;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const std::string& path, int keyLength) {
    std::vector<Entry> out;
    for (const IndexEntryImage& e : ReadIndexEntries(path, keyLength))
        out.push_back({e.key, e.recordNumber});
    return out;
}

// The variant tables reach the program as they are, or as a layout file beside the data files.
enum class Route { Tables, LayoutFile };

class DuplicateWindowTest : public ProgramTest, public ::testing::WithParamInterface<Route> {
  protected:
    std::string screenAtWindow, newRow, existingRow;

    // OLD (slot 1) and NEW (slot 3) share the index-2 key DUP; a deleted slot between them;
    // LAST (slot 4) has keys of its own.
    void WriteFile(int32_t memoOfOld = 0) {
        DataFileBuilder file = ThisBuildFile();
        file.AddLive(Record("old", "dup", "g1", memoOfOld));
        if (memoOfOld == 0)
            file.AddDeleted();
        else
            file.AddMemo("memo of old", 0);
        file.AddLive(Record("new", "dup", "g2"));
        file.AddLive(Record("last", "last", "g3"));
        file.WriteTo(HostFile("ORDERS.BLF"));
    }
    void RunRefusing(const GeneratedTables& tables) {
        if (GetParam() == Route::Tables) return Run({}, tables);
        std::ofstream(HostFile("KVFIX.LAY")) << LayoutText(tables);
        searchLayout = true;
        Run();
        ranWith = tables;  // what the run took from the layout file
    }
    // Keys for the window, then the end of the run.
    void Script(std::initializer_list<std::function<void(MemoryDevice&)>> keys) {
        OpenWindow();
        device.Call([this] { Capture(); });
        for (const auto& key : keys) key(device);
        device.Wait(20000);
        device.Key(' ');
    }
    // Enter on the file, then nothing until the program waits in the duplicate window: a key
    // typed while the pass runs would open the pause popup instead.
    void OpenWindow() {
        device.Enter();
        device.Wait(100);
    }
    void Capture() {
        screenAtWindow = device.ScreenText();
        // The duplicate window: 78 x 4 at column 2, row 20; its record rows are 21 and 22.
        newRow = device.RowText(21, 2, 78);
        existingRow = device.RowText(22, 2, 78);
    }
    void ExpectSoundIndexes(int refusing) {
        const int lengths[] = {20, 12, 5, 11};
        for (int j = 1; j <= 4; ++j) {
            std::string path = HostPath("ORDERS.K" + std::to_string(j));
            EXPECT_EQ(ProblemText(CheckIndexFile(path, lengths[j - 1], j != refusing)), "")
                << "index " << j;
        }
        ExpectCheckFindsNothing();
    }
};

auto Press(void (MemoryDevice::*key)()) {
    return [key](MemoryDevice& d) { (d.*key)(); };
}
auto F10 = [](MemoryDevice& d) { d.F(10); };

}  // namespace

INSTANTIATE_TEST_SUITE_P(Routes, DuplicateWindowTest,
                         ::testing::Values(Route::Tables, Route::LayoutFile),
                         [](const ::testing::TestParamInfo<Route>& route) {
                             return route.param == Route::Tables ? "Tables" : "LayoutFile";
                         });

TEST_P(DuplicateWindowTest, ShowsBothRecordsAndKeepsTheNewOneOnEnter) {
    WriteFile();
    Script({Press(&MemoryDevice::Enter)});
    RunRefusing(Refusing(2));

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(newRow.substr(0, 3), "-->");
    EXPECT_EQ(newRow.substr(3, 9), " \xB3 new \xB3 ");
    EXPECT_EQ(existingRow.substr(0, 12), "    \xB3 old \xB3 ");
    EXPECT_NE(screenAtWindow.find("\"DUP\""), std::string::npos);

    // TMP slots: OLD 1, NEW 2; OLD is removed and LAST takes its freed slot 1.
    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    ASSERT_EQ(result.SlotCount(), 3);
    EXPECT_EQ(FieldOf(result.slots[1], 16), "last");
    EXPECT_EQ(FieldOf(result.slots[2], 16), "new");
    ExpectSoundIndexes(2);
    EXPECT_EQ(Entries(HostPath("ORDERS.K1"), 20), (std::vector<Entry>{{"LAST", 1}, {"NEW", 2}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K2"), 12), (std::vector<Entry>{{"DUP", 2}, {"LAST", 1}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K3"), 5), (std::vector<Entry>{{"G2", 2}, {"G3", 1}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K4"), 11),
              (std::vector<Entry>{{"LAST-2LAS", 1}, {"NEW-2NEW", 2}}));
}

TEST_P(DuplicateWindowTest, UpTwiceReturnsTheArrowToTheNewRecord) {
    WriteFile();
    std::string afterOneUp;
    OpenWindow();
    device.Up();
    device.Call([&] { afterOneUp = device.RowText(22, 2, 3); });
    device.Up();
    device.Enter();
    device.Wait(20000);
    device.Key(' ');
    RunRefusing(Refusing(2));

    EXPECT_EQ(afterOneUp, "-->");
    EXPECT_EQ(Entries(HostPath("ORDERS.K2"), 12), (std::vector<Entry>{{"DUP", 2}, {"LAST", 1}}));
}

TEST_P(DuplicateWindowTest, DownThenEnterKeepsTheExistingRecord) {
    WriteFile();
    Script({Press(&MemoryDevice::Down), Press(&MemoryDevice::Enter)});
    RunRefusing(Refusing(2));

    // NEW (slot 2) is removed and LAST takes its slot.
    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    ASSERT_EQ(result.SlotCount(), 3);
    EXPECT_EQ(FieldOf(result.slots[1], 16), "old");
    EXPECT_EQ(FieldOf(result.slots[2], 16), "last");
    ExpectSoundIndexes(2);
    // NEW got an entry in index 1 before index 2 refused it; that entry is gone again.
    EXPECT_EQ(Entries(HostPath("ORDERS.K1"), 20), (std::vector<Entry>{{"LAST", 2}, {"OLD", 1}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K3"), 5), (std::vector<Entry>{{"G1", 1}, {"G3", 2}}));
}

TEST_P(DuplicateWindowTest, EscRemovesBothAndCountsTwice) {
    WriteFile();
    std::string fileRow;
    OpenWindow();
    device.Esc();
    device.Wait(20000);
    device.Call([&] { fileRow = device.RowText(MainWindow->y + 1, MainWindow->x + 23, 55); });
    device.Key(' ');
    RunRefusing(Refusing(2));

    // Both removed; LAST takes the slot freed last (2), slot 1 stays deleted.
    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    ASSERT_EQ(result.SlotCount(), 3);
    EXPECT_EQ(result.Kind(1), SlotKind::Deleted);
    EXPECT_EQ(FieldOf(result.slots[2], 16), "last");
    ExpectSoundIndexes(2);
    for (int j = 1; j <= 4; ++j) {
        std::vector<IndexEntryImage> entries = ReadIndexEntries(
            HostPath("ORDERS.K" + std::to_string(j)), std::vector{20, 12, 5, 11}[j - 1]);
        ASSERT_EQ(entries.size(), 1u) << "index " << j;
        EXPECT_EQ(entries[0].recordNumber, 2) << "index " << j;
    }
    // One record copied, one deleted slot, two removed.
    EXPECT_EQ(CopiedCount, 1);
    EXPECT_EQ(DuplicateCount, 2);
    EXPECT_NE(fileRow.find(RebuildMessages[17].Str() + " 1,"), std::string::npos) << fileRow;
    EXPECT_NE(fileRow.find(RebuildMessages[18].Str() + " 1,"), std::string::npos) << fileRow;
    EXPECT_NE(fileRow.find(RebuildMessages[19].Str() + " 2 "), std::string::npos) << fileRow;
    // Both are named in the report and kept in the lost-and-found file, in the order removed.
    std::ifstream report(HostFile("ORDERS.RPT"));
    std::string line, items;
    while (std::getline(report, line))
        if (line.starts_with("removed duplicate: ")) items += line + "\n";
    EXPECT_EQ(items,
              "removed duplicate: slot 1, index 2, key \"DUP\", both records removed; lost and "
              "found slot 1\n"
              "removed duplicate: slot 3, index 2, key \"DUP\", both records removed; lost and "
              "found slot 2\n");
    DataFileContents lost = ReadDataFileContents(HostFile("ORDERS.LOS"), 255);
    ASSERT_EQ(lost.SlotCount(), 3);
    EXPECT_EQ(FieldOf(lost.slots[1], 16), "old");
    EXPECT_EQ(FieldOf(lost.slots[2], 16), "new");
}

TEST_P(DuplicateWindowTest, F10LeavesBothAndTheNewRecordKeepsItsOwnLaterKeys) {
    WriteFile();
    Script({F10});
    RunRefusing(Refusing(2));

    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    EXPECT_EQ(result.Kind(1), SlotKind::Live);
    EXPECT_EQ(result.Kind(2), SlotKind::Live);
    ExpectSoundIndexes(2);
    EXPECT_EQ(Entries(HostPath("ORDERS.K2"), 12), (std::vector<Entry>{{"DUP", 1}, {"LAST", 3}}));
    // Indexes 3 and 4 carry NEW's own keys, not the record the window showed last.
    EXPECT_EQ(Entries(HostPath("ORDERS.K3"), 5),
              (std::vector<Entry>{{"G1", 1}, {"G2", 2}, {"G3", 3}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K4"), 11),
              (std::vector<Entry>{{"LAST-2LAS", 3}, {"NEW-2NEW", 2}, {"OLD-2OLD", 1}}));
}

TEST_P(DuplicateWindowTest, LeftAndRightStayWithinTheFields) {
    WriteFile();
    std::string atFirst, atLast;
    OpenWindow();
    device.Left();  // ignored on field 1
    device.Call([&] { atFirst = device.RowText(21, 5, 10); });
    for (int i = 0; i < 16; ++i) device.Right();
    device.Right();  // ignored on field 17
    device.Call([&] { atLast = device.RowText(21, 2, 78); });
    device.F(10);
    device.Wait(20000);
    device.Key(' ');
    RunRefusing(Refusing(2));

    EXPECT_EQ(atFirst, " \xB3 new \xB3 n");
    // Only field 17, padded: " │ g2" and blanks.
    EXPECT_EQ(atLast, "-->" + std::string(" \xB3 g2") + std::string(75 - 5, ' '));
}

TEST_P(DuplicateWindowTest, KeepExistingOnIndex3RemovesTheNewEntriesOfIndexes1And2Only) {
    DataFileBuilder file = ThisBuildFile();
    file.AddLive(Record("old", "c1", "same"));
    file.AddLive(Record("new", "c2", "same"));
    file.WriteTo(HostFile("ORDERS.BLF"));
    Script({Press(&MemoryDevice::Down), Press(&MemoryDevice::Enter)});
    RunRefusing(Refusing(3));

    ExpectSoundIndexes(3);
    EXPECT_EQ(Entries(HostPath("ORDERS.K1"), 20), (std::vector<Entry>{{"OLD", 1}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K2"), 12), (std::vector<Entry>{{"C1", 1}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K4"), 11), (std::vector<Entry>{{"OLD-2OLD", 1}}));
}

TEST_P(DuplicateWindowTest, ARemovedRecordTakesItsMemoChainWithIt) {
    WriteFile(2);                           // OLD has a memo record in slot 2
    Script({Press(&MemoryDevice::Enter)});  // keep NEW: OLD and its memo go
    RunRefusing(Refusing(2));

    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    // TMP: memo 1, OLD 2, NEW 3; memo and OLD removed, LAST takes slot 2.
    ASSERT_EQ(result.SlotCount(), 4);
    EXPECT_EQ(result.Kind(1), SlotKind::Deleted);
    EXPECT_EQ(FieldOf(result.slots[2], 16), "last");
    EXPECT_EQ(result.freeCount, 1);
    for (int32_t s = 1; s < result.SlotCount(); ++s) EXPECT_NE(result.Kind(s), SlotKind::Memo);
    ExpectSoundIndexes(2);
}

// A record left without an entry (F10) must not take another record's entry with it when it is
// removed later: an index that refuses equal keys finds the entry by the key alone.
TEST_P(DuplicateWindowTest, RemovingARecordLeavesTheEntryThatAnotherRecordHolds) {
    GeneratedTables tables = Refusing(1);
    tables.fileSet[0].IndexFlag[1] = 0;
    DataFileBuilder file = ThisBuildFile();
    file.AddLive(Record("x", "p", "g1"));  // X holds index 2's P
    file.AddLive(Record("n", "p", "g2"));  // refused on index 2: F10, N keeps no entry there
    file.AddLive(Record("n", "q", "g3"));  // refused on index 1: Enter keeps M, removes N
    file.WriteTo(HostFile("ORDERS.BLF"));
    OpenWindow();
    device.F(10);
    device.Wait(100);
    device.Enter();
    device.Wait(20000);
    device.Key(' ');
    RunRefusing(tables);

    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    EXPECT_EQ(result.Kind(2), SlotKind::Deleted);
    EXPECT_EQ(Entries(HostPath("ORDERS.K1"), 20), (std::vector<Entry>{{"N", 3}, {"X", 1}}));
    EXPECT_EQ(Entries(HostPath("ORDERS.K2"), 12), (std::vector<Entry>{{"P", 1}, {"Q", 3}}));
    for (int j : {1, 2})
        EXPECT_EQ(ProblemText(CheckIndexFile(HostPath("ORDERS.K" + std::to_string(j)),
                                             std::vector{20, 12}[j - 1], false)),
                  "")
            << "index " << j;
    ExpectCheckFindsNothing();
}
