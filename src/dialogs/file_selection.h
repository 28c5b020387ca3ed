// The file selection window: a directory's matching files in a 13 x 4 grid, then its
// subdirectories and the parent entry; the operator moves a bar, types the first letters of a
// name, enters directories, changes drives with Ctrl and a letter, and asks for help with F1.
#pragma once

#include <cstdint>

#include "platform/short_str.h"

struct Window;

// Runs the window on `mask`: a directory part (up to the last ":" or "\") and one or more DOS
// patterns joined by commas. Enter on a file (or F2 on any entry) gives the entry's full path and
// sets DataDirectory to its directory without the final "\"; Esc, too little memory or a window
// that cannot open give the empty text.
PathText SelectDataFile(const Text& mask, uint16_t searchAttr, uint16_t excludeAttr);
// The error box naming DOS error `code` (nothing for 0); `path` is not shown.
void ShowDosError(int16_t code, const Text& path);
// Shows `window` until a key other than F1 is read; with none, a small box with message 7 of
// KV_UTIL until one key. The key that ends the help is consumed.
void ShowHelpWindow(Window* window);
