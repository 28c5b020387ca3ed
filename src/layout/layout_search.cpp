// Where the layout in force comes from: the file the command line or KVLAYOUT names, else
// KVFIX.LAY beside the data files, else KVFIX.LAY beside the program, else the built-in one.
#include "layout/layout.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform/dos_system.h"

namespace {

// Fills a LayoutInForce with the tables, source and shown name of one layout. TakeLayoutInForce
// asks ReadLayoutOfCommand first and goes on to FindLayout when nothing was named; both pass the
// text they read to TakeLayoutText for parsing. In these searches a true result may also mean that
// nothing was there, which the named and found flags tell apart. A file that is present but cannot
// be read or parsed ends the search instead of letting the next place answer.
std::string DosErrorText(int16_t error) {
    switch (error) {
        case DosFileNotFound:
            return "no such file";
        case DosPathNotFound:
            return "no such directory (or the path is too long)";
        case DosAccessDenied:
            return "access denied";
        case DosInvalidDrive:
            return "no such drive (see KVDRIVES)";
        default:
            return "DOS error " + std::to_string(error);
    }
}

bool TakeLayoutText(const std::string& text, const std::string& shownName, LayoutSource source,
                    LayoutInForce& layout, std::string& error) {
    // Parsed into a local first, so a text that fails leaves the caller's layout as it was.
    GeneratedTables tables;
    if (!ParseLayout(text, shownName, tables, error)) return false;
    layout.tables = tables;
    layout.source = source;
    layout.fileName = shownName;
    return true;
}

// KVFIX.LAY in `directory` (a DOS directory, with or without its "\"): read when it is there.
bool LookBeside(const Text& directory, LayoutSource source, LayoutInForce& layout, bool& found,
                std::string& error) {
    found = false;
    if (directory.Empty()) return true;
    Text path = directory;
    if (path.Last() != '\\') path.Append('\\');
    path.Append(LayoutFileName);
    // A path over the capacity counts as no file: found stays false and the search goes on.
    if (path.Length() > PathText::Capacity) return true;
    std::string text;
    int16_t result = DosReadWholeFile(path.Str().c_str(), text);
    if (result == DosFileNotFound || result == DosPathNotFound || result == DosInvalidDrive)
        return true;  // no such file, directory or drive: nothing to look at there
    // From here the file counts as present, so a failure such as access denied is reported rather
    // than hidden by a layout from a later place.
    found = true;
    if (result != DosOk) {
        error = path.Str() + ": cannot read the layout file: " + DosErrorText(result);
        return false;
    }
    return TakeLayoutText(text, path.Str(), source, layout, error);
}

}  // namespace

bool ReadLayoutOfCommand(const std::string& optionPath, LayoutInForce& layout, bool& named,
                         std::string& error) {
    std::string userPath = optionPath;
    // The option outranks KVLAYOUT, and an empty value counts as not given.
    if (userPath.empty()) userPath = DosGetEnv("KVLAYOUT").Str();
    named = !userPath.empty();
    if (!named) return true;
    PathText dosPath;
    if (!UserPathToDos(userPath.c_str(), dosPath)) {
        error = userPath +
                ": cannot read the layout file: the path is too long or no drive "
                "holds it (see KVDRIVES)";
        return false;
    }
    std::string text;
    int16_t result = DosReadWholeFile(dosPath.Str().c_str(), text);
    if (result != DosOk) {
        error = userPath + ": cannot read the layout file: " + DosErrorText(result);
        return false;
    }
    return TakeLayoutText(text, userPath, LayoutSource::Named, layout, error);
}

bool FindLayout(const PathText& dataDirectory, LayoutInForce& layout, std::string& error) {
    bool found = false;
    if (!LookBeside(dataDirectory, LayoutSource::DataDirectory, layout, found, error)) return false;
    if (found) return true;
    // The program's directory: its path up to the last "\".
    const PathText program = DosProgramPath();
    int last = 0;
    for (int i = 1; i <= program.Length(); ++i)
        if (program.At(i) == '\\') last = i;
    const Text programDirectory = program.Copy(1, last);
    if (!LookBeside(programDirectory, LayoutSource::ProgramDirectory, layout, found, error))
        return false;
    if (found) return true;
    // Assigning a fresh LayoutInForce selects the built-in description and clears whatever the
    // caller passed in.
    layout = LayoutInForce{};
    return true;
}

bool TakeLayoutInForce(const std::string& optionPath, const PathText& dataDirectory,
                       LayoutInForce& layout, bool& named, std::string& error) {
    if (!ReadLayoutOfCommand(optionPath, layout, named, error)) return false;
    return named || FindLayout(dataDirectory, layout, error);
}

bool DataDirectoryOf(const std::string& userPath, PathText& directory) {
    PathText dos, full;
    // On failure directory keeps the value it came with.
    if (!UserPathToDos(userPath.c_str(), dos) || !DosExpandPath(dos.Str().c_str(), full))
        return false;
    int last = 0;
    for (int i = 1; i <= full.Length(); ++i)
        if (full.At(i) == '\\') last = i;
    directory = full.Copy(1, last);
    return true;
}
