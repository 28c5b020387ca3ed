// kvfix: the command line, then the mode it chooses; the interactive run starts the platform
// (the run time and the console), then the program.
#include <cstdio>

#include "check/check.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/dos_paths.h"
#include "platform/exit_status.h"
#include "platform/platform_start.h"
#include "usage.h"

int main(int argc, char** argv) {
    CommandOptions options = TakeCommandOptions(argc, argv);
    if (options.mode == RunMode::Check) {
        // Read-only and without a terminal: only the drive map is needed, for DOS paths.
        ConfigureDrivesFromEnvironment();
        return RunCheck(options.files, options.format == CheckFormat::Json, ThisBuildTables(),
                        stdout);
    }
    if (options.mode == RunMode::Batch) RunBatch(options, ThisBuildTables());
    if (options.mode != RunMode::Interactive) {
        std::fprintf(stderr, "kvfix: this mode is not built yet\n");
        return ExitCannotStart;
    }
    if (!StartPlatform(options.ProgramArgc(), options.ProgramArgv())) return ExitCannotStart;
    KeepBackup = options.backup;
    RunProgram(ThisBuildTables());
}
