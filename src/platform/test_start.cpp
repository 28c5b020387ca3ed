// Start-up of the platform for tests: every piece of platform state starts afresh.
#include <signal.h>

#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/platform_start.h"
#include "platform/platform_state.h"

void StartPlatformForTests(int argc, const char* const* argv, const char* driveMap,
                           Device& device) {
    signal(SIGXFSZ, SIG_IGN);
    ResetExitChain();
    Unattended = false;
    SetDevice(&device);
    SetCommandLine(argc, argv);
    ResetVideoState();
    ResetInputState();
    ResetConsoleState();
    ResetSystemState();
    ConfigureDrives(driveMap);
}
