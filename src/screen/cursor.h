// The hardware text cursor as a small value: read from the BIOS, applied as a shape or as a
// position. Every window carries one, and painting a window applies it, so the cursor follows
// the window being worked in. The unit keeps the cursor found at start-up and puts its shape
// back at exit.
#pragma once

#include <cstdint>

// Cursor shape and 1-based screen position.
//   OFFSET  SIZE  DESCRIPTION
//     0       1   start line (BIOS cursor start value, with its control bits)
//     1       1   end line
//     2       1   row (1-based)
//     3       1   column (1-based)
struct CursorState {
    uint8_t startLine = 0;
    uint8_t endLine = 0;
    uint8_t row = 1;
    uint8_t column = 1;
};

// Bit 20h of the start line switches the cursor off; HiddenCursor ORs in 30h.
constexpr uint8_t CursorOffBits = 0x30;

// The cursor read at start-up, and the same with the cursor switched off.
extern CursorState StartCursor;
extern CursorState HiddenCursor;

// BIOS int 10h function 01h: start line and end line of `state`.
void SetCursorShape(const CursorState& state);
// Moves the cursor to (column, row) of `state` on the full screen; outside the screen: no move.
void SetCursorPosition(const CursorState& state);
// BIOS int 10h function 03h on the active display page: shape and 1-based position.
void ReadCursor(CursorState& state);
// Start-up: reads the start cursor, derives HiddenCursor, and puts the exit step (shape back,
// position left alone) in front of the chain of exit steps.
void StartCursorUnit();
