// Fuzz target: a data file and its index files read by the check, under the small layout. The
// input is byte 0 (bit 0: ORDERS.K1 is present, bit 1: ORDERS.K2), then the data file and each
// present index file, each as a 16-bit little-endian length and that many bytes (the last one
// takes what is left when the length runs past the end).
//
// Properties checked: a second check of the same files gives the same verdict, counts and
// reports; the JSON report is one JSON object (the JSON library reads it); the verdict agrees
// with the problems found. (That the report's bytes are the ones the JSON library writes for the
// same document is the check tests' to show.)
// The JSON library is the target's yardstick, not code under test: it and the standard library
// code it instantiates are compiled without coverage (first, so that it holds for the templates
// both use), so that their paths neither steer the fuzzer nor cost the tracing of every byte the
// library reads. ASan and UBSan stay on.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include <nlohmann/json.hpp>
#pragma clang attribute pop

#include <algorithm>

#include "check/check.h"
#include "fuzz_support.h"

namespace {

// Writes the next part of the input, its length and then its bytes, as the scratch file `name`.
void WritePart(const char* name, const uint8_t*& data, size_t& size) {
    size_t length = 0;
    if (size >= 2) {
        length = data[0] | size_t{data[1]} << 8;
        data += 2;
        size -= 2;
    } else {
        data += size;
        size = 0;
    }
    length = std::min(length, size);
    WriteScratchFile(name, data, length);
    data += length;
    size -= length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t present = data[0];
    data += 1;
    size -= 1;
    StartFuzzPlatform();
    WritePart("ORDERS.BLF", data, size);
    for (int j = 1; j <= 2; ++j)
        if (present & j) WritePart(j == 1 ? "ORDERS.K1" : "ORDERS.K2", data, size);
    const std::string path = ScratchPath("ORDERS.BLF");
    FileCheck first = CheckDataFile(path, SmallLayout());
    FileCheck second = CheckDataFile(path, SmallLayout());
    auto sameProblem = [](const CheckProblem& a, const CheckProblem& b) {
        return a.file == b.file && a.where == b.where && a.kind == b.kind && a.text == b.text;
    };
    if (first.verdict != second.verdict || first.why != second.why ||
        first.records != second.records || first.memoRecords != second.memoRecords ||
        first.deletedSlots != second.deletedSlots ||
        first.problems.counts != second.problems.counts ||
        !std::equal(first.problems.kept.begin(), first.problems.kept.end(),
                    second.problems.kept.begin(), second.problems.kept.end(), sameProblem))
        FuzzFinding("a second check of the same files disagrees with the first");
    const std::string json = JsonReport(first);
    if (!json.starts_with("{") || !json.ends_with("}\n") || !nlohmann::json::accept(json))
        FuzzFinding("the JSON report is not one JSON object");
    (void)PlainReport(first);
    if (first.verdict == CheckVerdict::Sound && first.problems.Total() != 0)
        FuzzFinding("a file with problems is called sound");
    if (first.verdict == CheckVerdict::NeedsRebuild && first.problems.Total() == 0)
        FuzzFinding("a file without problems needs a rebuild");
    ClearScratch();
    return 0;
}
