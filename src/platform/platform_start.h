// Start-up of the platform: the command line, the drive map, and the device.
#pragma once

#include <string>

#include "platform/device.h"

// For the program: takes the command line, reads KVDRIVES, and starts the terminal device.
// Refuses to start (a line on standard error, exit code 1) when standard input or output is not
// a terminal. Returns false when the program must not go on.
bool StartPlatform(int argc, const char* const* argv);

// For batch mode: the command line, KVDRIVES, and the headless device (no terminal is touched;
// the screen lives in video memory only, the clock runs when the program waits or sleeps, the
// date is the host's). Every platform state starts afresh, so it may start once per data file.
void StartPlatformUnattended(int argc, const char* const* argv);

// For tests: the command line (argv[0] is the program), the drive map, and a device; every
// platform state (keyboard buffer, mouse, video memory, clock, text mode, console, exit chain,
// memory figure) starts afresh.
void StartPlatformForTests(int argc, const char* const* argv, const char* driveMap, Device& device);

// The terminal device (ncursesw); null with `why` set when it cannot start.
Device* CreateTerminalDevice(std::string& why);
