// Fuzz target: the command line. The input is its parameters, separated by zero bytes (at most
// 12). The long options are read (ReadCommandOptions), then what is left goes to the platform as
// the program's command line, where the DOS-style switches (-LCD, -CS, -K, also with "/") and the
// starting directory are read as an interactive run reads them.
//
// Properties checked: a sound reading of --check or --batch has its data files and gives the
// platform only the program's name; otherwise the platform gets argv[0] and the parameters that
// are no long option, in their order. A switch is given exactly when a parameter is "-" or "/"
// and its name in any case. A directory that is taken is a full DOS path of at most 79
// characters, with its drive.
#include <algorithm>
#include <cctype>

#include "dialogs/command_line.h"
#include "fuzz_support.h"
#include "platform/dos_system.h"
#include "screen/key_reader.h"
#include "screen/window_file.h"

namespace {

bool SwitchInModel(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i].substr(0, 255);
        if (a.size() != name.size() + 1 || (a[0] != '-' && a[0] != '/')) continue;
        std::transform(a.begin(), a.end(), a.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        if (a.substr(1) == name) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"kvfix"};
    std::string word;
    for (size_t i = 0; i <= size && words.size() <= 12; ++i) {
        if (i == size || data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    OptionsReading reading = ReadCommandOptions(static_cast<int>(argv.size()), argv.data());
    const CommandOptions& options = reading.options;
    if (options.programArgs.empty() || std::string(options.programArgs[0]) != "kvfix")
        FuzzFinding("the program's name is not the platform's first parameter");
    if (!reading.error.empty()) return 0;
    if (options.mode == RunMode::Check || options.mode == RunMode::Batch) {
        if (options.files.empty()) FuzzFinding("a check or batch run without a data file");
        if (options.programArgs.size() != 1)
            FuzzFinding("a check or batch run passes parameters on");
        return 0;
    }
    for (const char* arg : options.programArgs)
        if (std::string(arg).starts_with("--") &&
            std::find(words.begin(), words.end(), "--") == words.end())
            FuzzFinding("a long option reached the platform");

    StartFuzzPlatform(options.ProgramArgc(), options.ProgramArgv());
    std::vector<std::string> platformArgs(options.programArgs.begin(), options.programArgs.end());
    for (const char* name : {"LCD", "CS", "K"})
        if (SwitchGiven(name) != SwitchInModel(platformArgs, name))
            FuzzFinding("a switch is read otherwise than the model reads it");
    DataDirectory = "";
    ReadCommandLine();
    const std::string directory = DataDirectory.Str();
    if (!directory.empty()) {
        if (directory.size() > 79) FuzzFinding("a directory longer than a DOS path");
        if (directory.size() < 3 || !std::isupper(static_cast<unsigned char>(directory[0])) ||
            directory[1] != ':' || directory[2] != '\\')
            FuzzFinding("a directory that is not a full DOS path");
    }
    DataDirectory = "";
    ClearScratch();
    return 0;
}
