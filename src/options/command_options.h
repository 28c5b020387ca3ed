// The command line of kvfix: its long options and the mode they choose, read before the platform
// starts so that a mode without a terminal never touches it and no mistyped option can lead to a
// rebuild. What is left (the directory and the DOS-style switches -LCD, -CS, -K) goes to the
// platform for the interactive run, as the program has always read it.
#pragma once

#include <string>
#include <vector>

enum class RunMode { Interactive, Check, Batch, PrintLayout };

// How batch mode settles a key that an index refuses, without asking.
enum class DuplicatePolicy { Stop, KeepExisting, KeepNew, KeepBoth };

enum class CheckFormat { Plain, Json };

struct CommandOptions {
    RunMode mode = RunMode::Interactive;
    std::vector<std::string> files;  // the data files of --check and --batch
    bool backup = false;             // -B, --backup: keep the replaced files
    DuplicatePolicy duplicates = DuplicatePolicy::Stop;
    CheckFormat format = CheckFormat::Plain;
    std::string layoutPath;  // --layout FILE; empty: KVLAYOUT or the search
    // argv[0] and every parameter that is not a long option, for the platform.
    std::vector<const char*> programArgs;
    int ProgramArgc() const { return static_cast<int>(programArgs.size()); }
    const char* const* ProgramArgv() const { return programArgs.data(); }
};

// The outcome of reading a command line: the options, or the one line that says what is wrong.
struct OptionsReading {
    CommandOptions options;
    std::string error;  // empty when the command line is sound
    bool help = false;
    bool version = false;
};

// Reads argv (argv[0] is the program); pure, for tests.
OptionsReading ReadCommandOptions(int argc, const char* const* argv);
