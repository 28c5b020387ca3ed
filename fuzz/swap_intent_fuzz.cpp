// Fuzz target: the intent file of the five-file swap. The input is ORDERS.SWP, found beside a
// sound file set of the small layout (ORDERS.BLF, .K1, .K2) and a new set an earlier run left
// (ORDERS.TMP, .T1, .T2: the same records); then the whole program rebuilds ORDERS.BLF as batch
// mode does. Whatever the intent file holds, the run finishes the renames it names or drops it.
//
// Properties checked: the program ends rebuilt, or refused when the swap it finishes cannot be
// made; the intent file is gone after a rebuild; the set then passes the check and holds the
// four records.
#include <cstring>

#include "check/check.h"
#include "fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/exit_status.h"

namespace {

// A sound data file of four records and its two index files, made once by a rebuild.
struct SoundSet {
    std::vector<uint8_t> data, k1, k2;
};

std::vector<uint8_t> TextField(const char* text, size_t capacity) {
    std::vector<uint8_t> field(capacity);
    size_t length = std::strlen(text);
    field[0] = static_cast<uint8_t>(length);
    std::memcpy(field.data() + 1, text, length);
    return field;
}

const SoundSet& MakeSoundSet() {
    static const SoundSet set = [] {
        std::vector<uint8_t> bytes(40);
        PutI32(bytes.data(), -1);
        PutI32(bytes.data() + 12, 5);
        PutI32(bytes.data() + 16, 40);
        const char* codes[] = {"A1", "B2", "C3", "D4"};
        const char* cities[] = {"PARIS", "LYON", "PARIS", "NANTES"};
        for (int r = 0; r < 4; ++r) {
            std::vector<uint8_t> record(40);
            std::vector<uint8_t> code = TextField(codes[r], 11), city = TextField(cities[r], 21);
            std::copy(code.begin(), code.end(), record.begin() + 4);
            std::copy(city.begin(), city.end(), record.begin() + 19);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        StartFuzzPlatform();
        WriteScratchFile("ORDERS.BLF", bytes.data(), bytes.size());
        if (RunBatchRebuild("C:\\ORDERS.BLF", SmallLayout(), DuplicatePolicy::Stop) != ExitDone)
            FuzzFinding("the sound set cannot be made");
        SoundSet made{ScratchFileBytes("ORDERS.BLF"),
                      ScratchFileBytes("ORDERS.K1"),
                      ScratchFileBytes("ORDERS.K2")};
        ClearScratch();
        return made;
    }();
    return set;
}

void WriteSet(const char* data, const char* k1, const char* k2, const SoundSet& set) {
    WriteScratchFile(data, set.data.data(), set.data.size());
    WriteScratchFile(k1, set.k1.data(), set.k1.size());
    WriteScratchFile(k2, set.k2.data(), set.k2.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SoundSet& set = MakeSoundSet();
    StartFuzzPlatform();
    WriteSet("ORDERS.BLF", "ORDERS.K1", "ORDERS.K2", set);
    WriteSet("ORDERS.TMP", "ORDERS.T1", "ORDERS.T2", set);
    WriteScratchFile("ORDERS.SWP", data, size);
    const int code = RunBatchRebuild("C:\\ORDERS.BLF", SmallLayout(), DuplicatePolicy::Stop);
    if (code < 0) FuzzFinding("the program did not end");
    if (code == ExitDone) {
        if (ScratchFileExists("ORDERS.SWP")) FuzzFinding("the intent file stayed after a rebuild");
        FileCheck check = CheckDataFile(ScratchPath("ORDERS.BLF"), SmallLayout());
        if (check.verdict != CheckVerdict::Sound || check.records != 4)
            FuzzFinding("the set after the swap fails the check");
    } else if (code != ExitRefused && code != ExitSwapFailed) {
        FuzzFinding("the run ended neither rebuilt nor refused");
    }
    ClearScratch();
    return 0;
}
