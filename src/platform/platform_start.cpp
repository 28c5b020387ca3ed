// Start-up of the platform for the program itself, on the terminal device.
#include "platform/platform_start.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "platform/platform_state.h"

bool StartPlatform(int argc, const char* const* argv) {
    // A file-size limit then fails the write with EFBIG instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    SetCommandLine(argc, argv);
    ConfigureDrivesFromEnvironment();
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "kvfix: standard input and output must be a terminal\n");
        return false;
    }
    ResetVideoState();
    ResetInputState();
    // The terminal device chooses the start-up video mode and whether there is a mouse.
    std::string why;
    Device* device = CreateTerminalDevice(why);
    if (!device) {
        std::fprintf(stderr, "kvfix: cannot use the terminal: %s\n", why.c_str());
        return false;
    }
    SetDevice(device);
    ResetConsoleState();
    return true;
}
