// The report of an error of the language run time that the code does not trap: an open or read
// error in a side file (the language file, the window definitions file, the settings file), or
// a side file that ends inside a section or a definition.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"
#include "platform/short_str.h"

// Run-time error numbers of the input and output errors reported here.
enum RunTimeErrorCode : int16_t {
    RunTimeFileNotFound = 2,
    RunTimePathNotFound = 3,
    RunTimeTooManyFiles = 4,
    RunTimeAccessDenied = 5,
    RunTimeInvalidHandle = 6,
    RunTimeDiskReadError = 100,  // a read past the end of the file, or one the host refused
};

// The run-time error number for a DOS code from a side file's open or read (a read fault is
// the disk read error, 100).
int16_t RunTimeErrorFromDos(int16_t dosCode);
// The short English name of a run-time error number ("Disk read error").
const char* RunTimeErrorName(int16_t code);

// Writes "Runtime error <code>: <name> in <file>" on the plain console and ends the program
// with `code` as its exit code.
[[noreturn]] void ReportRunTimeError(int16_t code, const PathText& fileName);

// A side file read in order through a buffer that holds a whole side file of the usual size in
// one read; a read error closes it and is reported as the run time's untrapped error. The caller
// opens `handle` and closes it at the end.
struct SideFileReader {
    PathText path;
    DosHandle handle = NoHandle;
    uint8_t buffer[4096];
    uint32_t length = 0;
    uint32_t position = 0;

    // Reads the next buffer's worth when the buffer is used up; false at the end of the file.
    bool Fill();
    // The next byte, or -1 at the end of the file.
    int Next();
    // The next `count` bytes into `out`, copied a buffer's run at a time; false when the file
    // ends first (the bytes up to its end are in `out`).
    bool Take(uint8_t* out, uint32_t count);
    // Closes the file and reports `code` for it.
    [[noreturn]] void Fail(int16_t code);
};
