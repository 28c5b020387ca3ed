// The command line's first parameter and the data directory it may name.
//
// DataDirectory itself is declared in screen/window_file.h, because the window definitions
// loader below this unit searches it; this unit and the file selection window write it.
#pragma once

// Reads the first command-line parameter. A switch ("-" or "/" followed by a switch name) or no
// parameter leaves DataDirectory alone and gives true. Any other parameter (a "/" that begins a
// host absolute path included) becomes DataDirectory in its full DOS form; the result is then
// whether the directory that holds what the parameter names exists.
bool ReadCommandLine();
