// The emulated BIOS keyboard (int 16h: a type-ahead buffer with shift flags) and the
// driver-style mouse (int 33h), both fed from the device's input events.
#pragma once

#include <cstdint>

// Int 16h function 02h: the shift flags (4 = Ctrl, 8 = Alt).
uint8_t BiosShiftFlags();
// Int 16h function 12h with AL preset to `al`: returns AL as the enhanced BIOS leaves it (the
// shift flags), so detection finds the enhanced interface.
uint8_t BiosEnhancedShiftQuery(uint8_t al);
// Int 16h function 11h: true when a key is waiting; `key` receives it (scan << 8 | character)
// without removing it. Polls the device first.
bool BiosKeyAvailable(uint16_t& key);
// Int 16h function 10h: waits for and removes the next key (scan << 8 | character).
uint16_t BiosReadKey();
// Puts a key at the end of the buffer (as the BIOS's int 16h function 05h).
bool BiosStoreKey(uint16_t key);

// Int 33h.
// The offset word of interrupt vector 33h: non-zero when a mouse driver is loaded.
uint16_t MouseVectorOffset();
// Function 0: resets the driver; status non-zero (FFFFh) when a mouse is present.
uint16_t MouseReset(uint16_t& buttons);
// Function 3: button mask (low three bits) and the position in pixels (8 per cell).
void MouseRead(uint16_t& buttons, int16_t& x, int16_t& y);
// Function 4: sets the pixel position.
void MouseSetPosition(int16_t x, int16_t y);
// Function 0Fh: mickeys per 8 pixels on each axis; movement comes in whole cells, so it changes
// nothing.
void MouseSetSensitivity(int16_t horizontal, int16_t vertical);
// Switches the mouse off (no driver) or on; the terminal's mouse setting uses it.
void SetMouseEnabled(bool enabled);

// The end of the terminal's input. Once it ended, the keyboard always has a key waiting, so no
// loop waits on a terminal that is gone, and each key read past the buffer's last either gives
// Esc (while SetEndedInputGivesEsc is on: the rebuild, which Esc stops with nothing changed) or
// ends the program with EndForEndedInput.
enum class InputEnd : uint8_t { None, HungUp, Quit };
InputEnd InputEnded();
void SetEndedInputGivesEsc(bool on);
// Ends the program with ExitHungUp (the terminal went away) or ExitStopped (the operator quit).
[[noreturn]] void EndForEndedInput();

// Presents the screen when due and takes the next device event, if any, into the keyboard
// buffer (a key that finds it full is dropped, as the BIOS does) or the mouse state. One event
// per call, so a mouse press and its release are seen apart; while a key waits unread, only
// when the device allows it (see Device::MayPollWhileKeyWaits). Called by every poll above.
void PumpInput();
// Gives the host the rest of an idle program's time slice (DOS idle call): presents the screen
// and waits a few milliseconds for input.
void ReleaseTimeSlice();
