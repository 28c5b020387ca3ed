// The report of an untrapped run-time error and its exit code.
#include "runtime/run_time_error.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"

// Turns DOS error codes into run-time error numbers, prints the report that ends the program, and
// reads side files in order through a buffer. Next and Take both get their bytes through Fill,
// which refills the buffer once position reaches length. A refused read goes from Fill to Fail and
// does not come back, so their callers have only the end of the file to handle.
int16_t RunTimeErrorFromDos(int16_t dosCode) {
    switch (dosCode) {
        case DosFileNotFound:
            return RunTimeFileNotFound;
        case DosPathNotFound:
        case DosInvalidDrive:
            return RunTimePathNotFound;
        case DosTooManyOpenFiles:
            return RunTimeTooManyFiles;
        case DosAccessDenied:
            return RunTimeAccessDenied;
        case DosInvalidHandle:
            return RunTimeInvalidHandle;
        default:
            return RunTimeDiskReadError;
    }
}

const char* RunTimeErrorName(int16_t code) {
    switch (code) {
        case RunTimeFileNotFound:
            return "File not found";
        case RunTimePathNotFound:
            return "Path not found";
        case RunTimeTooManyFiles:
            return "Too many open files";
        case RunTimeAccessDenied:
            return "File access denied";
        case RunTimeInvalidHandle:
            return "Invalid file handle";
        case RunTimeDiskReadError:
            return "Disk read error";
        default:
            return "Input/output error";
    }
}

void ReportRunTimeError(int16_t code, const PathText& fileName) {
    Text line = "Runtime error ";
    char number[8];
    char* end = std::to_chars(number, number + sizeof number, code < 0 ? 0 : code).ptr;
    // to_chars writes no terminator, so the length comes from the end pointer.
    line.Append(number, static_cast<size_t>(end - number));
    line.Append(": ");
    line.Append(RunTimeErrorName(code));
    line.Append(" in ");
    line.Append(fileName);
    ConsoleWriteLine();
    ConsoleWriteLine(line);
    EndProgram(code);
}

bool SideFileReader::Fill() {
    if (position < length) return true;
    int16_t error = DosRead(handle, buffer, sizeof buffer, length);
    // Offsets restart with the new contents; at the end of the file both are 0, so a further call
    // tries the read again.
    position = 0;
    if (error != DosOk) Fail(RunTimeErrorFromDos(error));
    return length > 0;
}

int SideFileReader::Next() {
    // A byte FFh comes back as 255, distinct from -1.
    return Fill() ? buffer[position++] : -1;
}

bool SideFileReader::Take(uint8_t* out, uint32_t count) {
    while (count > 0) {
        if (!Fill()) return false;
        // With 4 bytes left and 10 wanted, this copies 4, and the next pass refills and copies 6.
        const uint32_t run = std::min(count, length - position);
        std::memcpy(out, buffer + position, run);
        out += run;
        position += run;
        count -= run;
    }
    return true;
}

void SideFileReader::Fail(int16_t code) {
    // Closed first, as the report does not return.
    DosClose(handle);
    ReportRunTimeError(code, path);
}
