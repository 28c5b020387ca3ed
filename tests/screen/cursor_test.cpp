// The cursor unit: start cursor, hidden cursor, shape and position, the exit step.
#include "screen/cursor.h"

#include "platform/console.h"
#include "platform/pc_video.h"
#include "screen_fixture.h"

namespace {

// Sets the cursor through CursorState records and reads it back with ReadCursor, on a platform the
// fixture starts anew for each test.
class Cursor : public ScreenTest {};

TEST_F(Cursor, HiddenCursorAndExitPutsTheShapeBack) {
    EXPECT_EQ(StartCursor.startLine, 6);
    EXPECT_EQ(StartCursor.endLine, 7);
    EXPECT_EQ(StartCursor.row, 1);
    EXPECT_EQ(StartCursor.column, 1);
    EXPECT_EQ(HiddenCursor.startLine, 0x36);
    EXPECT_EQ(HiddenCursor.endLine, 7);

    SetCursorShape(HiddenCursor);
    CursorState now;
    ReadCursor(now);
    EXPECT_EQ(now.startLine, 0x36);
    // EndProgram leaves by throwing ProgramEnded, so the test catches it here to go on and read
    // the shape left behind.
    try {
        EndProgram(0);
    } catch (const ProgramEnded&) {
    }
    ReadCursor(now);
    EXPECT_EQ(now.startLine, 6);
    EXPECT_EQ(now.endLine, 7);
}

TEST_F(Cursor, PositionIsOneBasedAndOutsideIsIgnored) {
    CursorState at;
    at.column = 80;
    at.row = 25;
    SetCursorPosition(at);
    CursorState now;
    ReadCursor(now);
    EXPECT_EQ(now.column, 80);
    EXPECT_EQ(now.row, 25);
    // Each pair puts one coordinate just outside 80 by 25 and keeps the other valid. Clamping
    // would also fail: 81,5 would become 80,5, not stay at 80,25.
    for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
        at.column = static_cast<uint8_t>(column);
        at.row = static_cast<uint8_t>(row);
        SetCursorPosition(at);
        ReadCursor(now);
        EXPECT_EQ(now.column, 80);
        EXPECT_EQ(now.row, 25);
    }
}

}  // namespace
