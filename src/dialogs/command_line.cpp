// ReadCommandLine: the first parameter as the starting directory of the file selection.
#include "dialogs/command_line.h"

#include "dialogs/text_helpers.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"
#include "screen/key_reader.h"
#include "screen/window_file.h"

namespace {

// The switch names the program knows; on the host only these make a "/" parameter a switch.
bool IsSwitchName(const Text& name) {
    return name == "LCD" || name == "CS" || name == "K";
}

}  // namespace

// Steps:
//  1. No parameter, or one beginning with "-", or "/" followed by a switch name: true, and
//     DataDirectory stays as it is.
//  2. Otherwise the parameter, in DOS form ("/" turned into "\", a host path given by its
//     drive, which is a drive of its own for a directory too deep for a DOS path), upper-cased
//     and expanded to its full form, becomes DataDirectory. A path with no DOS form of at most
//     79 characters, or one no drive holds, gives false.
//  3. The result is whether the directory holding what it names exists.
bool ReadCommandLine() {
    if (ParamCount() < 1) return true;
    Text raw = ParamStr(1);
    Text s = UpCaseText(raw);
    if (s[0] == '-') return true;
    if (s[0] == '/' && IsSwitchName(s.Copy(2, 255))) return true;

    // A parameter that may have been cut is refused rather than taken as another directory.
    if (raw.Length() >= Text::Capacity) return false;
    // A host path is case-sensitive, so it is turned into its DOS form before upper-casing.
    PathText dos;
    if (!UserPathToDos(raw.Str().c_str(), dos)) return false;
    PathText full;
    if (!DosExpandPath(UpCaseText(dos).Str().c_str(), full)) return false;
    DataDirectory = full;

    int last = 0;
    for (int i = 1; i <= full.Length(); ++i)
        if (full.At(i) == '\\') last = i;
    return DirectoryExists(full.Copy(1, last));
}
