// Trapping of I/O failures: noting a failure, the fatal error log, the attempt loop's end of an
// attempt with the lock prompt and the halt screen.
#include <charconv>
#include <cstdint>

#include "engine/index_file.h"
#include "engine/record_file.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"

namespace {

struct CodeText {
    int16_t code;
    const char* text;
};

constexpr CodeText codeTexts[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {1000, "Record size is greater than max record size"},
    {1001, "Record size is too small"},
    {1002, "Key length is greater than max key length"},
    {1003, "Data File created with different record size"},
    {1004, "Index File created with different key or page size"},
    {1005, "Not enough memory for page stack"},
    {2000, "Illegal attempt to alter the STATUS record"},
};

// Appends a number in decimal, without leading zeros or fill.
template <int N>
void AppendNumber(ShortStr<N>& text, int64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.Append(digits, static_cast<size_t>(end - digits));
}

bool WriteLine(DosHandle handle, const ShortStr<255>& line) {
    uint32_t written = 0;
    if (DosWrite(handle, line.data, line.len, written) != 0 || written != line.len) return false;
    return DosWrite(handle, "\r\n", 2, written) == 0 && written == 2;
}

void WriteRow(int row, const ShortStr<255>& text) {
    GotoXY(1, row);
    ClrEol();
    ConsoleWrite(text);
}

// Asks the operator whether to retry a lock that outlasted the retry budget; true for R.
bool OperatorRetries() {
    GotoXY(1, 1);
    ClrEol();
    ConsoleWrite("Unexpected Locked Index ?? \"R\"etry or \"A\"bort Program [R/A] : ");
    uint8_t answer = 0;
    while (answer != 'R' && answer != 'A') {
        answer = ReadKey();
        // An extended key comes as 0 and its scan code; the scan code is no answer.
        if (answer == 0) {
            ReadKey();
            continue;
        }
        if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 'a' + 'A');
    }
    GotoXY(1, 1);
    ClrEol();
    return answer == 'R';
}

// The fatal failures of this thread, when it is a worker; null on the program's own thread.
thread_local DeferredFailure* deferral = nullptr;

[[noreturn]] void HaltProgram(int16_t code) {
    // No worker may go on with the files the hook takes away.
    AbandonKeyWorkers();
    if (void (*hook)() = HaltHook) {
        HaltHook = nullptr;
        hook();
    }
    ShortStr<255> first = "System Halted Due To Fatal I\\O Error : ";
    AppendNumber(first, code);
    WriteRow(1, first);
    WriteRow(2, ErrorText(code));
    WriteRow(3, "Press Any Key...");
    if (!Unattended) ReadKey();
    EndProgram(ExitHalted);
}

}  // namespace

ShortStr<255> ErrorText(int16_t code) {
    for (const CodeText& entry : codeTexts)
        if (entry.code == code) return entry.text;
    return "UnRecognized";
}

bool WriteFatalLog(const ShortStr<255>& path, RecordNumber n) {
    DosHandle log = NoHandle;
    if (DosCreate("KVIOERR.OR", log) != 0) return false;

    DosDateTime now = DosGetDateTime();
    ShortStr<255> stamp = "Database I/O Fatal Error generated at  ";
    AppendNumber(stamp, now.hour);
    stamp.Append(':');
    AppendNumber(stamp, now.minute);
    stamp.Append(':');
    AppendNumber(stamp, now.second);
    stamp.Append(' ');
    AppendNumber(stamp, now.month);
    stamp.Append('/');
    AppendNumber(stamp, now.day);
    stamp.Append('/');
    AppendNumber(stamp, now.year);

    ShortStr<255> error = "Error ";
    AppendNumber(error, EngineStatus);
    error.Append(ErrorText(EngineStatus));

    bool written =
        WriteLine(log, stamp) && WriteLine(log, "") && WriteLine(log, error) && WriteLine(log, "");
    if (written && !path.Empty()) {
        ShortStr<255> file = "File: ";
        file.Append(path.Copy(1, EnginePathCapacity));
        ShortStr<255> record = "Record: ";
        AppendNumber(record, n);
        written = WriteLine(log, file) && WriteLine(log, record);
    }
    return DosClose(log) == 0 && written;
}

void DeferFailures(DeferredFailure& failure) {
    deferral = &failure;
}

void HaltForFailure(const DeferredFailure& failure) {
    EngineStatus = failure.code;
    if (failure.logged) WriteFatalLog(failure.path, failure.record);
    HaltProgram(failure.code);
}

void NoteFailure(const RecordFile& file, RecordNumber n) {
    if (EngineErrorLatched || EngineStatus == 0) return;
    if (deferral != nullptr) {
        // Logged by the thread that halts, with what it would have logged here.
        if (deferral->code == 0) *deferral = DeferredFailure{EngineStatus, file.path, n, true};
        EngineErrorLatched = true;
        return;
    }
    if (!(SharedAccess && EngineStatus == CodeDiskRead)) WriteFatalLog(file.path, n);
    EngineErrorLatched = true;
}

void ClearEngineError() {
    EngineErrorLatched = false;
    EngineStatus = 0;
}

bool EndAttempt(int16_t& counter) {
    if (!EngineErrorLatched) return true;
    if (deferral != nullptr) {
        // A worker never retries nor halts: the failure stays latched and kept.
        if (deferral->code == 0)
            deferral->code = EngineStatus != 0 ? EngineStatus : int16_t{CodeDiskRead};
        return true;
    }
    int16_t code = EngineStatus;
    --counter;
    bool halt = true;
    if (SharedAccess && code == CodeDiskRead) {
        halt = false;
        if (counter == 0) {
            if (OperatorRetries())
                counter = IndexRetryCount;
            else
                halt = true;
        }
    }
    if (counter >= 0) ClearEngineError();
    if (halt) HaltProgram(code);
    return false;
}
