// kvfix: the command line, then the layout in force, then the mode they choose; the interactive
// run starts the platform (the run time and the console), then the program.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "check/check.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/dos_paths.h"
#include "platform/exit_status.h"
#include "platform/platform_start.h"
#include "usage.h"

namespace {

// --print-layout: the layout in force on standard output, in the layout file format.
int PrintLayout(const LayoutInForce& layout) {
    std::string text = layout.source == LayoutSource::BuiltIn
                           ? "# The built-in description.\n"
                           : "# The layout of " + layout.fileName + ".\n";
    text += LayoutText(layout.tables);
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr, "kvfix: cannot write to standard output: %s\n", std::strerror(errno));
        return ExitCannotStart;
    }
    return ExitDone;
}

// --check: each file under the layout in force for it, the named one or else the one beside
// it; every file's layout is read and checked before the first file is.
int CheckUnderLayouts(const CommandOptions& options, const LayoutInForce& named, bool isNamed) {
    const bool json = options.format == CheckFormat::Json;
    if (isNamed) return RunCheck(options.files, json, named.tables, stdout);
    std::vector<LayoutInForce> layouts(options.files.size());
    for (size_t i = 0; i < options.files.size(); ++i) {
        PathText directory;  // none when no drive holds the file: the check says so itself
        DataDirectoryOf(options.files[i], directory);
        std::string error;
        if (!FindLayout(directory, layouts[i], error)) {
            std::fprintf(stderr, "kvfix: %s\n", error.c_str());
            return ExitCannotStart;
        }
    }
    // The statuses in the order they outrank each other.
    const int order[] = {ExitDone, ExitCheckProblems, ExitCheckUnreadable, ExitCannotStart};
    auto rank = [&](int status) { return std::find(std::begin(order), std::end(order), status); };
    int worst = ExitDone;
    for (size_t i = 0; i < options.files.size(); ++i) {
        int status = RunCheck({options.files[i]}, json, layouts[i].tables, stdout);
        if (rank(status) > rank(worst)) worst = status;
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    CommandOptions options = TakeCommandOptions(argc, argv);
    // The layout named by --layout or KVLAYOUT is read and checked before anything else; the
    // interactive and batch runs look for one beside each data file once it is known, the check
    // beside each file before it starts.
    LayoutInForce layout;
    bool named = false;
    std::string error;
    if (!options.layoutPath.empty() || std::getenv("KVLAYOUT") ||
        options.mode != RunMode::Interactive)
        ConfigureDrivesFromEnvironment();
    PathText current;
    DosGetCurrentDir(0, current);
    bool sound = options.mode == RunMode::PrintLayout
                     ? TakeLayoutInForce(options.layoutPath, current, layout, named, error)
                     : ReadLayoutOfCommand(options.layoutPath, layout, named, error);
    if (!sound) {
        std::fprintf(stderr, "kvfix: %s\n", error.c_str());
        return ExitCannotStart;
    }
    if (options.mode == RunMode::PrintLayout) return PrintLayout(layout);
    RunLayoutName = layout.fileName;
    SearchLayoutAfterChoice = !named;
    if (options.mode == RunMode::Check) return CheckUnderLayouts(options, layout, named);
    if (options.mode == RunMode::Batch) RunBatch(options, layout.tables);
    if (!StartPlatform(options.ProgramArgc(), options.ProgramArgv())) return ExitCannotStart;
    KeepBackup = options.backup;
    RunProgram(layout.tables);
}
