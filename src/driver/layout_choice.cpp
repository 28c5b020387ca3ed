// The description of the chosen data file: the layout in force for its directory, and in it the
// entry of the file's name (else the one named after the chosen file), which becomes the file
// set. Nothing has been touched yet, so a layout refused here ends the run with nothing changed.
#include <cstdio>

#include "dialogs/message_box.h"
#include "driver/rebuild.h"
#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "runtime/global_space.h"
#include "screen/window_file.h"

GeneratedTables RunTables;
std::string RunLayoutName;
bool SearchLayoutAfterChoice = false;

namespace {

// The layout's reason on the plain console, where it stays readable after the end; without a
// terminal (batch mode), as one line on standard error.
[[noreturn]] void RefuseLayout(const std::string& error) {
    ClrScr();
    if (Unattended) {
        std::fprintf(stderr, "kvfix: %s\n", error.c_str());
        std::fflush(stderr);
    } else {
        ConsoleWriteLine(("kvfix: " + error).c_str());
    }
    EndProgram(ExitCannotStart);
}

Text TrimmedDirectory() {
    Text directory = DataDirectory;
    while (!directory.Empty() && directory.Last() == ' ')
        directory.Truncate(directory.Length() - 1);
    int first = 1;
    while (first <= directory.Length() && directory.At(first) == ' ') ++first;
    return directory.Copy(first, directory.Length() - first + 1);
}

}  // namespace

void KeepRunTables(const GeneratedTables& tables) {
    RunTables = tables;
}

void TakeLayoutOfChosenFile(const Text& base) {
    if (base.Empty()) return;  // nothing was chosen: the file set stays as it was given
    const GeneratedTables* tables = &RunTables;
    std::string layoutName = RunLayoutName;
    LayoutInForce found;
    if (SearchLayoutAfterChoice) {
        std::string error;
        if (!FindLayout(TrimmedDirectory(), found, error)) RefuseLayout(error);
        if (found.source != LayoutSource::BuiltIn) {
            tables = &found.tables;
            layoutName = found.fileName;
        }
    }
    const Text dataName = base + ".BLF";
    const DataFileLayout* layout = LayoutForDataFile(*tables, dataName);
    if (!layout)
        RefuseLayout((layoutName.empty() ? std::string("the layout") : layoutName) +
                     ": describes no data file " + dataName.Str() +
                     ", and no \"file *\" for the file chosen");
    FileSet.assign(1, FileSetEntry(*layout));
    // A layout found only now may ask for the parent program, as the given one was asked.
    if (tables->RequiresParent && !RequiresParent && !StartedByParent) {
        Beep(1);
        ShowMessageBox(RebuildMessages[1], RebuildMessages[2], 4.0);
        ClrScr();
        EndProgram(ExitCannotStart);
    }
    RequiresParent = tables->RequiresParent;
}
