// The command line read into options: each row a command line and what it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/command_options.h"

namespace {

// Puts the program's name in front, as main receives it. The array has no closing null pointer, so
// the reader must go by the count. The arguments are string literals and outlive the vector that
// holds their pointers.
OptionsReading Read(std::vector<const char*> args) {
    args.insert(args.begin(), "kvfix");
    return ReadCommandOptions(static_cast<int>(args.size()), args.data());
}

// Leaves out the program's name, which the reader keeps as the first entry; the list must
// therefore never be empty here.
std::vector<std::string> ProgramArgs(const CommandOptions& options) {
    return {options.programArgs.begin() + 1, options.programArgs.end()};
}

// The backup switch is taken out and becomes an option; the directory and the other switches are
// passed on unchanged and in order.
TEST(CommandOptions, TheInteractiveRunKeepsItsDirectoryAndSwitches) {
    OptionsReading reading = Read({"/srv/data", "-LCD", "/cs", "-B", "-H"});
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.options.mode, RunMode::Interactive);
    EXPECT_TRUE(reading.options.backup);
    EXPECT_EQ(ProgramArgs(reading.options),
              (std::vector<std::string>{"/srv/data", "-LCD", "/cs", "-H"}));
    // Compares the characters; EXPECT_EQ would compare two pointers.
    EXPECT_STREQ(reading.options.programArgs[0], "kvfix");
    for (const char* backup : {"-b", "/B", "/b"}) {
        OptionsReading other = Read({"/srv/data", backup});
        EXPECT_TRUE(other.options.backup) << backup;
        EXPECT_EQ(ProgramArgs(other.options), std::vector<std::string>{"/srv/data"}) << backup;
    }
}

// Each mode collects its operands in files and leaves programArgs with the program's name alone. A
// value may follow its option after = or as the next argument.
TEST(CommandOptions, ModesTakeTheirFilesAndSettings) {
    // An option may stand between two data files without disturbing their order.
    OptionsReading check = Read({"--check", "A.BLF", "--format=json", "D:/B.BLF"});
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.options.mode, RunMode::Check);
    EXPECT_EQ(check.options.format, CheckFormat::Json);
    EXPECT_EQ(check.options.files, (std::vector<std::string>{"A.BLF", "D:/B.BLF"}));
    EXPECT_EQ(ProgramArgs(check.options), std::vector<std::string>{});

    // After a bare -- nothing is an option any more, so --odd.BLF is taken as a file name in spite
    // of its dashes.
    OptionsReading batch = Read({"--batch", "--duplicates", "keep-new", "--backup", "--layout",
                                 "/etc/app.layout", "--", "--odd.BLF"});
    EXPECT_EQ(batch.error, "");
    EXPECT_EQ(batch.options.mode, RunMode::Batch);
    EXPECT_EQ(batch.options.duplicates, DuplicatePolicy::KeepNew);
    EXPECT_TRUE(batch.options.backup);
    EXPECT_EQ(batch.options.layoutPath, "/etc/app.layout");
    EXPECT_EQ(batch.options.files, std::vector<std::string>{"--odd.BLF"});

    struct Policy {
        const char* text;
        DuplicatePolicy policy;
    } policies[] = {{"--duplicates=stop", DuplicatePolicy::Stop},
                    {"--duplicates=keep-existing", DuplicatePolicy::KeepExisting},
                    {"--duplicates=keep-both", DuplicatePolicy::KeepBoth}};
    // The file name is needed only to make the command line complete; batch mode without one is
    // not the point here.
    for (const Policy& p : policies)
        EXPECT_EQ(Read({"--batch", p.text, "X.BLF"}).options.duplicates, p.policy) << p.text;

    EXPECT_EQ(Read({"--print-layout"}).options.mode, RunMode::PrintLayout);
}

TEST(CommandOptions, HelpAndVersion) {
    EXPECT_TRUE(Read({"--help"}).help);
    EXPECT_TRUE(Read({"-h"}).help);
    // The long form counts at any place, even after a switch.
    EXPECT_TRUE(Read({"-K", "--help"}).help);
    EXPECT_TRUE(Read({"--version"}).version);
    EXPECT_TRUE(Read({"-V"}).version);
    // Short forms only as the first parameter: later they are DOS switches.
    EXPECT_FALSE(Read({"DATA", "-h"}).help);
    EXPECT_FALSE(Read({"DATA", "-V"}).version);
}

// Every mistake ends the program before anything else happens; none falls back to a rebuild.
TEST(CommandOptions, MistakesAreRefusedWithTheirReason) {
    // An empty error marks a command line that is accepted. The rows also show that long options
    // match exactly: neither another case (--HELP) nor a longer word (--version2) will do, and
    // that an option of one mode is refused outside it.
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--dry-run"}, "unknown option '--dry-run'"},
        {{"/srv", "--HELP"}, "unknown option '--HELP'"},
        {{"--version2"}, "unknown option '--version2'"},
        {{"--check"}, "--check needs at least one data file"},
        {{"--batch", "-LCD"}, ""},  // a switch-like operand is a file name in batch mode
        {{"--check", "--batch", "A.BLF"}, "--check and --batch cannot be given together"},
        {{"--check", "A.BLF", "--format=xml"}, "--format must be text or json, not 'xml'"},
        {{"--check", "A.BLF", "--format"}, "--format needs a value: text or json"},
        {{"--format=json", "DATA"}, "--format is an option of --check"},
        {{"--duplicates=keep-new"}, "--duplicates is an option of --batch"},
        {{"--batch", "A.BLF", "--duplicates=ask"},
         "--duplicates must be keep-existing, keep-new, keep-both or stop, not 'ask'"},
        {{"--layout"}, "--layout needs the path of a layout file"},
        {{"--print-layout", "DATA"}, "--print-layout takes no data file or directory"},
        {{"--check", "A.BLF", "--backup"}, "--backup is an option of a rebuild"},
    };
    for (const Case& c : cases) {
        OptionsReading reading = Read(c.args);
        // Only the first argument is printed, so rows that begin alike are told apart by the two
        // messages. Every row needs at least one argument, since front() on an empty vector is
        // undefined.
        EXPECT_EQ(reading.error, c.error) << c.args.front();
    }
}

}  // namespace
