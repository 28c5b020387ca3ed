// Fuzz target: the layout file. The input is its text. A layout that is read must print and
// read back as the same tables (and print the same text again); a refused one must say where,
// as "FILE:LINE: reason", and leave the tables as they were. Each data file of a layout read is
// found by its name.
#include "fuzz_support.h"
#include "layout/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    GeneratedTables tables = SmallLayout();
    std::string error;
    if (!ParseLayout(text, "FUZZ.LAY", tables, error)) {
        if (!(tables == SmallLayout())) FuzzFinding("a refused layout changed the tables");
        if (!error.starts_with("FUZZ.LAY:")) FuzzFinding("a refusal does not name the file");
        return 0;
    }
    const std::string printed = LayoutText(tables);
    GeneratedTables again;
    if (!ParseLayout(printed, "PRINTED.LAY", again, error))
        FuzzFinding("a printed layout is refused");
    if (!(again == tables)) FuzzFinding("a printed layout reads back as other tables");
    if (LayoutText(again) != printed) FuzzFinding("a layout prints two ways");

    for (const DataFileLayout& file : tables.fileSet) {
        if (LayoutForDataFile(tables, file.dataName) == nullptr)
            FuzzFinding("a data file of the layout is not found by its name");
    }
    return 0;
}
