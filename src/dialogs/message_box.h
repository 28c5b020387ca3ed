// Message boxes and beeps: the one-line white-on-red box through which the program talks to the
// operator outside its own windows, the three speaker signals, and the small waits the boxes
// are made of.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

// Shows `text` centred in a framed one-line box two rows below the cursor (row 3 of the screen
// when the cursor is within the last five rows), with `title` in its top frame when not empty.
// With waitSeconds > 0 the box stays until a key (consumed) or the time is over; otherwise until
// a key is waiting, which is left for the caller. When the box cannot be opened, the text goes to
// row 25 of the plain console and the call returns at once.
void ShowMessageBox(const Text& title, const Text& text, double waitSeconds);
// Beep(1), the box without a title until a key is waiting, then that key read and discarded.
void ShowErrorBox(const Text& text);
// Kinds 0 and 1: 897 Hz for 0.5 s; 2: 200 Hz for 0.05 s; 3: 3500 Hz for 0.025 s; others silent.
void Beep(uint8_t kind);
// The speaker at `frequency` for trunc(seconds x 1000) milliseconds.
void PlayTone(uint16_t frequency, double seconds);
// Waits in 100 ms steps (at least one) until a key is waiting or `seconds` are over; a waiting
// key is then read and discarded.
void WaitKeyOrTimeout(double seconds);
