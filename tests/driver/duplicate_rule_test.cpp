// Batch mode's --duplicates rules, on a file set whose index 2 refuses equal keys: the rebuild
// runs unattended (no window, no key read) and the rule settles the refused key; the records
// it removes are named in the report and kept, with their memo chains, in the lost-and-found
// file.
#include "driver/run_report.h"
#include "platform/byte_order.h"
#include "platform/console.h"
#include "platform/exit_status.h"
#include "program_fixture.h"
#include "support/damaged_files.h"

namespace {

// Element 1 of IndexFlag belongs to index 2, as the array counts from 0. The flag is cleared in a
// local copy of the tables, which RunByRule then hands to RunProgram.
GeneratedTables RefusingIndex2() {
    GeneratedTables tables = ThisBuildTables();
    tables.fileSet[0].IndexFlag[1] = 0;
    return tables;
}

// Fields 1, 2, 16 and 17 all derive from the name, so two records with different names but the
// same code differ everywhere except in field 15. A clash between them therefore arises in index 2
// alone.
std::string Record(const std::string& name, const std::string& code, int32_t memo = 0) {
    return RecordBody({{1, name}, {2, name + "-2"}, {15, code}, {16, name}, {17, name}}, memo);
}

// Names come back in slot order, so comparing the result with a list also checks which slot each
// record landed in. The loop starts at 1 because slot 0 holds no record.
std::vector<std::string> LiveNames(const DataFileContents& file) {
    std::vector<std::string> names;
    for (int32_t n = 1; n < file.SlotCount(); ++n)
        if (file.Kind(n) == SlotKind::Live) names.push_back(FieldOf(file.slots[n], 16));
    return names;
}

std::string ReadText(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A newline ends a line rather than starting another, so "a\n\nb\n" gives "a", "" and "b", with no
// empty entry after the last newline. An empty last element therefore stands for a real blank
// line.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::string text = ReadText(path);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // Without this, end + 1 would wrap from npos to 0 and the loop would start over forever on
        // a text with no final newline.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class DuplicateRuleTest : public ProgramTest {
  protected:
    std::string line;  // standard output

    // OLD (slot 1, its memo record in slot 2) and NEW (slot 3) share the index-2 key DUP;
    // LAST (slot 4) has keys of its own.
    void WriteFile() {
        DataFileBuilder file = ThisBuildFile();
        // The 2 is the slot that the AddMemo below fills, since slots are numbered in the order of
        // the Add calls. Changing that order means changing this link and the slot numbers
        // expected in both tests.
        file.AddLive(Record("old", "dup", 2));
        file.AddMemo("memo of old", 0);
        file.AddLive(Record("new", "dup"));
        file.AddLive(Record("last", "last"));
        file.WriteTo(HostFile("ORDERS.BLF"));
    }

    // The program as batch mode runs it for C:\ORDERS.BLF. The script holds only time, for the
    // message boxes: a key read would run it out and fail the test.
    void RunByRule(DuplicatePolicy rule) {
        const char* argv[] = {"kvfix"};
        std::string driveMap = root.DriveMap() + ";D=" + KVFIX_BINARY_DIR;
        StartPlatformForTests(1, argv, driveMap.c_str(), device);
        SetProgramPathForTests("D:\\KVFIX");
        // The command line holds just the program name, so the batch choices are set here as
        // globals. They must be in place before RunProgram starts.
        Unattended = true;
        BatchDataFile = "C:\\ORDERS.BLF";
        SettleDuplicatesByRule = true;
        DuplicateRule = rule;
        StopForDuplicate = false;
        // The first test runs the program several times in one process, so the accounts of the
        // previous run are dropped first.
        FileAccounts.clear();
        device.Wait(1000000);
        testing::internal::CaptureStdout();
        try {
            RunProgram(RefusingIndex2());
        } catch (const ProgramEnded& end) {
            // A normal end also arrives as an exception, which carries the exit code. Both
            // handlers fall through to the lines below, so the capture is closed and the globals
            // are reset on either path.
            exitCode = end.code;
        } catch (const ScriptFailure& failure) {
            ADD_FAILURE() << "script: " << failure.why << "\n" << device.ScreenText();
        }
        line = testing::internal::GetCapturedStdout();
        // These globals outlive the fixture object. Left set, they would turn a later interactive
        // test in the same process into a batch run.
        BatchDataFile = "";
        SettleDuplicatesByRule = false;
        StopForDuplicate = false;
        Unattended = false;
    }
};

}  // namespace

TEST_F(DuplicateRuleTest, EachRuleSettlesTheKeyAndAccountsForWhatItRemoved) {
    struct Case {
        DuplicatePolicy rule;
        std::vector<std::string> kept;
        std::string reportItem;  // the one item of the report; none when empty
        std::string lostName;    // the record in the lost-and-found file
        bool lostHasMemo;        // with its memo chain
    };
    // Slot numbers in the report are those of the file before the rebuild, so NEW is slot 3
    // although it ends up elsewhere. The lost-and-found slot counts in its own file: OLD goes to
    // slot 2 because its memo takes slot 1, while NEW has no memo and goes to slot 1.
    const Case cases[] = {
        {DuplicatePolicy::KeepNew,
         {"last", "new"},  // LAST takes the slot freed by OLD
         "removed duplicate: slot 1, index 2, key \"DUP\", kept the record of slot 3; lost and "
         "found slot 2",
         "old",
         true},
        {DuplicatePolicy::KeepExisting,
         {"old", "last"},
         "removed duplicate: slot 3, index 2, key \"DUP\", kept the record of slot 1; lost and "
         "found slot 1",
         "new",
         false},
        {DuplicatePolicy::KeepBoth, {"old", "new", "last"}, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept.size() == 3 ? "keep-both" : c.lostName);
        // All cases share one directory. Files left by an earlier case would make the keep-both
        // case fail, since it expects neither to exist.
        for (const char* name : {"ORDERS.RPT", "ORDERS.LOS"})
            std::filesystem::remove(HostFile(name));
        WriteFile();
        RunByRule(c.rule);
        EXPECT_EQ(exitCode, ExitDone);
        EXPECT_EQ(LiveNames(ReadDataFileContents(HostFile("ORDERS.BLF"), 255)), c.kept);
        // Two entries hold for every rule, DUP and LAST. Under keep-both three records are live,
        // but the index still refuses the second DUP, so one record has no entry here.
        EXPECT_EQ(ReadIndexEntries(HostPath("ORDERS.K2"), 12).size(), 2u);
        EXPECT_EQ(ProblemText(CheckIndexFile(HostPath("ORDERS.K2"), 12, false)), "");
        if (c.reportItem.empty()) {
            EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.RPT")));
            EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.LOS")));
            EXPECT_EQ(line.find("report"), std::string::npos) << line;
            continue;
        }
        std::vector<std::string> report = ReadLines(HostFile("ORDERS.RPT"));
        // The subscripts below need all five lines, so this must be an ASSERT; it leaves the whole
        // test, not just the current case.
        ASSERT_EQ(report.size(), 5u) << ReadText(HostFile("ORDERS.RPT"));
        EXPECT_TRUE(report[0].starts_with("kvfix ")) << report[0];
        EXPECT_EQ(report[2], "lost and found: " + HostPath("ORDERS.LOS"));
        EXPECT_EQ(report[3], c.reportItem);
        EXPECT_EQ(report[4], "");
        // The four slots are three live records and one memo. One of the three is removed, which
        // leaves 2 copied, and no deleted slot was there to purge.
        EXPECT_EQ(line, HostPath("ORDERS.BLF") +
                            ": rebuilt: 4 slots, copied 2, purged 0, "
                            "duplicates removed 1; report " +
                            HostPath("ORDERS.RPT") + "; lost and found " + HostPath("ORDERS.LOS") +
                            "\n");

        DataFileContents lost = ReadDataFileContents(HostFile("ORDERS.LOS"), 255);
        // The count includes slot 0, so 3 means one memo and one record, and 2 means the record
        // alone.
        ASSERT_EQ(lost.SlotCount(), c.lostHasMemo ? 3 : 2);
        const std::vector<uint8_t>& record = lost.slots.back();
        EXPECT_EQ(lost.Kind(lost.SlotCount() - 1), SlotKind::Live);
        EXPECT_EQ(FieldOf(record, 16), c.lostName);
        if (c.lostHasMemo) {
            // The link was 2 in the data file and is renumbered to the memo's slot in this file.
            EXPECT_EQ(MemoFieldOf(record), 1);
            EXPECT_EQ(lost.Kind(1), SlotKind::Memo);
            std::vector<uint8_t> text = MemoText(lost.slots[1]);
            EXPECT_EQ(std::string(text.begin(), text.begin() + 11), "memo of old");
            // The link to the next memo slot fills the last 4 bytes of the 255-byte slot, from 251
            // on; 0 ends the chain.
            EXPECT_EQ(GetI32(lost.slots[1].data() + 251), 0);
        } else {
            EXPECT_EQ(MemoFieldOf(record), 0);
        }
    }
}

TEST_F(DuplicateRuleTest, TheStopRuleChangesNothingAndNamesTheFirstDuplicate) {
    WriteFile();
    const std::vector<uint8_t> before = ReadFileBytes(HostFile("ORDERS.BLF"));
    RunByRule(DuplicatePolicy::Stop);
    EXPECT_EQ(exitCode, ExitRefused);
    EXPECT_TRUE(ReadFileBytes(HostFile("ORDERS.BLF")) == before);
    // The missing TMP file shows that the stopped run leaves no partial rebuild behind, and with
    // nothing removed there is nothing to report or keep.
    for (const char* name : {"ORDERS.TMP", "ORDERS.RPT", "ORDERS.LOS"})
        EXPECT_FALSE(std::filesystem::exists(HostFile(name))) << name;
    EXPECT_EQ(line, HostPath("ORDERS.BLF") +
                        ": refused: duplicate key \"DUP\" in index 2 (slots 1 and 3); choose "
                        "--duplicates=keep-existing, keep-new or keep-both; the data file is "
                        "unchanged\n");
}
