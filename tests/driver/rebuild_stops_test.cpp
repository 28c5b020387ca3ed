// The ways a run ends early or meets damage: nothing is ever lost.
#include <fstream>
#include <iterator>

#include "platform/exit_status.h"
#include "program_fixture.h"

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so a comparison with
// the bytes saved before a run also fails if the file has vanished.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three live records with distinct keys, one deleted slot between them; the status record as
// the application leaves it (closing the file rewrites the same bytes).
void WriteOrders(const std::filesystem::path& path) {
    DataFileBuilder file = ThisBuildFile();
    // The count includes slot 0: the four slots added below make it 5.
    file.storedSlotCount = 5;
    file.AddLive(RecordBody({{2, "ada"}, {16, "one"}}));
    file.AddDeleted();
    file.AddLive(RecordBody({{2, "bob"}, {16, "two"}}));
    file.AddLive(RecordBody({{2, "cy"}, {16, "three"}}));
    file.WriteTo(path);
}

}  // namespace

TEST_F(ProgramTest, EscInTheSelectionWindowTouchesNoFile) {
    WriteOrders(HostFile("ORDERS.BLF"));
    std::vector<uint8_t> before = FileBytes(HostFile("ORDERS.BLF"));
    bool boxShown = false;
    // Calls on the device before Run only queue a script, which plays while the program runs. The
    // lambdas capture locals by reference, so those must live until Run returns.
    device.Esc();
    device.Wait(500);  // into the 4-second box
    device.Call([&] { boxShown = ScreenShows(RebuildMessages[22].Str()); });
    Run();

    EXPECT_EQ(exitCode, ExitNothingChosen);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(FileBytes(HostFile("ORDERS.BLF")), before);
    // The names without a stem are those that an empty choice would produce if the run went on
    // with it.
    for (const char* name : {"ORDERS.K1", "ORDERS.TMP", ".BLF", ".K1", "KVIOERR.OR"})
        EXPECT_FALSE(std::filesystem::exists(HostFile(name))) << name;
}

TEST_F(ProgramTest, AParameterInAMissingDirectoryStopsTheRun) {
    WriteOrders(HostFile("ORDERS.BLF"));
    std::vector<uint8_t> before = FileBytes(HostFile("ORDERS.BLF"));
    bool boxShown = false;
    // No key is queued: the box has to go away by time alone, or the script would run out and fail
    // the test.
    device.Wait(500);
    device.Call([&] { boxShown = ScreenShows(RebuildMessages[3].Str()); });
    Run({"C:\\NOSUCH\\DATA"});

    EXPECT_EQ(exitCode, ExitCannotStart);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(FileBytes(HostFile("ORDERS.BLF")), before);
    EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.K1")));
}

TEST_F(ProgramTest, F10AtThePausePromptGoesOn) {
    WriteOrders(HostFile("ORDERS.BLF"));
    bool popupShown = false;
    int32_t copiedAtPause = -1;
    // Enter chooses the file, and the key behind it is already waiting when the pass starts. The
    // Call then runs while the popup is up, before F10 answers it.
    device.Enter();
    device.Key('p');  // noticed after the first live record
    device.Call([&] {
        popupShown = ScreenShows(RebuildMessages[9].Str());
        copiedAtPause = CopiedCount;
    });
    device.F(10);
    device.Wait(20000);
    device.Key(' ');
    Run();

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(popupShown);
    EXPECT_EQ(copiedAtPause, 1);
    // Slot 0 and the three live records make 4; the deleted slot is not carried over.
    EXPECT_EQ(ReadDataFileContents(HostFile("ORDERS.BLF"), 255).SlotCount(), 4);
    EXPECT_EQ(ReadIndexEntries(HostPath("ORDERS.K1"), 20).size(), 3u);
}

TEST_F(ProgramTest, EscAtThePausePromptKeepsTheOldFileAndDeletesTheTmpFile) {
    WriteOrders(HostFile("ORDERS.BLF"));
    std::vector<uint8_t> before = FileBytes(HostFile("ORDERS.BLF"));
    for (int j = 1; j <= 4; ++j)
        std::ofstream(HostFile("ORDERS.K" + std::to_string(j)), std::ios::binary)
            << "old index " << j;
    bool tmpDuringPause = false, oldIndexDuringPause = false;
    device.Enter();
    device.Key('p');
    device.Call([&] {
        // Both new files must exist at the pause; otherwise their absence after the run would not
        // prove that Esc deleted them.
        tmpDuringPause = std::filesystem::exists(HostFile("ORDERS.TMP")) &&
                         std::filesystem::exists(HostFile("ORDERS.T4"));
        // "old index " and one digit make 11 bytes, so this size means that the old file has not
        // been truncated or rewritten while the new index grows in ORDERS.T1.
        oldIndexDuringPause = std::filesystem::file_size(HostFile("ORDERS.K1")) == 11;
    });
    device.Esc();
    Run();

    EXPECT_EQ(exitCode, ExitStopped);
    EXPECT_TRUE(tmpDuringPause);
    EXPECT_TRUE(oldIndexDuringPause) << "the old index file was touched before the end";
    for (const char* name : {"ORDERS.TMP", "ORDERS.T1", "ORDERS.T2", "ORDERS.T3", "ORDERS.T4"})
        EXPECT_FALSE(std::filesystem::exists(HostFile(name))) << name;
    EXPECT_EQ(FileBytes(HostFile("ORDERS.BLF")), before);
    for (int j = 1; j <= 4; ++j) {
        std::vector<uint8_t> old = FileBytes(HostFile("ORDERS.K" + std::to_string(j)));
        EXPECT_EQ(std::string(old.begin(), old.end()), "old index " + std::to_string(j));
    }
}

TEST_F(ProgramTest, AKeyPressedDuringDeletedSlotsIsNoticedAtTheNextLiveRecord) {
    DataFileBuilder file = ThisBuildFile();
    file.AddDeleted();
    file.AddMemo("stray", 0);
    file.AddDeleted();
    file.AddLive(RecordBody({{16, "four"}}));
    file.AddLive(RecordBody({{16, "five"}}));
    file.WriteTo(HostFile("ORDERS.BLF"));
    int32_t slotAtPause = -1, copiedAtPause = -1;
    // The key is waiting from the start, but slots 1 to 3 hold no live record. The program looks
    // for a key only after copying one, so the pause comes at slot 4 with one record copied.
    device.Enter();
    device.Key('p');
    device.Call([&] {
        slotAtPause = OldRecordNumber;
        copiedAtPause = CopiedCount;
    });
    device.F(10);
    device.Wait(20000);
    device.Key(' ');
    Run();

    EXPECT_EQ(slotAtPause, 4);
    EXPECT_EQ(copiedAtPause, 1);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(ProgramTest, AnEntryInTheWayOfTheTmpFileIsRefusedBeforeAnythingChanges) {
    // A status record a close would rewrite: a stale slot count and another record length.
    DataFileBuilder file = ThisBuildFile();
    // The true values are 4 slots, slot 0 included, and 255 bytes. With both stored wrong, a close
    // that rewrote the status record would change the file and fail the comparison with the saved
    // bytes.
    file.storedSlotCount = 2;
    file.storedRecordLength = 200;
    file.AddLive(RecordBody({{2, "ada"}, {16, "one"}}));
    file.AddDeleted();
    file.AddLive(RecordBody({{2, "bob"}, {16, "two"}}));
    file.WriteTo(HostFile("ORDERS.BLF"));
    std::vector<uint8_t> before = FileBytes(HostFile("ORDERS.BLF"));
    // A directory of that name cannot be opened or overwritten as a file, so the TMP file cannot
    // be created.
    std::filesystem::create_directory(HostFile("ORDERS.TMP"));  // in the way of the TMP file
    bool boxShown = false;
    device.Enter();
    device.Call([&] { boxShown = ScreenShows(("ORDERS.TMP: " + RebuildMessages[33]).Str()); });
    device.Key(' ');
    Run();

    EXPECT_EQ(exitCode, ExitRefused);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(FileBytes(HostFile("ORDERS.BLF")), before);
    // The refusal comes before the first new index file is made, and it is a plain refusal, not a
    // logged file error.
    EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.T1")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("KVIOERR.OR")));
}

TEST_F(ProgramTest, BrokenAndLoopingMemoChainsAreSalvagedUpToTheDamage) {
    DataFileBuilder file = ThisBuildFile();
    file.AddLive(RecordBody({{16, "broken"}}, 2));     // 1: chain 2 -> 99 (past the end)
    file.AddMemo("before the break", 99);              // 2
    file.AddLive(RecordBody({{16, "looping"}}, 4));    // 3: chain 4 -> 5 -> 4 ...
    file.AddMemo("loop one", 5);                       // 4
    file.AddMemo("loop two", 4);                       // 5
    file.AddLive(RecordBody({{16, "negative"}}, -7));  // 6: a negative head
    file.AddLive(RecordBody({{16, "sharing"}}, 4));    // 7: the looping chain, its own copy
    file.WriteTo(HostFile("ORDERS.BLF"));
    device.Enter();
    device.Wait(20000);
    device.Key(' ');
    Run();

    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(HostFile("KVIOERR.OR")));
    DataFileContents result = ReadDataFileContents(HostFile("ORDERS.BLF"), 255);
    // Each record follows its own memos, which gives these slots: memo 1 and "broken" 2, memos 3
    // and 4 and "looping" 5, "negative" 6, memos 7 and 8 and "sharing" 9. With slot 0 that makes
    // 10.
    ASSERT_EQ(result.SlotCount(), 10);
    EXPECT_EQ(result.Body(1).substr(0, 16), "before the break");
    // The link to slot 99 led out of the file. It is replaced by 0, so the salvaged chain ends
    // cleanly after its last readable memo.
    EXPECT_EQ(result.MemoLink(1), 0);
    EXPECT_EQ(MemoFieldOf(result.slots[2]), 1);
    EXPECT_EQ(result.Body(3).substr(0, 8), "loop one");
    EXPECT_EQ(result.MemoLink(3), 4);
    EXPECT_EQ(result.Body(4).substr(0, 8), "loop two");
    // This memo pointed back to the start of its chain. The walk stops at the repeated slot and
    // ends the copy here, so two memos are kept and the loop is gone.
    EXPECT_EQ(result.MemoLink(4), 0);
    EXPECT_EQ(MemoFieldOf(result.slots[5]), 3);
    // A negative head leads to no slot, so the record is kept with its memo field set to 0.
    EXPECT_EQ(MemoFieldOf(result.slots[6]), 0);
    // A chain already walked for another record is walked whole again.
    EXPECT_EQ(result.Body(7).substr(0, 8), "loop one");
    EXPECT_EQ(result.MemoLink(7), 8);
    EXPECT_EQ(result.Body(8).substr(0, 8), "loop two");
    EXPECT_EQ(result.MemoLink(8), 0);
    EXPECT_EQ(MemoFieldOf(result.slots[9]), 7);
}

TEST_F(ProgramTest, ADataFileMovedAwayDuringTheRunIsNotReplaced) {
    WriteOrders(HostFile("ORDERS.BLF"));
    const std::vector<uint8_t> before = FileBytes(HostFile("ORDERS.BLF"));
    bool boxShown = false, summaryShown = true;
    // summaryShown starts as true so that the check below fails if the second Call never runs.
    device.Enter();
    device.Key('p');
    device.Call([&] {
        // While the old file is open, something that cannot be replaced takes its name.
        std::filesystem::rename(HostFile("ORDERS.BLF"), HostFile("MOVED.BLF"));
        // The subdirectory matters: a directory that is not empty can be neither overwritten by a
        // rename nor removed by a simple delete.
        std::filesystem::create_directories(HostFile("ORDERS.BLF") / "KEEP");
    });
    device.F(10);
    device.Wait(1000);  // past the rest of the pass, into the box
    device.Call([&] {
        boxShown = ScreenShows(("ORDERS.BLF: " + RebuildMessages[36]).Str());
        summaryShown = ScreenShows(RebuildMessages[17].Str());
    });
    testing::internal::CaptureStdout();
    Run();
    std::string line = testing::internal::GetCapturedStdout();

    EXPECT_EQ(exitCode, ExitSwapFailed);
    EXPECT_EQ(line, HostPath("ORDERS.BLF") +
                        ": not replaced: ORDERS.BLF: written by another program meanwhile\n");
    EXPECT_TRUE(boxShown);
    // The summary would claim a finished rebuild, so it must not appear behind the box.
    EXPECT_FALSE(summaryShown);
    EXPECT_TRUE(std::filesystem::is_directory(HostFile("ORDERS.BLF") / "KEEP"));
    // The open file was renamed, not copied, so this also shows that the run wrote nothing to the
    // old data through its open handle.
    EXPECT_EQ(FileBytes(HostFile("MOVED.BLF")), before);
    // The failed swap has to clear up after itself: no new file under a temporary name, and no new
    // index under its final name beside a data file it does not match.
    for (const char* name : {"ORDERS.TMP", "ORDERS.T1", "ORDERS.K1", "ORDERS.SWP"})
        EXPECT_FALSE(std::filesystem::exists(HostFile(name))) << name;
}

TEST_F(ProgramTest, ADirectoryWithABlankInItsNameIsTheOneRebuilt) {
    std::filesystem::create_directory(HostFile("my data"));
    // This is the first name with its blank dropped. A path that lost the blank would still find a
    // data file here, and the run would end well on the wrong one.
    std::filesystem::create_directory(HostFile("mydata"));
    WriteOrders(HostFile("my data/ORDERS.BLF"));
    WriteOrders(HostFile("mydata/ORDERS.BLF"));
    std::vector<uint8_t> other = FileBytes(HostFile("mydata/ORDERS.BLF"));
    // The run starts in the directory with the blank, below the root of drive C:, so the program
    // has to work out this path itself.
    ASSERT_EQ(chdir(HostPath("my data").c_str()), 0);
    device.Enter();
    device.Wait(20000);
    device.Key(' ');
    Run();

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadIndexEntries(HostPath("my data/ORDERS.K1"), 20).size(), 3u);
    EXPECT_EQ(FileBytes(HostFile("mydata/ORDERS.BLF")), other);
    // An index file here would show that the program built its output paths without the blank,
    // even if it had read the right data file.
    EXPECT_FALSE(std::filesystem::exists(HostFile("mydata/ORDERS.K1")));
}
