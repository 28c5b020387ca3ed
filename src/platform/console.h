// The language run time's console services: the full-screen text window with its cursor and
// text attribute, plain output that scrolls at the bottom, key read and key-pressed test, the
// text mode with its 8 x 8 font flag, the Ctrl-Break switch, the speaker and delays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/short_str.h"

// Text mode set: mode 3 or 7, with Font8x8 for 50 rows; clears the screen, recomputes
// CheckSnow, and keeps LastMode.
void TextMode(uint16_t mode);
uint16_t LastMode();
// The console's full-screen window: right and bottom edges, 0-based (WindMax).
uint8_t WindowRightEdge();
uint8_t WindowBottomEdge();

// The retrace-check setting (the console's own, shared with the screen's SnowCheck).
extern bool CheckSnow;
// The console's text attribute.
extern uint8_t TextAttr;

void ClrScr();
void ClrEol();
void GotoXY(int column, int row);  // 1-based; outside the screen is ignored
int WhereX();
int WhereY();
// Writes bytes at the cursor in TextAttr; CR, LF, BS and BEL act as on the console, every other
// byte is shown; the screen scrolls at the bottom.
void ConsoleWrite(const char* text);
void ConsoleWrite(const void* bytes, int count);
template <int N>
void ConsoleWrite(const ShortStr<N>& text) {
    ConsoleWrite(text.data, text.len);
}
void ConsoleWriteLine(const char* text = "");
template <int N>
void ConsoleWriteLine(const ShortStr<N>& text) {
    ConsoleWrite(text.data, text.len);
    ConsoleWriteLine();
}

// ReadKey: waits for a key; an extended key gives 0 first and its scan code on the next call.
uint8_t ReadKey();
// KeyPressed: true when a key is waiting (never consumes it).
bool KeyPressed();
// The Ctrl-Break check switch; Ctrl-C never stops the program on the host, so it changes nothing.
void SetCheckBreak(bool on);

// No operator is there (batch mode): the waits for a key that only acknowledge a message (the
// halt screen, the out-of-memory box, the end of a run) are left out. Tests' start-up clears it.
extern bool Unattended;
// Code page 437 bytes as UTF-8, each byte as the glyph the screen shows for it.
std::string TextAsUtf8(const uint8_t* bytes, size_t count);
// The screen as UTF-8 lines: every row holding a non-blank character, trailing blanks cut.
std::string ScreenAsUtf8Lines();

// The speaker and delays (through the device).
void Sound(int hertz);
void NoSound();
void Delay(int milliseconds);
