// Video set-up: where video memory lies, how big the screen is, and whether attributes are
// shown as they are or translated for a monochrome or LCD display. Start-up creates the window
// manager's background and composite; the exit step puts the text mode and attribute back.
#pragma once

#include <cstdint>

#include "platform/console.h"

// Segments of PC text video memory: colour at B800h, monochrome at B000h.
constexpr uint16_t ColourSegment = 0xB800;
constexpr uint16_t MonochromeSegment = 0xB000;

// Start of video memory (the platform's VideoMemory), and the segment it stands for: B000h when
// the start-up mode is 7, else B800h. Synchronised stores apply to colour memory only.
extern uint8_t* ScreenMemory;
extern uint16_t ScreenMemorySegment;

// Screen size from the console's full-screen window at start-up (ScreenRows also after
// SwitchScreenLines). At most 127 columns and 4000 cells.
extern uint8_t ScreenColumns;
extern uint8_t ScreenRows;

// The translation of every attribute on its way to video memory: the monochrome table for
// modes 0, 2 and 7 or with the switch LCD, the identity table otherwise.
extern const uint8_t MonochromeAttributes[256];
extern const uint8_t IdentityAttributes[256];
extern const uint8_t* AttributeMap;

inline uint8_t MapAttribute(uint8_t attr) {
    return AttributeMap[attr];
}

// Set by the switch LCD: the monochrome table whatever the mode.
extern bool LcdSwitch;

// Retrace-synchronised stores into colour video memory: the console's own CheckSnow setting,
// set by the switch CS and possibly by the attribute settings file.
inline bool& SnowCheck = CheckSnow;

// Start-up, once, after the keyboard's: remembers mode and text attribute (the attribute
// becomes 0Fh), chooses the attribute map and video segment, reads the switches LCD and CS,
// empties the window stack, creates the background and its composite, reads the screen size
// and puts the video exit step in front of the chain of exit steps.
void StartVideo();

// Toggles the 8 x 8 font of the current text mode (25 rows become 43 or 50), recomputes
// ScreenRows (not ScreenColumns), keeps SnowCheck as it was and redraws the screen.
void SwitchScreenLines();
