// DOS memory blocks taken from the heap's top, and the out-of-memory box.
#include "platform/exit_status.h"
#include "runtime/dos_memory.h"

#include <new>

#include "platform/console.h"
#include "platform/dos_system.h"
#include "runtime_fixture.h"

namespace {

// Checks how blocks requested from DOS are cut from the top of the program's heap, and what the
// out-of-memory handler does when it is called. AllocDosBlock and DosFree update the shared
// DosMemory counters, which the fixture resets at each start, so the tests read the block and the
// counters together. A request that cannot be met shows as null bytes in the block, not as an
// exit.
class DosMemoryTest : public RuntimeTest {};

TEST_F(DosMemoryTest, BlocksComeFromTheHeapTopWithTheirHeaderParagraph) {
    struct Case {
        uint16_t size;
        uint16_t requested;  // paragraphs asked of DOS
        uint32_t taken;      // paragraphs the heap end is lowered by
    };
    // Sizes round up to 16-byte paragraphs, plus one for the header: 73 bytes ask for 5 paragraphs
    // (80 bytes) and lower the heap end by 6.
    const Case cases[] = {{73, 5, 6}, {255, 16, 17}, {16, 1, 2}, {1, 1, 2}};
    for (const Case& c : cases) {
        // Without the reset, the paragraphs freed by the previous case could meet this request,
        // and the counters would not show the heap shrinking.
        ResetDosMemory();
        DosBlock block;
        AllocDosBlock(block, c.size);
        ASSERT_NE(block.bytes, nullptr) << c.size;
        EXPECT_EQ(block.size, c.requested * 16u) << c.size;
        EXPECT_EQ(DosMemory.lastRequestParagraphs, c.requested) << c.size;
        EXPECT_EQ(DosMemory.requests, 2) << c.size;  // DOS first, then once more after the shrink
        EXPECT_EQ(DosMemory.heapTakenParagraphs, c.taken) << c.size;
        EXPECT_EQ(DosMemory.dosFreeParagraphs, 0u) << c.size;
        DosFree(block);
        EXPECT_EQ(block.bytes, nullptr);
    }
}

TEST_F(DosMemoryTest, TheHeapLosesTheRoomForGoodAndDosKeepsAFreedBlock) {
    DosBlock first, second;
    AllocDosBlock(first, 73);
    uint32_t heapAfterFirst = HeapFreeBytes();
    // 96 bytes are the 5 paragraphs for 73 bytes and their header, 6 * 16.
    EXPECT_EQ(heapAfterFirst, LargestFreeBlock() - 96);
    DosFree(first);
    AllocDosBlock(second, 73);  // met by DOS from the freed block
    EXPECT_NE(second.bytes, nullptr);
    EXPECT_EQ(HeapFreeBytes(), heapAfterFirst);
    DosFree(second);
}

TEST_F(DosMemoryTest, NoBlockWhenTheHeapTopIsSmallerThanTheNeed) {
    // One byte short of the 96 needed, so the heap must stay untouched; exactly 96 is enough.
    SetLargestFreeBlockForTests(95);
    DosBlock block;
    AllocDosBlock(block, 73);
    EXPECT_EQ(block.bytes, nullptr);
    EXPECT_EQ(DosMemory.heapTakenParagraphs, 0u);
    SetLargestFreeBlockForTests(96);
    AllocDosBlock(block, 73);
    EXPECT_NE(block.bytes, nullptr);
    DosFree(block);
}

TEST_F(DosMemoryTest, TheOutOfMemoryBoxWaitsForAKeyAndEndsTheProgram) {
    // A size of 0 returns at once, with no box and no exit.
    EXPECT_EQ(OutOfMemoryHandler(0), 0);
    EXPECT_FALSE(ScreenHas("Not Enough Memory"));

    InstallOutOfMemoryHandler();
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    std::vector<std::string> rows;
    std::vector<uint8_t> attrs;
    // The box is cleared before the handler ends the program, so its rows and colours are copied
    // from the script while it waits for the key.
    device.Call([&] {
        for (int row = 9; row <= 13; ++row) rows.push_back(device.RowText(row));
        // The box spans columns 17 to 66, so 16 and 67 must keep the normal colour.
        attrs = {device.AttrAt(16, 11), device.AttrAt(17, 11), device.AttrAt(66, 11),
                 device.AttrAt(67, 11)};
    });
    device.Extended(0x3B);  // F1: the 0 and the scan code are both dropped
    EXPECT_EQ(ExitCodeOf(handler), ExitOutOfMemory);
    // The new-handler belongs to the whole process and would otherwise stay installed for later
    // tests.
    std::set_new_handler(nullptr);

    ASSERT_EQ(rows.size(), 5u);
    const std::string blank(80, ' ');
    const std::string rule(48, '\xC4');  // one per character of the message, and one each side
    EXPECT_EQ(rows[0], blank);
    EXPECT_EQ(rows[1], std::string(16, ' ') + "\xDA" + rule + "\xBF" + std::string(14, ' '));
    EXPECT_EQ(rows[2], std::string(16, ' ') +
                           "\xB3 Not Enough Memory to continue... Press any key \xB3" +
                           std::string(14, ' '));
    EXPECT_EQ(rows[3], std::string(16, ' ') + "\xC0" + rule + "\xD9" + std::string(14, ' '));
    EXPECT_EQ(rows[4], blank);
    EXPECT_EQ(attrs, (std::vector<uint8_t>{0x07, 0x70, 0x70, 0x07}));
    EXPECT_TRUE(device.ScriptDone());
    EXPECT_FALSE(ScreenHas("Not Enough Memory"));  // cleared after the key
}

}  // namespace
