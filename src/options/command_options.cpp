// Reading the long options of the command line.
#include "options/command_options.h"

#include <cstring>

namespace {

// Reads argv in one pass and then makes the checks that need the whole line. Long options set
// fields of the options, while other arguments are collected as operands, which become files in
// check and batch mode and programArgs otherwise. The first error is kept and reading goes on, so
// the options mean something only when reading.error is empty.
bool StartsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match at the start and nowhere else, so the rest of
    // the text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

// The backup switch, written like the other switches: "-" or "/", either case.
bool IsBackupSwitch(const std::string& arg) {
    return arg == "-B" || arg == "-b" || arg == "/B" || arg == "/b";
}

// The value of "--name=VALUE" or of "--name VALUE" (taking the next argument); false when
// neither form gives one.
bool OptionValue(const std::string& arg, const char* name, int argc, const char* const* argv,
                 int& i, std::string& value) {
    std::string withEquals = std::string(name) + "=";
    if (StartsWith(arg, withEquals.c_str())) {
        // "--layout=" with nothing after it fails like a missing value.
        value = arg.substr(withEquals.size());
        return !value.empty();
    }
    if (arg != name || i + 1 >= argc || argv[i + 1] == nullptr) return false;
    // Moving the caller's loop index keeps the value from being read again as an argument of its
    // own.
    value = argv[++i];
    return !value.empty();
}

bool ReadPolicy(const std::string& text, DuplicatePolicy& policy) {
    struct Name {
        const char* text;
        DuplicatePolicy policy;
    };
    static const Name names[] = {{"stop", DuplicatePolicy::Stop},
                                 {"keep-existing", DuplicatePolicy::KeepExisting},
                                 {"keep-new", DuplicatePolicy::KeepNew},
                                 {"keep-both", DuplicatePolicy::KeepBoth}};
    // The comparison is exact and case counts. An unknown word leaves policy unchanged.
    for (const Name& name : names)
        if (text == name.text) {
            policy = name.policy;
            return true;
        }
    return false;
}

std::string ModeName(RunMode mode) {
    switch (mode) {
        case RunMode::Check:
            return "--check";
        case RunMode::Batch:
            return "--batch";
        case RunMode::PrintLayout:
            return "--print-layout";
        default:
            // Interactive has no option of its own. The callers ask for a name once they know the
            // mode is another one.
            return "";
    }
}

}  // namespace

OptionsReading ReadCommandOptions(int argc, const char* const* argv) {
    OptionsReading reading;
    CommandOptions& options = reading.options;
    // The first entry is filled even without an argv[0], because the platform expects the program
    // there. The entries are pointers into argv, not copies, so argv must outlive the options.
    options.programArgs.push_back(argc > 0 && argv[0] ? argv[0] : "kvfix");
    bool formatGiven = false, duplicatesGiven = false, operandsOnly = false;
    std::vector<const char*> operands;

    auto setMode = [&](RunMode mode) {
        // Repeating one mode is accepted. For two different ones the message names the earlier
        // first, as in "--check and --batch cannot be given together".
        if (options.mode != RunMode::Interactive && options.mode != mode && reading.error.empty())
            reading.error = ModeName(options.mode) + " and " + ModeName(mode) +
                            " cannot be given together";
        options.mode = mode;
    };
    auto fail = [&](const std::string& why) {
        // Later failures are often a result of the first, so they do not replace its message.
        if (reading.error.empty()) reading.error = why;
    };

    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        std::string arg = argv[i];
        // -h and -V only as the whole first parameter: later, "-H" and the like keep their DOS
        // meaning (a switch the program does not know, so it is ignored).
        if (i == 1 && arg == "-h") reading.help = true;
        if (i == 1 && arg == "-V") reading.version = true;
        // Switches such as -K land here because they have a single dash, and after "--" so do
        // names that begin with two dashes.
        if (operandsOnly || !StartsWith(arg, "--")) {
            if (IsBackupSwitch(arg)) {
                options.backup = true;
            } else if (!(i == 1 && (arg == "-h" || arg == "-V"))) {
                operands.push_back(argv[i]);
            }
            continue;
        }
        std::string value;
        if (arg == "--") {
            operandsOnly = true;
        } else if (arg == "--help") {
            reading.help = true;
        } else if (arg == "--version") {
            reading.version = true;
        } else if (arg == "--check") {
            setMode(RunMode::Check);
        } else if (arg == "--batch") {
            setMode(RunMode::Batch);
        } else if (arg == "--print-layout") {
            setMode(RunMode::PrintLayout);
        } else if (arg == "--backup") {
            options.backup = true;
        } else if (StartsWith(arg, "--format")) {
            if (!OptionValue(arg, "--format", argc, argv, i, value))
                fail("--format needs a value: text or json");
            else if (value == "text")
                options.format = CheckFormat::Plain;
            else if (value == "json")
                options.format = CheckFormat::Json;
            else
                fail("--format must be text or json, not '" + value + "'");
            // Kept apart from options.format because an explicit "text" equals the default and
            // could not be told from an option that was not given.
            formatGiven = true;
        } else if (StartsWith(arg, "--duplicates")) {
            if (!OptionValue(arg, "--duplicates", argc, argv, i, value))
                fail("--duplicates needs a value: keep-existing, keep-new, keep-both or stop");
            else if (!ReadPolicy(value, options.duplicates))
                fail("--duplicates must be keep-existing, keep-new, keep-both or stop, not '" +
                     value + "'");
            // As with the format, an explicit "stop" is also the default, so the value alone would
            // not show that the option was used.
            duplicatesGiven = true;
        } else if (StartsWith(arg, "--layout")) {
            if (!OptionValue(arg, "--layout", argc, argv, i, value))
                fail("--layout needs the path of a layout file");
            else
                options.layoutPath = value;
        } else {
            fail("unknown option '" + arg + "'");
        }
    }

    // Operands are sorted out after the loop because the mode may follow them, as in "kvfix
    // DATA.DAT --check".
    if (options.mode == RunMode::Check || options.mode == RunMode::Batch) {
        for (const char* operand : operands) options.files.emplace_back(operand);
        if (options.files.empty()) fail(ModeName(options.mode) + " needs at least one data file");
    } else {
        options.programArgs.insert(options.programArgs.end(), operands.begin(), operands.end());
    }
    // The program's own name is the first entry, so a size over 1 means that an operand was given.
    if (options.mode == RunMode::PrintLayout && options.programArgs.size() > 1)
        fail("--print-layout takes no data file or directory");
    if (formatGiven && options.mode != RunMode::Check) fail("--format is an option of --check");
    if (duplicatesGiven && options.mode != RunMode::Batch)
        fail("--duplicates is an option of --batch");
    // The flag is set by the short switch as well as by --backup, so this refuses both forms under
    // --check and --print-layout.
    if (options.backup && options.mode != RunMode::Interactive && options.mode != RunMode::Batch)
        fail("--backup is an option of a rebuild");
    return reading;
}
