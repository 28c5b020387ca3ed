// For harnesses that run the whole program many times in one process.
#pragma once

#include "driver/file_set.h"

// The file set's control blocks a halted program leaves, released as the end of the process
// would release them.
inline void ReleaseFileSet() {
    for (FileSetEntry& entry : FileSet) {
        delete entry.data;
        entry.data = nullptr;
        for (IndexFile*& index : entry.index) {
            delete index;
            index = nullptr;
        }
    }
}
