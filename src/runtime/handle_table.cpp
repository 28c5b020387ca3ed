// The enlarged file-handle table: the host's soft limit of open files.
#include "runtime/handle_table.h"

#include <cstring>

#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "runtime/dos_memory.h"

HandleTableState HandleTable;

void ExtendHandleTable() {
    // 1.
    HandleTable = HandleTableState();
    RegisterExitStep(RestoreHandleTable);
    // 2.
    if ((DosVersion() & 0xFF) == 2) {
        ConsoleWriteLine("Unable to Extend File Handle Count.  Press Any Key");
        if (ReadKey() == 0) ReadKey();
        return;
    }
    // 3. The table, every entry free; the host keeps the open descriptors itself, so raising
    // the limit is what gives them room.
    AllocDosBlock(HandleTable.table, ExtendedHandleCount);
    if (HandleTable.table.bytes == nullptr) return;  // 4. Silent: the limit stays.
    std::memset(HandleTable.table.bytes, 0xFF, ExtendedHandleCount);
    HandleTable.savedLimit = OpenFilesLimit();
    if (HandleTable.savedLimit < ExtendedHandleCount)
        HandleTable.limitRaised = SetOpenFilesLimit(ExtendedHandleCount);
}

void RestoreHandleTable() {
    if (HandleTable.table.bytes == nullptr) return;
    if (HandleTable.limitRaised) SetOpenFilesLimit(HandleTable.savedLimit);
    DosFree(HandleTable.table);
    HandleTable = HandleTableState();
}
