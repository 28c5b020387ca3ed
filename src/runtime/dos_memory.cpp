// DOS memory blocks over host allocations, and the out-of-memory handler.
#include "runtime/dos_memory.h"

#include <cstdlib>
#include <new>

#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"

DosMemoryState DosMemory;

void ResetDosMemory() {
    DosMemory = DosMemoryState();
}

uint32_t HeapFreeBytes() {
    uint64_t taken = static_cast<uint64_t>(DosMemory.heapTakenParagraphs) * ParagraphBytes;
    uint32_t largest = LargestFreeBlock();
    return taken >= largest ? 0 : static_cast<uint32_t>(largest - taken);
}

void DosAllocate(DosBlock& block, uint16_t size) {
    uint16_t paragraphs = static_cast<uint16_t>((size + 15u) / 16u);
    DosMemory.lastRequestParagraphs = paragraphs;
    ++DosMemory.requests;
    block = DosBlock();
    if (paragraphs > DosMemory.dosFreeParagraphs) return;
    size_t bytes = static_cast<size_t>(paragraphs) * ParagraphBytes;
    // A block is memory outside the heap: a failed host allocation is DOS saying no, not a heap
    // error, so it never reaches the out-of-memory handler.
    auto* memory = static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
    if (memory == nullptr) return;
    DosMemory.dosFreeParagraphs -= paragraphs;
    block.bytes = memory;
    block.size = bytes;
}

void DosFree(DosBlock& block) {
    if (block.bytes == nullptr) return;
    if (block.shared) {
        DetachSharedBlock(block.bytes, block.size);
    } else {
        DosMemory.dosFreeParagraphs += static_cast<uint32_t>(block.size / ParagraphBytes);
        std::free(block.bytes);
    }
    block = DosBlock();
}

void AllocDosBlock(DosBlock& block, uint16_t size) {
    // 1. The block in paragraphs plus the paragraph of its DOS header.
    uint32_t need = ((size + 15u) / 16u + 1u) * 16u;
    // 2.
    DosAllocate(block, size);
    if (block.bytes != nullptr) return;
    // 3. Room from the top of the heap: the program's block shrinks by need div 16 paragraphs,
    // which DOS then holds as one free block behind its own header paragraph.
    if (need <= HeapFreeBytes()) {
        uint32_t paragraphs = need / 16u;
        DosMemory.heapTakenParagraphs += paragraphs;
        DosMemory.dosFreeParagraphs += paragraphs - 1;
        DosAllocate(block, size);
    }
    // 4. Otherwise no block.
}

int16_t OutOfMemoryHandler(uint16_t size) {
    if (size == 0) return 0;
    static const char message[] = "Not Enough Memory to continue... Press any key";
    constexpr int width = sizeof message - 1;
    constexpr int column = (80 - width) / 2;
    // Box-drawing characters of code page 437.
    constexpr char horizontal = '\xC4', vertical = '\xB3';
    char rule[width + 2];
    for (char& c : rule) c = horizontal;

    ClrScr();
    TextAttr = 0x70;
    GotoXY(column, 10);
    ConsoleWrite("\xDA");
    ConsoleWrite(rule, width + 2);
    ConsoleWrite("\xBF");
    ConsoleWriteLine();
    GotoXY(column, 11);
    ConsoleWrite(&vertical, 1);
    ConsoleWrite(" ");
    ConsoleWrite(message);
    ConsoleWrite(" ");
    ConsoleWrite(&vertical, 1);
    ConsoleWriteLine();
    GotoXY(column, 12);
    ConsoleWrite("\xC0");
    ConsoleWrite(rule, width + 2);
    ConsoleWrite("\xD9");
    ConsoleWriteLine();
    TextAttr = 0x07;
    // An extended key arrives as 0 and its scan code; both are dropped.
    if (!Unattended && ReadKey() == 0) ReadKey();
    ClrScr();
    EndProgram(ExitOutOfMemory);
}

namespace {
// A worker thread hands the failure back to the program's thread, which shows the box.
void OutOfMemoryNewHandler() {
    if (OnWorkerThread()) throw std::bad_alloc();
    OutOfMemoryHandler(1);
}
}  // namespace

void InstallOutOfMemoryHandler() {
    std::set_new_handler(OutOfMemoryNewHandler);
}
