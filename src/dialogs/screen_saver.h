// The screen saver and the time-of-day texts. The saver runs as the key reader's IdleHook: when
// no key came for ScreenSaverDelay seconds it saves and clears the screen, runs
// ScreenSaverDisplay (normally the wandering clock) until a key is pressed, swallows that key and
// restores the screen and the cursor exactly.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

// Idle seconds before the saver starts; below 1 switches it off.
extern int16_t ScreenSaverDelay;
// What runs on the cleared screen; none switches the saver off. It returns when a key is
// waiting and leaves the key waiting.
using ScreenSaverProcedure = void (*)();
extern ScreenSaverProcedure ScreenSaverDisplay;
// Seconds since midnight at the last restart of the idle clock.
extern double IdleStart;

// The key reader's IdleHook: restarts the idle clock after input, starts the saver when the
// delay is over.
void ScreenSaverCheck();
// A small box with messages 13 to 15 of UtilMessages, its first row replaced by the time, that
// hops about the cleared screen until a key is waiting.
void ScreenSaverClock();
// The time of day: style 0 " 9:05:07"; 1 " 9:05 am"; 2 " 9:05:07 am"; 3 and above " 9:05:07"
// in 12-hour form. Hours below 10 have a blank before them; hour 0 stays 0.
ShortStr<11> TimeText(uint8_t style);
// Hours x 3600 + minutes x 60 + seconds + hundredths / 100, from DOS.
double SecondsSinceMidnight();
