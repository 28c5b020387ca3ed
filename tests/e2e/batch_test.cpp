// Batch mode on the real binary: the exit status of each outcome with its line on standard
// output, a stop signal in the middle of a pass, and the same files as an interactive run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/exit_status.h"
#include "support/command_run.h"
#include "support/data_file_builder.h"
#include "support/data_file_reader.h"
#include "terminal_run.h"

namespace {

class BatchTest : public TerminalRunTest {
  protected:
    // kvfix --batch with `args`, run by sh in the data directory (where a halt writes its log).
    CommandResult Batch(const std::vector<std::string>& args, const std::string& program = "") {
        std::string command = "cd " + ShellWord(data.path().string()) + " && exec " +
                              ShellWord(program.empty() ? KvfixPath() : program) + " --batch";
        for (const std::string& arg : args) {
            command += ' ';
            command += ShellWord(arg);
        }
        CommandSetup setup;
        setup.environment = TestEnvironment();
        return RunCommandWith({"sh", "-c", command}, setup);
    }
    std::string Host(const std::string& name) const { return DataFile(name).string(); }
};

std::string ReadText(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST_F(BatchTest, EachOutcomeHasItsExitStatusAndItsLine) {
    MakeSample("ORDERS.BLF", 300, 1);
    MakeSample("SPARE.BLF", 50, 2);
    WriteFileBytes(DataFile("SHORT.BLF"), std::vector<uint8_t>(10, 0));  // less than one record
    WriteFileBytes(DataFile("NOTES.TXT"), std::vector<uint8_t>(300, 0));
    TempDir lonely;  // kvfix without its side files
    std::filesystem::copy_file(KvfixPath(), lonely.path() / "kvfix");

    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string program;
        int status;
        std::string out;  // standard output, with {DIR} for the data directory
    };
    const std::string dir = data.path().string();
    const Case cases[] = {
        {"rebuilt", {"ORDERS.BLF"}, "", ExitDone, "{DIR}/ORDERS.BLF: rebuilt: 300 slots, copied "},
        {"named by its DOS path",
         {DosDataDirectory() + "orders.blf"},
         "",
         ExitDone,
         "{DIR}/ORDERS.BLF: rebuilt: "},
        {"no such file",
         {"NONE.BLF"},
         "",
         ExitRefused,
         "NONE.BLF: refused: no such file, or it cannot be read; the data file is unchanged\n"},
        {"not a data file",
         {"NOTES.TXT"},
         "",
         ExitRefused,
         "NOTES.TXT: refused: not a data file: its name must end in .BLF; the data file is "
         "unchanged\n"},
        {"shorter than one record",
         {"SHORT.BLF"},
         "",
         ExitRefused,
         "{DIR}/SHORT.BLF: refused: SHORT.BLF: not a data file of this application; the data "
         "file is unchanged\n"},
        {"no side files",
         {"SPARE.BLF"},
         (lonely.path() / "kvfix").string(),
         ExitCannotStart,
         "{DIR}/SPARE.BLF: not rebuilt: kvfix could not start\n"},
        {"the worst of two",
         {"SPARE.BLF", "NONE.BLF"},
         "",
         ExitRefused,
         "{DIR}/SPARE.BLF: rebuilt: 50 slots, copied "},
    };
    CommandResult run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run = Batch(c.files, c.program);
        EXPECT_EQ(run.exitCode, c.status) << run.errors;
        std::string out = c.out;
        if (out.starts_with("{DIR}")) out = dir + out.substr(5);
        EXPECT_EQ(run.output.substr(0, out.size()), out) << run.output;
    }
    const CommandResult last = run;
    // The missing side file tells its reason on standard error (a halt's is tested in-process:
    // a file too short to open is now refused before the engine opens it).
    CommandResult lonelyRun = Batch({"ORDERS.BLF"}, (lonely.path() / "kvfix").string());
    EXPECT_NE(lonelyRun.errors.find("kvfix: KVLANG.LAN Not Found.  Program Halted !!\n"),
              std::string::npos)
        << lonelyRun.errors;
    // The last case: two files, two lines; progress on standard error, a line for each tenth
    // when it is no terminal.
    const CommandResult& two = last;
    EXPECT_NE(two.output.find("\nNONE.BLF: refused: "), std::string::npos) << two.output;
    EXPECT_NE(two.errors.find("kvfix: " + Host("SPARE.BLF") + ": 10% (5 of 50 slots)\n"),
              std::string::npos)
        << two.errors;
    EXPECT_NE(two.errors.find(": 100% (50 of 50 slots)\n"), std::string::npos) << two.errors;
}

// SIGTERM in the middle of the pass stops it as Esc at the pause prompt does: the data file and
// the index files stay as they were, and no temporary file is left.
TEST_F(BatchTest, SigtermStopsThePassAndLeavesTheFilesAsTheyWere) {
    MakeSample("ORDERS.BLF", 400000, 4);
    const std::vector<uint8_t> before = ReadFileBytes(DataFile("ORDERS.BLF"));
    const std::vector<uint8_t> oldIndex = {'o', 'l', 'd'};
    for (int j = 1; j <= 4; ++j)
        WriteFileBytes(DataFile("ORDERS.K" + std::to_string(j)), oldIndex);
    // The signal goes once the first tenth is reported, well before the pass can end.
    std::string script = "cd " + ShellWord(data.path().string()) + "\n" + ShellWord(KvfixPath()) +
                         " --batch ORDERS.BLF > out 2> err &\n"
                         "pid=$!\n"
                         "until grep -q '10%' err; do sleep 0.01; done\n"
                         "kill -TERM $pid\n"
                         "wait $pid\n"
                         "echo $?\n";
    CommandSetup setup;
    setup.environment = TestEnvironment();
    CommandResult run = RunCommandWith({"sh", "-c", script}, setup);
    EXPECT_EQ(run.output, std::to_string(ExitStopped) + "\n") << run.errors;
    EXPECT_EQ(ReadText(DataFile("out")),
              Host("ORDERS.BLF") + ": stopped; the data file is unchanged\n");
    EXPECT_TRUE(ReadFileBytes(DataFile("ORDERS.BLF")) == before);
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(ReadFileBytes(DataFile("ORDERS.K" + std::to_string(j))), oldIndex) << j;
        EXPECT_FALSE(std::filesystem::exists(DataFile("ORDERS.T" + std::to_string(j)))) << j;
    }
    for (const char* name : {"ORDERS.TMP", "ORDERS.SWP", "ORDERS.RPT", "ORDERS.LOS"})
        EXPECT_FALSE(std::filesystem::exists(DataFile(name))) << name;
}

// Batch mode writes byte for byte the files an interactive run of the same file writes.
TEST_F(BatchTest, WritesWhatAnInteractiveRunWrites) {
    MakeSample("ORDERS.BLF", 20000, 1);
    const std::vector<uint8_t> original = ReadFileBytes(DataFile("ORDERS.BLF"));
    const std::vector<std::string> names = {"ORDERS.BLF", "ORDERS.K1",  "ORDERS.K2", "ORDERS.K3",
                                            "ORDERS.K4",  "ORDERS.RPT", "ORDERS.LOS"};
    CommandResult batch = Batch({"ORDERS.BLF"});
    ASSERT_EQ(batch.exitCode, ExitDone) << batch.errors;
    std::map<std::string, std::vector<uint8_t>> written;
    for (const std::string& name : names) {
        ASSERT_TRUE(std::filesystem::exists(DataFile(name))) << name;
        written[name] = ReadFileBytes(DataFile(name));
        std::filesystem::remove(DataFile(name));
    }
    WriteFileBytes(DataFile("ORDERS.BLF"), original);

    Start({data.path().string()});
    ASSERT_TRUE(WaitForSelection());
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ASSERT_TRUE(tmux->WaitForText("Done. Press any key to leave."));
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ExpectCleanEnd(ExitDone, batch.output.substr(0, batch.output.size() - 1));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadFileBytes(DataFile(name)) == written[name]);
    }
}

// On a terminal the progress is one line, redrawn in place, with the slots, the total and the
// rate; the file's line follows it.
TEST_F(BatchTest, OnATerminalTheProgressIsOneBarLine) {
    MakeSample("ORDERS.BLF", 3000, 1);
    Start({"--batch", Host("ORDERS.BLF")}, "2>&1");
    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));
    EXPECT_EQ(status, ExitDone);
    std::string shown = ScreenAsOneLine();
    std::string bar = Host("ORDERS.BLF") + " [" + std::string(30, '#') + "] 3000/3000 slots, ";
    EXPECT_EQ(shown.rfind(bar, 0), 0u) << shown;
    EXPECT_NE(shown.find(" slots/s "), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" [", bar.size()), std::string::npos) << "a second bar: " << shown;
    EXPECT_NE(shown.find(Host("ORDERS.BLF") + ": rebuilt: 3000 slots, "), std::string::npos)
        << shown;
}
