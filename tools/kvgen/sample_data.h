// Sample data files of any layout (this build's by default), made from a seed so that every run
// with the same settings writes the same bytes. They serve the demo, the end-to-end tests and the
// benchmarks. The file is written byte by byte from the file format, not through the engine.
#pragma once

#include <cstdint>
#include <string>

#include "layout/layout.h"

struct SampleSettings {
    int32_t slots = 1000;  // slots after the status record
    uint64_t seed = 1;
    int deletedPercent = 10;   // share of slots that are deleted (on the deleted-slot chain)
    int memoPercent = 10;      // share of slots that are memo records
    int repeatedPercent = 10;  // share of live records whose key fields repeat another's
    int orphanPercent = 5;     // share of memo records no live record reaches
    int brokenLinks = 1;       // memo chains whose last link points past the end of the file
    int keyPool = 64;          // how many key sets the repeating records share
    // The description of the file: this build's unless a layout file gives another.
    DataFileLayout layout = ThisBuildTables().fileSet.at(0);
};

struct SampleSummary {
    int32_t live = 0, memo = 0, deleted = 0, orphanMemo = 0, brokenLinks = 0;
};

// Writes the data file at `hostPath`; false with `error` set when it cannot be written.
bool WriteSampleDataFile(const std::string& hostPath, const SampleSettings& settings,
                         SampleSummary& summary, std::string& error);
