// DOS memory blocks for the two start-up services that need memory outside the heap (the
// Global Variable Space, 73 bytes, and the handle table, 255 bytes), and the out-of-memory
// handler that ends the program when a heap request fails.
//
// On this host a block is an ordinary allocation; the DOS memory arena around it is kept as
// figures so that the rules hold as described. The program owns all memory as its heap when it
// starts, so DOS has no free paragraphs; a block is then taken from the top of the heap, whose
// free room is the platform's largest-free-block figure less what was taken before:
//   need = ((size + 15) div 16 + 1) x 16 bytes: the block in whole paragraphs plus the
//   paragraph of the header DOS keeps in front of every block. Shrinking the program's block by
//   need div 16 paragraphs gives DOS a free block of need div 16 - 1 usable paragraphs, which
//   the second request takes. The heap loses those bytes for good.
#pragma once

#include <cstdint>

#include "runtime/global_space.h"

constexpr int ParagraphBytes = 16;

// The emulated arena, for tests and for the memory figures.
struct DosMemoryState {
    uint32_t dosFreeParagraphs = 0;      // usable paragraphs outside the program
    uint32_t heapTakenParagraphs = 0;    // paragraphs the heap end was lowered by, in all
    uint16_t lastRequestParagraphs = 0;  // paragraphs asked for by the last DosAllocate
    int requests = 0;                    // DosAllocate calls so far
};
extern DosMemoryState DosMemory;
// Puts the arena back to its start (no free DOS memory, nothing taken from the heap).
void ResetDosMemory();

// Free bytes at the top of the heap: the largest free block less what the blocks took.
uint32_t HeapFreeBytes();

// One DOS request (function 48h) for (size + 15) div 16 paragraphs; no block on failure.
void DosAllocate(DosBlock& block, uint16_t size);
// Function 49h: frees the block and gives its paragraphs back to DOS. A shared block is
// detached instead. Leaves `block` as no block.
void DosFree(DosBlock& block);
// A DOS request; when DOS has no room, the room is taken from the top of the heap (above).
void AllocDosBlock(DosBlock& block, uint16_t size);

// The heap's error hook: size 0 returns 0 at once; any other size clears the screen, shows
// "Not Enough Memory to continue... Press any key" boxed in black on light grey at rows 10 to 12
// from column 17 with plain console output, waits for a key, clears the screen and ends the
// program with exit code 0.
int16_t OutOfMemoryHandler(uint16_t size);
// Installs the handler as the C++ new handler (std::set_new_handler).
void InstallOutOfMemoryHandler();
