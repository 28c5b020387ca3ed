// The rebuild from end to end: a damaged-looking data file goes in, a compact file with
// relinked memo chains and freshly built indexes comes out.
#include <fstream>

#include "platform/byte_order.h"
#include "program_fixture.h"
#include "screen/window_manager.h"

namespace {

// The screen text of MainWindow's content row `row`, columns `column` to `column + count - 1`.
std::string MainRow(const MemoryDevice& device, int row, int column, int count) {
    return device.RowText(MainWindow->y + row - 1, MainWindow->x + column - 1, count);
}

std::vector<std::string> KeysOf(const std::string& hostPath, int keyLength) {
    std::vector<std::string> keys;
    for (const IndexEntryImage& e : ReadIndexEntries(hostPath, keyLength)) keys.push_back(e.key);
    return keys;
}

}  // namespace

TEST_F(ProgramTest, RebuildsLiveRecordsWithTheirMemoChainsAndFreshIndexes) {
    DataFileBuilder file = ThisBuildFile();
    file.AddLive(
        RecordBody({{1, "anna"}, {2, "smith"}, {15, "c001"}, {16, "first record"}, {17, "k0001"}},
                   5));            // 1: live, memo chain 5 -> 3
    file.AddDeleted();             // 2
    file.AddMemo("tail of A", 0);  // 3
    file.AddLive(RecordBody({{1, "\x82mile"},
                             {2, "m\x81ller"},
                             {15,
                              "c\x82"
                              "002"},
                             {16, "second \x84 record"},
                             {17, "k0002"}}));  // 4: accented letters
    file.AddMemo("head of A", 3);               // 5
    file.AddMemo("nobody's memo", 0);           // 6: an orphan
    file.AddLive(RecordBody({{1, "carl"}, {2, "jones"}, {15, "c003"}, {16, "third"}, {17, "k3"}},
                            8));        // 7: one memo record
    file.AddMemo("only memo of C", 0);  // 8
    file.AddDeleted();                  // 9
    file.WriteTo(HostFile("ORDERS.BLF"));

    std::string fileRow, workRow;
    device.Enter();  // the only data file in the selection window
    device.Wait(20000);
    device.Call([&] {
        fileRow = MainRow(device, 2, 1, 78);
        workRow = MainRow(device, 23, 1, 78);
    });
    device.Key(' ');
    Run();

    EXPECT_EQ(exitCode, 0);
    // Name, the count of records and deleted slots (memo slots not counted), the summary.
    EXPECT_EQ(fileRow.substr(0, 10), "ORDERS.BLF");
    EXPECT_EQ(fileRow.substr(13, 6), "     5");
    EXPECT_NE(fileRow.find("3"), std::string::npos);
    EXPECT_EQ(workRow.find_first_not_of(' '), std::string::npos) << "row 23 is blanked at the end";
    EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.TMP")));

    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    ASSERT_EQ(result.SlotCount(), 7);  // status + A's two memos + A + B + C's memo + C
    EXPECT_EQ(result.firstFree, -1);
    EXPECT_EQ(result.freeCount, 0);
    // A's chain is consecutive and in chain order, before A itself.
    EXPECT_EQ(result.Kind(1), SlotKind::Memo);
    EXPECT_EQ(result.Body(1).substr(0, 9), "head of A");
    EXPECT_EQ(result.MemoLink(1), 2);
    EXPECT_EQ(result.Body(2).substr(0, 9), "tail of A");
    EXPECT_EQ(result.MemoLink(2), 0);
    EXPECT_EQ(result.Kind(3), SlotKind::Live);
    EXPECT_EQ(FieldOf(result.slots[3], 1), "anna");
    EXPECT_EQ(MemoFieldOf(result.slots[3]), 1);
    EXPECT_EQ(FieldOf(result.slots[4], 2), "m\x81ller");  // record contents are not changed
    EXPECT_EQ(MemoFieldOf(result.slots[4]), 0);
    EXPECT_EQ(result.Body(5).substr(0, 14), "only memo of C");
    EXPECT_EQ(MemoFieldOf(result.slots[6]), 5);

    // Every index is sound and holds every record once, keys upper-cased (code page 437 too).
    const int lengths[] = {20, 12, 5, 11};
    for (int j = 1; j <= 4; ++j) {
        std::string path = HostPath("ORDERS.K" + std::to_string(j));
        EXPECT_EQ(ProblemText(CheckIndexFile(path, lengths[j - 1], true)), "") << "index " << j;
        EXPECT_EQ(ReadIndexEntries(path, lengths[j - 1]).size(), 3u) << "index " << j;
    }
    ExpectCheckFindsNothing();
    EXPECT_EQ(KeysOf(HostPath("ORDERS.K1"), 20),
              (std::vector<std::string>{"FIRST RECORD", "SECOND \x8E RECORD", "THIRD"}));
    EXPECT_EQ(KeysOf(HostPath("ORDERS.K2"), 12), (std::vector<std::string>{"C001", "C003",
                                                                           "C\x90"
                                                                           "002"}));
    EXPECT_EQ(KeysOf(HostPath("ORDERS.K4"), 11), (std::vector<std::string>{"JONESCAR",
                                                                           "M\x9AL"
                                                                           "LER\x90"
                                                                           "MI",
                                                                           "SMITHANN"}));
    std::vector<IndexEntryImage> byCode = ReadIndexEntries(HostPath("ORDERS.K3"), 5);
    ASSERT_EQ(byCode.size(), 3u);
    EXPECT_EQ(byCode[0].key, "K0001");
    EXPECT_EQ(byCode[0].recordNumber, 3);
    EXPECT_EQ(byCode[1].recordNumber, 4);
    EXPECT_EQ(byCode[2].key, "K3");
    EXPECT_EQ(byCode[2].recordNumber, 6);
}

TEST_F(ProgramTest, AnEmptyDataFileIsReplacedByAnEmptyOne) {
    ThisBuildFile().WriteTo(HostFile("EMPTY.BLF"));
    std::string fileRow;
    device.Enter();
    device.Wait(20000);
    device.Call([&] { fileRow = MainRow(device, 2, 1, 78); });
    device.Key(' ');
    Run();

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(fileRow.substr(0, 9), "EMPTY.BLF");
    EXPECT_EQ(fileRow.substr(13, 6), "     0");
    DataFileContents result = ReadDataFileContents(HostFile("EMPTY.BLF"), 255);
    EXPECT_EQ(result.SlotCount(), 1);
    for (int j = 1; j <= 4; ++j)
        EXPECT_TRUE(std::filesystem::exists(HostFile("EMPTY.K" + std::to_string(j))));
    ExpectCheckFindsNothing("EMPTY.BLF");
}

// Orphaned memo records keep, in the lost-and-found file, a link that leads to another orphan
// (to its new slot there) and lose any other: in a new file, where they take the slots after
// the end in order, and in an earlier run's file, where the first takes a deleted slot.
class OrphanLinksTest : public ProgramTest {
  protected:
    DataFileContents RebuildWithOrphans() {
        DataFileBuilder file = ThisBuildFile();
        file.AddLive(RecordBody({{16, "kept"}}, 2));  // 1: chain 2
        file.AddMemo("reached", 0);                   // 2
        file.AddMemo("o1", 5);                        // 3: to orphan o3
        file.AddMemo("o2", 2);                        // 4: to a memo record that is no orphan
        file.AddMemo("o3", 3);                        // 5: back to orphan o1
        file.AddMemo("o4", 0);                        // 6
        file.WriteTo(HostFile("ORDERS.BLF"));
        device.Enter();
        device.Wait(20000);
        device.Key(' ');
        Run();
        EXPECT_EQ(exitCode, 0);
        return ReadDataFileContents(HostFile("ORDERS.LOS"), 255);
    }
    // The orphans' texts and links, slot by slot from `from`.
    static std::vector<std::pair<std::string, int32_t>> Orphans(const DataFileContents& lost,
                                                                int32_t from) {
        std::vector<std::pair<std::string, int32_t>> orphans;
        for (int32_t n = from; n < lost.SlotCount(); ++n)
            orphans.emplace_back(lost.Body(n).substr(0, 2), lost.MemoLink(n));
        return orphans;
    }
};

TEST_F(OrphanLinksTest, InANewLostAndFoundFile) {
    const DataFileContents lost = RebuildWithOrphans();
    ASSERT_EQ(lost.SlotCount(), 5);
    EXPECT_EQ(Orphans(lost, 1), (std::vector<std::pair<std::string, int32_t>>{
                                    {"o1", 3}, {"o2", 0}, {"o3", 1}, {"o4", 0}}));
}

TEST_F(OrphanLinksTest, InAnEarlierRunsFileWithADeletedSlot) {
    DataFileBuilder earlier = ThisBuildFile();
    earlier.AddMemo("e1", 0);  // 1: kept by an earlier run
    earlier.AddDeleted();      // 2: taken by the first orphan
    earlier.WriteTo(HostFile("ORDERS.LOS"));
    const DataFileContents lost = RebuildWithOrphans();
    ASSERT_EQ(lost.SlotCount(), 6);
    EXPECT_EQ(lost.firstFree, -1);
    EXPECT_EQ(Orphans(lost, 1), (std::vector<std::pair<std::string, int32_t>>{
                                    {"e1", 0}, {"o1", 4}, {"o2", 0}, {"o3", 2}, {"o4", 0}}));
}
