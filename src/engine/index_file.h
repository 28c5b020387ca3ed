// Index files: B-tree pages of order 18 in the data-file layout, the page cache shared by all
// open index files, key search, insertion and deletion.
#pragma once

#include <cstdint>

// Allocates the page cache and gives it its start state: 32 entries, zero-filled, without
// owner, use order 1 to 32. Called by EngineStart; calling it again starts the cache afresh.
void StartPageCache();
