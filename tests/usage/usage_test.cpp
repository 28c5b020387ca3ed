// The built kvfix answering --help, -h and --version, and leaving every other parameter to the
// program. The tests run it with standard input from /dev/null, so a parameter that reaches the
// program is refused there (no terminal): what is answered never touches the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "platform/exit_status.h"
#include "support/data_file_builder.h"
#include "support/temp_dir.h"

namespace {

const std::string Kvfix = std::string(KVFIX_BINARY_DIR) + "/kvfix";

TEST(Usage, HelpWritesTheUsageToStandardOutput) {
    std::string first;
    const std::vector<std::vector<std::string>> commandLines = {
        {"--help"}, {"-h"}, {"--help", "/srv/data"}, {"-K", "--help"}};
    for (const auto& parameters : commandLines) {
        std::vector<std::string> argv = {Kvfix};
        argv.insert(argv.end(), parameters.begin(), parameters.end());
        CommandResult run = RunCommand(argv);
        SCOPED_TRACE(parameters[0] + " of " + std::to_string(parameters.size()));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output.rfind("Usage: kvfix [DIRECTORY]", 0), 0u) << run.output;
        if (first.empty()) first = run.output;
        EXPECT_EQ(run.output, first);
    }
    // What a user needs first: the switches, the environment, the side files, the exit codes.
    for (const char* name : {"-LCD", "-CS", "-K", "KVDRIVES", "KVPATH", "NO_COLOR", "KVMOUSE",
                             "KVLANG.LAN", "KV_UTIL.IWF", "KVIOERR.OR", "Exit status", "kvfix(1)"})
        EXPECT_NE(first.find(name), std::string::npos) << name;
    // It fits an 80-column terminal without wrapping.
    std::istringstream lines(first);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// Every status of the program's one table is told in --help, in the manual page and in the
// README, each in its own entry.
TEST(Usage, EveryExitStatusIsToldInTheHelpTheManualPageAndTheReadme) {
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string help = RunCommand({Kvfix, "--help"}).output;
    const std::string page = read(std::string(KVFIX_SOURCE_DIR) + "/docs/kvfix.1");
    const std::string readme = read(std::string(KVFIX_SOURCE_DIR) + "/README.md");
    const int statuses[] = {ExitDone,        ExitCannotStart,   ExitNothingChosen,  ExitStopped,
                            ExitRefused,     ExitHalted,        ExitHungUp,         ExitSwapFailed,
                            ExitOutOfMemory, ExitCheckProblems, ExitCheckUnreadable};
    for (int status : statuses) {
        std::string n = std::to_string(status);
        SCOPED_TRACE(n);
        EXPECT_NE(help.find("\n  " + n + std::string(5 - n.size(), ' ')), std::string::npos);
        EXPECT_NE(page.find(".TP\n.B " + n + "\n"), std::string::npos);
        EXPECT_NE(readme.find("\n| " + n + " | "), std::string::npos);
    }
}

TEST(Usage, VersionWritesTheProjectVersion) {
    CommandResult run = RunCommand({Kvfix, "--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "kvfix " KVFIX_VERSION "\n");
    EXPECT_EQ(run.errors, "");
}

TEST(Usage, VersionHasAShortForm) {
    CommandResult run = RunCommand({Kvfix, "-V"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "kvfix " KVFIX_VERSION "\n");
}

// A long option kvfix does not know ends it before the terminal is touched: a mistyped option
// never leads to a rebuild.
TEST(Usage, UnknownLongOptionsEndTheProgramAtOnce) {
    for (const char* option : {"--dry-run", "--HELP", "--version2", "--check-all"}) {
        CommandResult run = RunCommand({Kvfix, "/srv/data", option});
        SCOPED_TRACE(option);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors,
                  std::string("kvfix: unknown option '") + option + "' (see kvfix --help)\n");
    }
}

// Short forms are answered only as the whole first parameter; the rest keep their meaning as
// directories and switches, so they reach the program, which wants a terminal.
TEST(Usage, EveryOtherCommandLineGoesToTheProgram) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"-H"}, {"-help"}, {"/?"}, {"DATA", "-h"}, {"DATA", "-V"}};
    for (const auto& parameters : commandLines) {
        std::vector<std::string> argv = {Kvfix};
        argv.insert(argv.end(), parameters.begin(), parameters.end());
        CommandResult run = RunCommand(argv);
        SCOPED_TRACE(parameters[0]);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find("must be a terminal"), std::string::npos) << run.errors;
    }
}

TEST(Usage, TextThatCannotBeWrittenEndsWithExitCodeOne) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const char* parameter : {"--help", "--version"}) {
        CommandResult run = RunCommand({Kvfix, parameter}, {}, "/dev/full");
        SCOPED_TRACE(parameter);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find("kvfix: cannot write to standard output"), std::string::npos)
            << run.errors;
    }
}

}  // namespace

// The check runs without a terminal (standard input is /dev/null here) and reads DOS paths
// through KVDRIVES.
TEST(Usage, TheCheckNeedsNoTerminal) {
    TempDir dir;
    WriteFileBytes(dir.path() / "ORDERS.BLF", std::vector<uint8_t>(10, 0));
    const std::string shortFile = (dir.path() / "ORDERS.BLF").string();
    CommandResult run = RunCommand({Kvfix, "--check", shortFile, "Q:\\NONE.BLF"});
    EXPECT_EQ(run.exitCode, 21);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, shortFile +
                              ": not a data file of this application: 10 bytes, shorter than its "
                              "status record of 255 bytes\n"
                              "Q:\\NONE.BLF: cannot be read: no such drive\n");

    run = RunCommand({Kvfix, "--check", "--format=json", "Q:\\ORDERS.BLF"},
                     {"KVDRIVES=C=/;Q=" + dir.path().string()});
    EXPECT_EQ(run.exitCode, 21);
    EXPECT_EQ(run.output.rfind("{\"file\":\"Q:\\\\ORDERS.BLF\",\"verdict\":\"not-a-data-file\"", 0),
              0u)
        << run.output;
}
