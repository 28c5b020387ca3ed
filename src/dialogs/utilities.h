// Start-up of the dialogs unit, and the attribute settings file "KVATTR.SET".
//
// The settings file is a text file of lines NAME=VALUE (read from the current directory only).
// Each line is taken up to 80 characters, all its blanks removed and its letters a..z
// upper-cased; empty lines are skipped. Names: AV, IV, EV (a decimal number whose low 8 bits
// become AttrAV, AttrIV, AttrEV; a byte of 0 is an error but is stored) and SNOW (a value
// beginning with Y or N switches SnowCheck). Only the first 10 characters after the first "="
// form the value; the last line for a name wins. A bad line shows the settings error screen on
// rows 1 to 8 and waits for a key per problem found.
#pragma once

#include <cstdint>

#include "platform/short_str.h"
#include "runtime/message_table.h"

struct Window;

extern uint8_t AttrAV;  // 70h at start
extern uint8_t AttrIV;  // 07h at start
extern uint8_t AttrEV;  // 0Fh at start
// Section KV_UTIL of the language file.
extern MessageTable UtilMessages;
// Windows 1 to 4 of the window definitions file; window 4 (UtilWindows[3]) is the help window
// of the file selection.
extern Window* UtilWindows[4];

// Loads the KV_UTIL messages, writes the start-up line (message 20 centred on row 10 of a
// cleared console), installs the screen saver, reads "KVATTR.SET", sets DataDirectory to the
// current directory and loads windows 1 to 4 of "KV_UTIL.IWF".
void StartUtilities();
// Reads the settings file; a file that cannot be opened leaves every value as it is. A read
// error ends the program with the run-time error report.
void ReadAttributeSettings(const PathText& fileName);
