// Fuzz target: a data file rebuilt by the whole program on the memory device, as batch mode runs
// it (no key is read, the screen is only video memory). The first byte chooses the duplicate
// rule; the rest is ORDERS.BLF under a small layout of 40-byte records with a memo field, one
// index refusing equal keys and one accepting them (SmallLayout).
//
// Properties checked beyond the sanitizers:
// - the program ends (no wait for a key, no hang) with the file rebuilt, refused or stopped, or
//   halted in the engine on a file shorter than one record;
// - a run that did not rebuild leaves the data file as it was and no file of its own behind;
// - a rebuilt set passes the check (warnings aside), no temporary file stays, and every live
//   record of the input is in the new data file or the lost-and-found file.
#include "check/check.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/exit_status.h"

namespace {

constexpr size_t RecordLength = 40;

// Records (slot mark 0) of a data file image.
int32_t LiveRecords(const std::vector<uint8_t>& bytes) {
    int32_t live = 0;
    for (size_t at = RecordLength; at + RecordLength <= bytes.size(); at += RecordLength)
        live += GetI32(bytes.data() + at) == 0;
    return live;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const GeneratedTables& tables = SmallLayout();
    StartFuzzPlatform();
    const std::vector<uint8_t> input(data + 1, data + size);
    WriteScratchFile("ORDERS.BLF", input.data(), input.size());
    const int code =
        RunBatchRebuild("C:\\ORDERS.BLF", tables, static_cast<DuplicatePolicy>(data[0] % 4));
    if (code < 0) FuzzFinding("the program did not end");

    for (const char* name : {"ORDERS.TMP", "ORDERS.T1", "ORDERS.T2", "ORDERS.SWP"})
        if (ScratchFileExists(name)) FuzzFinding("a temporary file stayed");
    if (code != ExitDone) {
        // The engine halts on a file it cannot take as records at all, and only then.
        const bool halted = code == ExitHalted && input.size() < RecordLength;
        if (code != ExitRefused && code != ExitStopped && !halted)
            FuzzFinding("the run ended neither rebuilt, refused nor stopped");
        if (ScratchFileBytes("ORDERS.BLF") != input)
            FuzzFinding("a run that did not rebuild changed the data file");
    } else {
        FileCheck check = CheckDataFile(ScratchPath("ORDERS.BLF"), tables);
        if (check.verdict != CheckVerdict::Sound) FuzzFinding("the rebuilt set fails the check");
        const int32_t kept = LiveRecords(ScratchFileBytes("ORDERS.BLF"));
        const int32_t lost = LiveRecords(ScratchFileBytes("ORDERS.LOS"));
        if (kept + lost != LiveRecords(input)) FuzzFinding("a live record was not accounted for");
    }
    ClearScratch();
    return 0;
}
