// Start-up of the dialogs unit and the attribute settings file.
#include "dialogs/utilities.h"

#include "dialogs/screen_saver.h"
#include "dialogs/text_helpers.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "runtime/run_time_error.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_file.h"
#include "screen/window_text.h"

uint8_t AttrAV = 0x70;
uint8_t AttrIV = 0x07;
uint8_t AttrEV = 0x0F;
MessageTable UtilMessages;
Window* UtilWindows[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {

constexpr int SettingsLineLength = 80;
constexpr int SettingsValueLength = 10;
constexpr uint8_t SettingsErrorAttr = 0x0F;
// The names with their "=", each padded to 5: the position found gives the setting's number.
constexpr const char* SettingNames = "AV=  IV=  EV=  SNOW=";

enum class SettingsError { Name, Value };

// The settings file read line by line as a DOS text file: a line ends at CR LF, LF or CR, and
// Ctrl-Z ends the file. Characters past the 80th of a line are dropped.
struct SettingsReader : SideFileReader {
    bool atEnd = false;

    // The next byte, or -1 at the end of the file or at Ctrl-Z.
    int Next() {
        if (atEnd) return -1;
        int c = SideFileReader::Next();
        if (c < 0 || c == 0x1A) {
            atEnd = true;
            return -1;
        }
        return c;
    }
    int Peek() {
        int c = Next();
        if (c >= 0) --position;
        return c;
    }
    // False when the file has no line left.
    bool ReadLine(ShortStr<SettingsLineLength>& line) {
        line = ShortStr<SettingsLineLength>();
        int c = Next();
        if (c < 0) return false;
        while (c >= 0 && c != '\r' && c != '\n') {
            line.Append(static_cast<uint8_t>(c));
            c = Next();
        }
        if (c == '\r' && Peek() == '\n') Next();
        return true;
    }
};

// One row of the error screen. An escape is honoured only with three bytes after its FFh, so a
// row that holds one ends with two blanks.
void WriteErrorRow(Text& text, uint8_t row) {
    if (text.Find(CodedEscape) != 0) text.Append("  ");
    WriteWindowText(text, SettingsErrorAttr, 1, row, nullptr);
}

// Straight onto the screen in 0Fh over rows 1 to 8; stays until something repaints them. Each
// row is blanked by one repeat of 80 blanks, and its text is built in place.
void ShowSettingsError(SettingsError kind, const PathText& fileName, const Text& value,
                       const Text& line) {
    const uint8_t blankRow[] = {CodedEscape, EscapeRepeat, 80, ' '};
    CodedText blanks;
    blanks.Append(blankRow, sizeof blankRow);
    for (uint8_t row = 1; row <= 8; ++row)
        WriteWindowText(blanks, SettingsErrorAttr, 1, row, nullptr);
    Text text("****** ");
    text.Append(UtilMessages[23]);
    text.Append(" ");
    text.Append(Literal(Text(fileName)));
    text.Append(" ******");
    WriteErrorRow(text, 1);
    text = UtilMessages[kind == SettingsError::Name ? 26 : 24];
    text.Append(" : ");
    if (kind == SettingsError::Value) {
        text.Append(Literal(value));
        text.Append(", ");
        text.Append(UtilMessages[25]);
        text.Append(" : ");
    }
    WriteErrorRow(text, 2);
    text = Literal(line);
    WriteErrorRow(text, 3);
    ReadKeyCode();
}

// The 1-based position of `needle` in `haystack`, 0 when it is not there.
int Position(const Text& needle, const Text& haystack) {
    size_t at = haystack.View().find(needle.View());
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void ApplySettingsLine(const PathText& fileName, const Text& line) {
    // Parsing: the name with its "=", and up to 10 characters of value.
    int p = line.Find('=');
    if (p == 0) ShowSettingsError(SettingsError::Name, fileName, Text(), line);
    Text value = line.Copy(p + 1, SettingsValueLength);
    Text name = PadText(line.Copy(1, p < 5 ? p : 5), 5, 1);
    int q = Position(name, Text(SettingNames));
    if (q == 0) ShowSettingsError(SettingsError::Name, fileName, value, line);
    int number = q / 5 + 1;

    if (number <= 3) {
        uint8_t* setting = number == 1 ? &AttrAV : number == 2 ? &AttrIV : &AttrEV;
        *setting = static_cast<uint8_t>(TextToInt(value) & 0xFF);
        if (*setting == 0) ShowSettingsError(SettingsError::Value, fileName, value, line);
    } else if (value[0] == 'Y') {
        SnowCheck = true;
    } else if (value[0] == 'N') {
        SnowCheck = false;
    } else {
        ShowSettingsError(SettingsError::Value, fileName, value, line);
    }
}

}  // namespace

void ReadAttributeSettings(const PathText& fileName) {
    SettingsReader reader;
    reader.path = fileName;
    if (DosOpen(fileName.Str().c_str(), DosAccess::ReadOnly, reader.handle) != DosOk) return;
    ShortStr<SettingsLineLength> raw;
    while (reader.ReadLine(raw)) {
        Text line = RemoveSpaces(Text(raw));
        if (line.Empty()) continue;
        for (int i = 1; i <= line.len; ++i)
            if (line.At(i) >= 'a' && line.At(i) <= 'z')
                line.Set(i, static_cast<uint8_t>(line.At(i) - 32));
        ApplySettingsLine(fileName, line);
    }
    DosClose(reader.handle);
}

void StartUtilities() {
    LoadMessageSection("KVLANG.LAN", "KV_UTIL", UtilMessages);
    // The start-up line on a cleared console.
    ClrScr();
    GotoXY(1, 10);
    ConsoleWrite(CentreText(UtilMessages[20], 80));
    // The screen saver runs while the key reader waits.
    ScreenSaverDelay = 150;
    RestartIdleTimer = true;
    ScreenSaverDisplay = ScreenSaverClock;
    IdleHook = ScreenSaverCheck;

    ReadAttributeSettings("KVATTR.SET");
    DosGetCurrentDir(0, DataDirectory);
    LoadWindowFile("KV_UTIL.IWF", 1, 4, UtilWindows);
}
