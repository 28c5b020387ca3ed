// Fuzz target: a data file rebuilt by the whole program on the memory device. The input is
// ORDERS.BLF; kvfix starts, the operator picks the file and the rebuild runs to its end.
//
// Properties checked beyond the sanitizers:
// - the program ends (no wait with the script used up, no hang);
// - it halts in the engine only for a file shorter than one record, and then leaves it as it was;
// - otherwise every whole slot whose SlotMark is 0 is copied, the new file holds those records
//   and their memo records only, the TMP file is gone and the first index is a sound tree
//   holding one entry per copied record.
#include "driver/rebuild.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/exit_chain.h"
#include "support/data_file_reader.h"
#include "support/index_checker.h"
#include "driver/file_set.h"

namespace {

constexpr size_t RecordLength = 255;

bool Halted(const MemoryDevice& device) {
    return device.RowText(1).starts_with("System Halted Due To Fatal I\\O Error");
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryDevice& device = StartFuzzPlatform();
    WriteScratchFile("ORDERS.BLF", data, size);
    device.Enter();
    device.Wait(20000);
    device.Key(' ');
    bool ended = false;
    try {
        RunProgram(ThisBuildTables());
    } catch (const ProgramEnded&) {
        ended = true;
    } catch (const DeviceGaveUp&) {
    }
    if (!ended) FuzzFinding("the program did not end");

    int32_t live = 0;
    for (size_t slot = 1; (slot + 1) * RecordLength <= size; ++slot)
        live += GetI32(data + slot * RecordLength) == 0;
    if (Halted(device)) {
        if (size >= RecordLength) FuzzFinding("the engine halted on a file it could open");
        if (ReadFileBytes(ScratchPath("ORDERS.BLF")) != std::vector<uint8_t>(data, data + size))
            FuzzFinding("a halted run changed the data file");
    } else {
        if (CopiedCount != live) FuzzFinding("a live record was not copied");
        // The new file: whole records, no deleted slot, and no live mark but on the records
        // copied (a memo copy with a live mark would be a record that was never there).
        std::vector<uint8_t> rebuilt = ReadFileBytes(ScratchPath("ORDERS.BLF"));
        if (rebuilt.size() < RecordLength || rebuilt.size() % RecordLength != 0)
            FuzzFinding("the new data file is not whole records");
        if (GetI32(rebuilt.data()) != -1) FuzzFinding("the new data file has deleted slots");
        int32_t marked = 0;
        for (size_t at = RecordLength; at + RecordLength <= rebuilt.size(); at += RecordLength)
            marked += GetI32(rebuilt.data() + at) == 0;
        if (marked != CopiedCount) FuzzFinding("the new data file holds records never copied");
        if (!ReadFileBytes(ScratchPath("ORDERS.TMP")).empty()) FuzzFinding("the TMP file stayed");
        std::string index = ScratchPath("ORDERS.K1");
        if (!CheckIndexFile(index, 20, true).empty()) FuzzFinding("the first index is not sound");
        if (ReadIndexEntries(index, 20).size() != static_cast<size_t>(live))
            FuzzFinding("the first index does not hold every copied record");
    }
    ReleaseFileSet();
    ClearScratch();
    return 0;
}
