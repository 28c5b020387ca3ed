// The window definitions file ("KV_UTIL.IWF"): the layout, colours and fixed texts of the
// program's windows, numbered by their order in the file. A caller asks for a run of window
// numbers and receives each as a hidden window already filled with its fixed texts.
//
// The file is read byte by byte in order; all numbers are unsigned bytes except x and y
// (int16, little-endian).
//
// Header:
//   OFFSET  SIZE  DESCRIPTION
//     0       1   lines needed: screen rows the windows need (1 stands for 25)
//     1       1   background character (BackgroundChar)
//     2       1   background attribute (BackgroundAttr)
//     3       1   flag 1
//     4       …   when flag 1 != 0: one window definition, read and discarded; then flag 2
//     …      12   when flag 2 != 0: four groups of three bytes, kept and not used; then flag 3
//     …   1 each  when flag 3 != 0: further flag bytes without data, until a flag byte of 0
// The header ends with the first flag byte that is 0.
//
// Window definition (the first after the header is window 1):
//   OFFSET  SIZE  DESCRIPTION
//     0       1   tag
//     1       2   x (signed)
//     3       2   y (signed)
//     5       1   width
//     6       1   height
//     7       1   fill attribute
//     8       1   frame attribute
//     9       1   shadow attribute (0 = no shadow)
//    10       8   frame characters: top, top-right, right, bottom-right, bottom, bottom-left,
//                 left, top-left (first 0 = no frame)
//    18       1   title place
//    19      41   title: length byte and 40 character positions
//    60       …   text items, then one byte 0 that ends the window
//
// Text item:
//   OFFSET  SIZE  DESCRIPTION
//     0       1   item flag, any non-zero value (0 here ends the window instead)
//     1       1   attribute (0 = keep the window's colour)
//     2       1   column in the window's content
//     3       1   row in the window's content
//     4       1   text length n
//     5       n   text (a coded text)
#pragma once

#include <cstdint>

#include "platform/short_str.h"

struct Window;

constexpr int WindowDefinitionBytes = 60;

// The directory of the data file (starts as the current directory, may be set from the command
// line and by the file selection window). Declared here because the window definitions loader
// searches it; the dialogs unit writes it.
extern PathText DataDirectory;

// The side-file search along SearchPath, ";" and DataDirectory; then LoadWindows. When the file
// is found nowhere: the line `"<fileName>" FILE NOT FOUND` on standard output and exit code 0.
void LoadWindowFile(const PathText& fileName, int16_t first, int16_t count, Window** handles);
// Loads windows first .. first + count - 1 of the file at `path` into handles[0 .. count - 1]
// (each none first). Switches to the 8 x 8 font when the header needs more than 25 lines on a
// 25-row screen; when the screen still has too few rows it writes "Unsupported Video Mode, Not
// Enough Lines Available.  Needs :" with the number, pauses 4 seconds and loads nothing. An open
// or read error, or a file that ends inside a definition, ends the program with the run-time
// error report.
void LoadWindows(const PathText& path, int16_t first, int16_t count, Window** handles);
