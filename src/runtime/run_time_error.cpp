// The report of an untrapped run-time error and its exit code.
#include "runtime/run_time_error.h"

#include <charconv>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"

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
    line.Append(number, static_cast<size_t>(end - number));
    line.Append(": ");
    line.Append(RunTimeErrorName(code));
    line.Append(" in ");
    line.Append(fileName);
    ConsoleWriteLine();
    ConsoleWriteLine(line);
    EndProgram(code);
}

int SideFileReader::Next() {
    if (position == length) {
        int16_t error = DosRead(handle, buffer, sizeof buffer, length);
        position = 0;
        if (error != DosOk) Fail(RunTimeErrorFromDos(error));
        if (length == 0) return -1;
    }
    return buffer[position++];
}

void SideFileReader::Fail(int16_t code) {
    DosClose(handle);
    ReportRunTimeError(code, path);
}
