// The cursor unit: the cursor as a CursorState read from and applied through the BIOS.
#include "screen/cursor.h"

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/pc_video.h"

CursorState StartCursor;
CursorState HiddenCursor;

void SetCursorShape(const CursorState& state) {
    BiosSetCursorShape(state.startLine, state.endLine);
}

void SetCursorPosition(const CursorState& state) {
    if (state.column < 1 || state.column > WindowRightEdge() + 1) return;
    if (state.row < 1 || state.row > WindowBottomEdge() + 1) return;
    GotoXY(state.column, state.row);
}

void ReadCursor(CursorState& state) {
    uint8_t row = 0, column = 0;
    BiosReadCursor(BiosActivePage(), state.startLine, state.endLine, row, column);
    state.row = static_cast<uint8_t>(row + 1);
    state.column = static_cast<uint8_t>(column + 1);
}

namespace {
// The shape found at start-up comes back at exit; the position is left where it is.
void CursorExitStep() {
    SetCursorShape(StartCursor);
}
}  // namespace

void StartCursorUnit() {
    ReadCursor(StartCursor);
    HiddenCursor = StartCursor;
    HiddenCursor.startLine |= CursorOffBits;
    RegisterExitStep(CursorExitStep);
}
