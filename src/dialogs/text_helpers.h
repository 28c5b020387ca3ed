// Text helpers used for screen layout and input handling throughout the program. All are pure
// functions of their arguments except DirectoryExists, which asks DOS; each returns a new text
// of capacity 255 and never changes its argument.
#pragma once

#include <cstdint>

#include "platform/short_str.h"
#include "screen/cells.h"

// The larger of a and b as unsigned values.
uint8_t MaxByte(uint8_t a, uint8_t b);
// `count` copies of `ch`; empty when count <= 0; at most 255.
Text RepeatChar(int16_t count, uint8_t ch);
// `s` with every blank (32) removed; tabs and other characters stay in order.
Text RemoveSpaces(const Text& s);
// Blanks added after (padRight != 0) or before `s` up to `width`; never cut.
Text PadText(const Text& s, int16_t width, int16_t padRight);
// (width - length) div 2 blanks before `s`, the rest after; never cut.
Text CentreText(const Text& s, int16_t width);
// `s` as a coded text that writes it exactly as it stands: every FFh doubled.
CodedText Literal(const Text& s);
// True when `s` is empty or all blanks.
bool IsBlank(const Text& s);
// The decimal form of `value` with blanks before it up to `width`; never cut.
Text IntToText(int32_t value, int16_t width);
// RemoveSpaces(s) read as a decimal integer; 0 when empty or not a valid integer.
int32_t TextToInt(const Text& s);
// True when the directory named by `path` (cut to 79) can be searched.
bool DirectoryExists(const PathText& path);
