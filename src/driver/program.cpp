// The start-up steps of every unit, in their order, then the program body.
#include "dialogs/screen_saver.h"
#include "dialogs/utilities.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "engine/record_file.h"
#include "platform/exit_chain.h"
#include "runtime/dos_memory.h"
#include "runtime/global_space.h"
#include "runtime/handle_table.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"

void RunProgram(const GeneratedTables& tables) {
    UseGeneratedTables(tables);
    SetFinalStep(PrintFileAccounts);
    KeepRunTables(tables);
    // Each step that holds a resource puts its exit step in front of the chain, so the chain
    // undoes them in the reverse order.
    InstallOutOfMemoryHandler();
    StartGlobalSpace();
    StartCursorUnit();
    ExtendHandleTable();
    EngineStart();
    StartKeyboard();
    StartVideo();
    RestartIdleTimer = true;  // the time texts' start-up: the idle clock starts afresh
    StartUtilities();
    StartManUnit();
    StartRebuildDriver();
    RunRebuild();
}
