// The side-file compilers refuse faulty sources, and what they make is what the loaders read.
#include <cstdio>
#include <filesystem>

#include "runtime/message_table.h"
#include "runtime_fixture.h"

namespace {

// Runs the message and window compilers as separate processes on small sources and checks their
// exit status, their output and the file they make. Compile writes the source, runs the tool
// through the shell and returns a CompilerRun, while the result stays in OUT.BIN in the temporary
// directory. Faulty sources must give a failing status, a fitting message and no file. Good
// sources are checked by loading the result with LoadMessageSection or by comparing it byte for
// byte.
struct CompilerRun {
    int status;
    std::string output;
};

class SideFileCompilerTest : public RuntimeTest {
  protected:
    // Runs tools/<tool> on `source` (written to the temporary directory) into OUT.BIN.
    CompilerRun Compile(const char* tool, const std::string& source) {
        WriteFile("source.txt", source);
        // A file left by an earlier run would make OutputWritten report true for a compiler that
        // refused its source.
        std::filesystem::remove(root.path() / "OUT.BIN");
        // popen passes on standard output only, so 2>&1 is needed to catch messages written to
        // standard error. The single quotes keep paths with blanks whole.
        std::string command = std::string(KVFIX_BINARY_DIR) + "/tools/" + tool + " '" +
                              (root.path() / "source.txt").string() + "' '" +
                              (root.path() / "OUT.BIN").string() + "' 2>&1";
        // The status stays -1 if the pipe cannot be opened, so a test expecting success fails.
        CompilerRun run{-1, ""};
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
        // pclose waits for the tool to end and gives a wait status, not the plain exit code, so
        // the tests only compare it with 0.
        run.status = pclose(pipe);
        return run;
    }
    bool OutputWritten() const { return std::filesystem::exists(root.path() / "OUT.BIN"); }
};

TEST_F(SideFileCompilerTest, MessageSourcesWithAFaultMakeNoFile) {
    struct Case {
        const char* source;
        const char* message;
    };
    // Each source has one fault, and the message is only a part of the expected output. In the
    // third case "too long" has 8 characters against a width of 5.
    const Case cases[] = {
        {"[A]\n1 10 \"one\"\n3 10 \"three\"\n", "A message 2 is missing"},
        {"[A]\n1 10 \"one\"\n1 10 \"again\"\n", "A message 1 is given twice"},
        {"[A]\n1 5 \"too long\"\n",
         "source.txt:2: A message 1 is 8 characters, more than its width 5"},
        {"[A]\n1 10 \"5 \xE2\x82\xAC\"\n", "is not in code page 437"},
        {"[A]\n1 10 \"unclosed\n", "a message line is NUMBER WIDTH \"TEXT\""},
        {"1 10 \"before\"\n", "before the first [SECTION]"},
        {"[A]\n1 10 \"x\"\n[A]\n1 10 \"y\"\n", "section A is given twice"},
    };
    for (const Case& c : cases) {
        CompilerRun run = Compile("kvlang_compile", c.source);
        EXPECT_NE(run.status, 0) << c.source;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(OutputWritten()) << c.source;
    }
}

// Covers doubled quotes, a # inside a text, an empty text of width 0, and UTF-8 turned into code
// page 437, where the three characters become C4h, 82h and DBh.
TEST_F(SideFileCompilerTest, MessagesCompileToWhatTheLoaderReads) {
    CompilerRun run =
        Compile("kvlang_compile",
                "# a comment\n"
                "[LONGSECTION]  # kept as its first 8 characters\n"
                "1  24  \"say \"\"hi\"\" # not a comment\"\n"
                "2  0   \"\"\n"
                "3  10  \"\xE2\x94\x80\xC3\xA9\xE2\x96\x88\"   # box line, e acute, block\n"
                "[NONE]\n");
    ASSERT_EQ(run.status, 0) << run.output;
    std::filesystem::rename(root.path() / "OUT.BIN", root.path() / "KVLANG.LAN");
    MessageTable table, none;
    // The loader is given the full name although the file keeps only LONGSECT, so it must match on
    // the first 8 characters too.
    LoadMessageSection("KVLANG.LAN", "LONGSECTION", table);
    LoadMessageSection("KVLANG.LAN", "NONE", none);
    EXPECT_EQ(table.texts,
              (std::vector<std::string>{"say \"hi\" # not a comment", "", "\xC4\x82\xDB"}));
    // A section without messages still counts as found, unlike a missing one.
    EXPECT_TRUE(none.Loaded());
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(SideFileCompilerTest, WindowSourcesWithAFaultMakeNoFile) {
    const std::string header = "lines 25\nbackground \" \" 0x07\n";
    // Left without its "end" so that each case can add the faulty line; the third case uses it as
    // it is.
    const std::string start = "window 1\n  position 2 2\n  size 10 2\n  colours 0x1F 0x1E 0\n";
    struct Case {
        std::string source;
        const char* message;
    };
    // Text positions are column, then row, within the 10 by 2 content: 8 characters from column 5
    // reach column 12, and row 3 is below the last row. A window 10 wide at column 75 passes the
    // edge of an 80-column screen.
    const Case cases[] = {
        {header + start + "  text 0 5 1 \"too wide\"\nend\n", "runs past its content"},
        {header + start + "  text 0 1 3 \"x\"\nend\n", "runs past its content"},
        {header + start, "window 1 has no end"},
        {header + start + "  frame \"\xE2\x94\x80\"\nend\n", "a frame is 8 characters"},
        {header + start + "  title 1 \"\xE2\x82\xAC\"\nend\n", "is not in code page 437"},
        {header + "window 2\nend\n", "expected window 1"},
        {header + "window 1\n  size 10 2\nend\n", "needs its position, size and colours"},
        {header + "window 1\n  position 75 2\n  size 10 2\n  colours 1 1 0\nend\n", "does not fit"},
        {"background \" \" 7\n", "the header needs its lines"},
    };
    for (const Case& c : cases) {
        CompilerRun run = Compile("windows_compile", c.source);
        EXPECT_NE(run.status, 0) << c.source;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.source << run.output;
        EXPECT_FALSE(OutputWritten()) << c.source;
    }
}

TEST_F(SideFileCompilerTest, AWindowCompilesToItsDefinitionBytes) {
    CompilerRun run =
        Compile("windows_compile",
                "lines 50\nbackground \"\xE2\x96\x91\" 0x17\n"
                "window 1\n  tag 3\n  position 2 3\n  size 10 2\n  colours 0x1F 0x1E 8\n"
                "  frame \"\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82\xE2\x94\x98\xE2\x94\x80"
                "\xE2\x94\x94\xE2\x94\x82\xE2\x94\x8C\"\n"
                "  title 2 \"T\"\n  text 0x4E 3 2 \"Hi\"\nend\n");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(root.path() / "OUT.BIN", std::ios::binary);
    // Stream buffer iterators copy every byte, including zeros and white space that formatted
    // reading would skip.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts with the 50 lines as 32h, then the background character and its colour. Zero bytes
    // are added apart or with an explicit length, since a plain literal would end at the first
    // one.
    std::string expected = "\x32\xB0\x17";
    expected += '\0';
    // The tag, then column 2 and row 3 as 16-bit values, low byte first, then the size 10 by 2 in
    // single bytes and the three colours.
    expected += std::string("\x03\x02\x00\x03\x00\x0A\x02\x1F\x1E\x08", 10);
    expected += "\xC4\xBF\xB3\xD9\xC4\xC0\xB3\xDA";
    // The title's place and length, then its text padded with zeros to 40 bytes: 1 character and
    // 39 zeros.
    expected += std::string("\x02\x01T", 3) + std::string(39, '\0');
    expected += std::string("\x01\x4E\x03\x02\x02Hi", 7);
    expected += '\0';
    EXPECT_EQ(bytes, expected);
}

}  // namespace
