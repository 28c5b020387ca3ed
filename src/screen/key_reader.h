// The key reader: every input of the program arrives as one-byte key codes from here. It hides
// the BIOS keyboard (the enhanced interface when present, else the console's key read) and the
// mouse, whose buttons become Enter, Esc and F1 and whose movements become arrow keys. While it
// waits it calls IdleHook, through which the screen saver runs. It also upper-cases code page
// 437 characters and texts for the rest of the program.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

// A character code for an ordinary key (Ctrl with A..Z gives 1..26); 128 + scan code for an
// extended key (scan codes of 128 and above come through unchanged).
using KeyCode = uint8_t;

constexpr KeyCode KeyBackspace = 8;
constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyEsc = 27;
constexpr KeyCode KeyF1 = 187;
constexpr KeyCode KeyF2 = 188;
constexpr KeyCode KeyF10 = 196;
constexpr KeyCode KeyHome = 199;
constexpr KeyCode KeyUp = 200;
constexpr KeyCode KeyPgUp = 201;
constexpr KeyCode KeyLeft = 203;
constexpr KeyCode KeyRight = 205;
constexpr KeyCode KeyEnd = 207;
constexpr KeyCode KeyDown = 208;
constexpr KeyCode KeyPgDn = 209;

// Use BIOS keyboard functions 10h and 11h: detected at start-up, off with the switch K.
extern bool EnhancedKeyboard;
// A mouse driver answered at start-up.
extern bool MousePresent;
// Non-zero after an extended key (1, the code itself, or the mouse table's flag); callers test
// only for non-zero.
extern uint8_t ExtendedKey;
// Ctrl / Alt held when the last keyboard key was read; mouse keys leave them alone.
extern bool CtrlDown;
extern bool AltDown;

// Called on every poll for input, never re-entered (so a hook that reads keys does not recurse).
using IdleProcedure = void (*)();
extern IdleProcedure IdleHook;
// Set whenever input is found waiting; the screen saver clears it when it restarts its clock.
extern bool RestartIdleTimer;

// Unit start-up: Ctrl-Break off, state cleared, enhanced keyboard detected (the switch -K or /K
// turns it off), mouse detected, set to 40 mickeys per 8 pixels and put at the centre.
void StartKeyboard();
// True when a key or a mouse event is waiting; runs IdleHook first and never consumes input.
bool KeyWaiting();
// Waits for and consumes the next key or mouse event.
KeyCode ReadKeyCode();
// The BIOS shift flags AND `mask` (4 = Ctrl, 8 = Alt).
uint8_t ShiftState(uint8_t mask);
// `c` upper-cased by the code page 437 table; unchanged while ExtendedKey is non-zero.
uint8_t UpCaseChar(uint8_t c);
// Clears ExtendedKey, then upper-cases every character with UpCaseChar.
Text UpCaseText(const Text& s);
// `count` bytes from `from` upper-cased into `to` by the code page 437 table, as UpCaseText
// does, but touching no global (ExtendedKey is neither read nor cleared): any thread may call it.
void UpCaseBytes(const uint8_t* from, size_t count, uint8_t* to);
// True when a command-line parameter is "-" or "/" followed by `name` (upper case), in any case.
bool SwitchGiven(const char* name);
