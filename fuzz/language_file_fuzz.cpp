// Fuzz target: the language file. The input is KVLANG.LAN; each of the program's three sections
// is loaded from it. A file that ends inside the directory or a section ends the program with
// the run-time error report, which is an orderly end here.
#include "fuzz_support.h"
#include "platform/exit_chain.h"
#include "runtime/message_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartFuzzPlatform();
    WriteScratchFile("KVLANG.LAN", data, size);
    static const char* const sections[] = {"KVPFIXSKL", "KV_UTIL", "KV_MAN", "FINISH", ""};
    try {
        for (const char* section : sections) {
            MessageTable table;
            LoadMessageSection("KVLANG.LAN", section, table);
            // A loaded table answers every number, inside its count or not.
            if (table.Loaded() && table[table.Count() + 1].Length() != 0)
                FuzzFinding("a message past the end of a section has text");
            for (int k = 0; k <= table.Count() + 1; ++k) (void)table[k];
        }
    } catch (const ProgramEnded&) {
    }
    ClearScratch();
    return 0;
}
