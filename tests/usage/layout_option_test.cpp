// The layout in force as the built kvfix reads it: --print-layout writes it in the layout file
// format (read back, the same tables), --layout and KVLAYOUT name it, and a refused one ends
// kvfix with its reason before anything else happens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "command_run.h"
#include "layout/layout.h"
#include "platform/exit_status.h"
#include "support/temp_dir.h"

namespace {

const std::string Kvfix = std::string(KVFIX_BINARY_DIR) + "/kvfix";

class LayoutOptionTest : public ::testing::Test {
  protected:
    TempDir dir;  // the current directory: no layout file unless a test writes one
    void SetUp() override { ASSERT_EQ(chdir(dir.path().c_str()), 0); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name) << text;
    }
    static GeneratedTables ReadBack(const CommandResult& run) {
        GeneratedTables tables;
        std::string error;
        EXPECT_TRUE(ParseLayout(run.output, "stdout", tables, error)) << error << run.output;
        return tables;
    }
};

const std::string Small = "file orders\nrecord-length 30\nfield A C \"X\" 4 10\nindex 9 no A:9\n";

}  // namespace

TEST_F(LayoutOptionTest, PrintLayoutWritesTheBuiltInDescriptionThatReadsBackTheSame) {
    CommandResult run = RunCommand({Kvfix, "--print-layout"});
    EXPECT_EQ(run.exitCode, ExitDone);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind("# The built-in description.\n", 0), 0u) << run.output;
    EXPECT_EQ(ReadBack(run), ThisBuildTables());
}

TEST_F(LayoutOptionTest, TheLayoutInForceComesFromTheOptionKvlayoutOrTheCurrentDirectory) {
    Write("a.lay", Small);
    Write("b.lay", "file *\nrecord-length 40\n");
    Write("KVFIX.LAY", "file *\nrecord-length 50\n");
    GeneratedTables small;
    std::string error;
    ASSERT_TRUE(ParseLayout(Small, "a.lay", small, error));
    struct Case {
        std::vector<std::string> args, environment;
        int recordLength;
    } cases[] = {
        {{"--layout", "a.lay"}, {"KVLAYOUT=b.lay"}, 30},
        {{"--layout=a.lay"}, {}, 30},
        {{}, {"KVLAYOUT=b.lay"}, 40},
        {{}, {}, 50},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {Kvfix, "--print-layout"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandResult run = RunCommand(argv, c.environment);
        SCOPED_TRACE(c.recordLength);
        EXPECT_EQ(run.exitCode, ExitDone) << run.errors;
        GeneratedTables tables = ReadBack(run);
        ASSERT_EQ(tables.fileSet.size(), 1u);
        EXPECT_EQ(tables.fileSet[0].fieldTable.recordLength, c.recordLength);
        if (c.recordLength == 30) {
            EXPECT_EQ(tables, small);
        }
    }
}

TEST_F(LayoutOptionTest, ARefusedLayoutEndsKvfixWithItsReasonBeforeTheTerminal) {
    Write("bad.lay", Small + "index 42 no A:9\n");
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{Kvfix, "--layout", "bad.lay"},
          std::vector<std::string>{Kvfix, "--layout", "bad.lay", "--print-layout"}}) {
        CommandResult run = RunCommand(argv);
        EXPECT_EQ(run.exitCode, ExitCannotStart);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors,
                  "kvfix: bad.lay:5: a key of 42 characters is longer than the 41 an index "
                  "holds\n");
    }
    CommandResult run = RunCommand({Kvfix, "--print-layout"}, {"KVLAYOUT=missing.lay"});
    EXPECT_EQ(run.exitCode, ExitCannotStart);
    EXPECT_EQ(run.errors, "kvfix: missing.lay: cannot read the layout file: no such file\n");
}
