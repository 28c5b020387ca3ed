// The layout file beside the chosen data file: refused before anything is touched, and the
// entry of the chosen file's own name taken before the one named after the chosen file.
#include <fstream>

#include "platform/exit_status.h"
#include "program_fixture.h"

namespace {

// The stream is a temporary, so it is closed, and the text written out, before the function
// returns and a run reads the file.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

class LayoutChoiceTest : public ProgramTest {
  protected:
    void SetUp() override {
        // The base must come first: it makes the temporary directory current and installs the
        // handler for script failures.
        ProgramTest::SetUp();
        searchLayout = true;
        DataFileBuilder file = ThisBuildFile();
        file.AddLive(RecordBody({{2, "ada"}, {16, "one"}}));
        file.WriteTo(HostFile("ORDERS.BLF"));
        before = ReadFileBytes(HostFile("ORDERS.BLF"));
    }
    std::vector<uint8_t> before;
};

}  // namespace

TEST_F(LayoutChoiceTest, ARefusedLayoutEndsTheRunWithItsReasonAndTouchesNothing) {
    // In the first layout, 10 bytes from byte 250 end at 259, past the last byte of a 255-byte
    // record. The second is well formed but names another file and has no entry for any file.
    struct Case {
        std::string layout, console;
    } cases[] = {
        {"file *\nrecord-length 255\nfield A C \"X\" 250 10\n",
         "kvfix: C:\\KVFIX.LAY:3: field A (bytes 250 to 259) runs past the 255-byte"},
        {"file CUSTOMER\nrecord-length 255\n",
         "kvfix: C:\\KVFIX.LAY: describes no data file ORDERS.BLF, and no \"file *\" for the"},
    };
    for (const Case& c : cases) {
        WriteText(HostFile("KVFIX.LAY"), c.layout);
        device.Enter();
        Run();
        EXPECT_EQ(exitCode, ExitCannotStart) << c.layout;
        // Only as many columns as the expected text has are compared, because the message goes on
        // after it.
        EXPECT_EQ(Row(1, 1, static_cast<int>(c.console.size())), c.console) << device.ScreenText();
        EXPECT_EQ(ReadFileBytes(HostFile("ORDERS.BLF")), before);
        EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.K1")));
    }
}

TEST_F(LayoutChoiceTest, TheEntryOfTheChosenNameComesBeforeTheOneForAnyFile) {
    // ORDERS has one index on field B; any other file would get four.
    WriteText(HostFile("KVFIX.LAY"),
              "file *\nrecord-length 20\nfield A C \"X\" 4 5\nindex 4 yes A:4\nindex 4 yes A:4\n"
              "file orders\nrecord-length 255\nfield A C \"X\" 4 13\nfield B C \"X\" 17 13\n"
              "index 3 no B:3\n");
    device.Enter();
    device.Wait(20000);
    device.Key(' ');
    Run();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(HostFile("ORDERS.K1")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("ORDERS.K2")));
    // Length 3 and the refusal of equal keys come from "index 3 no B:3" in the layout, not from
    // the build's tables.
    EXPECT_EQ(ProblemText(CheckIndexFile(HostPath("ORDERS.K1"), 3, false)), "");
    std::vector<IndexEntryImage> entries = ReadIndexEntries(HostPath("ORDERS.K1"), 3);
    ASSERT_EQ(entries.size(), 1u);
    // Field B starts at byte 17, where RecordBody put "ada" as field 2; the index holds the key in
    // capitals.
    EXPECT_EQ(entries[0].key, "ADA");
}
