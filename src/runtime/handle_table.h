// The enlarged file-handle table. DOS gives a process 20 handles; the rebuild keeps the data
// file, the TMP file and up to four index files open besides the side files and the console.
// At start-up the program gives itself a table of 255 handles and puts the old one back at the
// end. On this host that table is the soft limit of open files: it is raised to at least 255
// and the old limit is restored by the exit step. The 255-byte table block is still taken
// (filled with FFh, the free-entry mark) so the start-up memory is what it is on DOS.
#pragma once

#include "runtime/global_space.h"

constexpr int ExtendedHandleCount = 255;

struct HandleTableState {
    DosBlock table;      // the 255-byte table; no block when not installed
    int savedLimit = 0;  // the open-files limit before the extension
    bool limitRaised = false;
};
extern HandleTableState HandleTable;

// The start-up step: registers RestoreHandleTable, then (DOS 3 and later) allocates the table
// and raises the limit. With DOS 2 it writes "Unable to Extend File Handle Count.  Press Any Key"
// and waits for a key; without memory for the table it says nothing. Either way the program
// goes on.
void ExtendHandleTable();
// The exit step: the old limit back, the table freed.
void RestoreHandleTable();
