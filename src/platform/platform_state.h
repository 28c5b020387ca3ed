// The platform's own pieces shared between its files: state resets for the test start-up, the
// video mode switch, the keyboard's scan codes, the retry of interrupted host calls and the
// parsing of DOS paths. Not for use outside src/platform.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <cstdint>

// Sets the text mode (3, 7, 0 to 2, with Font8x8 for 50 rows) and the screen size that goes with
// it; leaves video memory as it is.
void SelectVideoMode(uint16_t mode);

// The scan code of the US-layout key that types a printable ASCII character, plain or shifted
// (0 for none).
uint8_t KeyScanCode(uint8_t character);

// Makes the host call again while a signal interrupts it; the host's result (-1 with errno set).
template <typename HostCall>
ssize_t RetryInterrupted(HostCall hostCall) {
    ssize_t done;
    do {
        done = hostCall();
    } while (done < 0 && errno == EINTR);
    return done;
}

// Each piece of platform state put back to its start value.
void ResetVideoState();
void ResetInputState();
void ResetConsoleState();
void ResetPresentClock();
void ResetSystemState();

#include <string>
#include <vector>

// A DOS path taken apart: its drive letter and its components from the drive root, with "." and
// ".." already applied (never above the root) and each name kept as written.
struct DosPathParts {
    char drive = 'C';
    std::vector<std::string> components;
};
// Parses `dosPath` against the current drive and that drive's current directory. DosInvalidDrive
// for a drive letter that is not mapped (unless `textual`, which treats it as at its root).
int16_t ParseDosPath(const char* dosPath, DosPathParts& parts, bool textual = false);
// The full DOS form "C:\A\B", upper-cased.
std::string FullDosText(const DosPathParts& parts);
// The host path of parsed parts, one component at a time (see dos_paths.h).
int16_t ResolveParts(const DosPathParts& parts, std::string& hostPath);
// ResolveDosPath that also gives the parsed parts.
int16_t ParseAndResolve(const char* dosPath, DosPathParts& parts, std::string& hostPath,
                        int capacity = 79);
// The host path of `name` in host directory `directory` (which may be "/").
std::string JoinHost(const std::string& directory, const std::string& name);
// ASCII upper case of a name.
std::string UpperAscii(const std::string& text);
