// The layout in force as the built kvfix reads it: --print-layout writes it in the layout file
// format (read back, the same tables), --layout and KVLAYOUT name it, and a refused one ends
// kvfix with its reason before anything else happens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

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

namespace {

std::string SourceText(const std::string& name) {
    std::ifstream in(std::string(KVFIX_SOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of `text` from the first one after `start` that begins with `prefix`, as long as
// they do, without it.
std::string Block(const std::string& text, const std::string& start, const std::string& prefix,
                  const std::string& end) {
    std::string out;
    size_t at = text.find(start);
    EXPECT_NE(at, std::string::npos) << start;
    at = text.find('\n', at) + 1;
    while (at < text.size()) {
        size_t next = text.find('\n', at);
        std::string line = text.substr(at, next - at);
        at = next + 1;
        const bool inBlock = prefix.empty() || line.rfind(prefix, 0) == 0;
        if (!inBlock && out.empty()) continue;
        if (line == end || !inBlock) break;
        out += line.substr(prefix.size()) + "\n";
    }
    return out;
}

}  // namespace

// The example of the manual page and the README is the demo's layout, and it is sound.
TEST(LayoutDocs, TheExampleIsTheDemoLayout) {
    std::string error;
    GeneratedTables demo, page, readme;
    ASSERT_TRUE(ParseLayout(SourceText("tools/demo/CONTACTS.LAY"), "demo", demo, error)) << error;
    std::string pageText = Block(SourceText("docs/kvfix.1"), "\n.SH LAYOUT FILES", "", ".fi");
    pageText = pageText.substr(pageText.find(".nf\n") + 4);
    for (size_t at; (at = pageText.find("\\-")) != std::string::npos;) pageText.erase(at, 1);
    ASSERT_TRUE(ParseLayout(pageText, "page", page, error)) << error << pageText;
    ASSERT_TRUE(
        ParseLayout(Block(SourceText("README.md"), "The layout of the demo's second", "    ", ""),
                    "readme", readme, error))
        << error;
    EXPECT_EQ(page, demo);
    EXPECT_EQ(readme, demo);
}

// Batch mode and the check take the layout named on the command line, or the one beside each
// data file: the demo's address book refuses its repeated names there.
TEST_F(LayoutOptionTest, BatchAndCheckTakeTheLayoutNamedOrBesideTheDataFile) {
    const std::string layout = std::string(KVFIX_SOURCE_DIR) + "/tools/demo/CONTACTS.LAY";
    CommandResult made =
        RunCommand({std::string(KVFIX_BINARY_DIR) + "/tools/kvgen", "--layout", layout, "--slots",
                    "40", "--seed", "8", "--repeated", "25", "--key-pool", "2", "C.BLF"});
    ASSERT_EQ(made.exitCode, 0) << made.output << made.errors;

    CommandResult named = RunCommand({Kvfix, "--batch", "--layout", layout, "C.BLF"});
    EXPECT_EQ(named.exitCode, ExitRefused) << named.errors;
    EXPECT_NE(named.output.find("duplicate key"), std::string::npos) << named.output;

    Write("KVFIX.LAY", "file *\nrecord-length 128\nfield A C \"X\" 4 200\n");
    for (const char* mode : {"--batch", "--check"}) {
        CommandResult refused = RunCommand({Kvfix, mode, "C.BLF"});
        EXPECT_EQ(refused.exitCode, ExitCannotStart) << mode;
        EXPECT_NE(refused.errors.find("KVFIX.LAY:3: field A (bytes 4 to 203) runs past the "
                                      "128-byte record\n"),
                  std::string::npos)
            << mode << ": " << refused.errors;
    }

    std::filesystem::copy_file(layout, dir.path() / "KVFIX.LAY",
                               std::filesystem::copy_options::overwrite_existing);
    CommandResult beside = RunCommand({Kvfix, "--batch", "--duplicates=keep-new", "C.BLF"});
    EXPECT_EQ(beside.exitCode, ExitDone) << beside.errors;
    EXPECT_NE(beside.output.find("duplicates removed 5"), std::string::npos) << beside.output;
    // The check reads the rebuilt files under the same layout, index 1 refusing equal keys.
    CommandResult check = RunCommand({Kvfix, "--check", "C.BLF"});
    EXPECT_EQ(check.exitCode, ExitDone) << check.output << check.errors;
    EXPECT_NE(check.output.find("C.BLF: sound: 23 records"), std::string::npos) << check.output;
}
