// The two boxes of the file selection window: the DOS error box and the help.
#include "dialogs/file_selection.h"
#include "dialogs/message_box.h"
#include "dialogs/text_helpers.h"
#include "dialogs/utilities.h"
#include "screen/key_reader.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

namespace {

constexpr int FirstDosErrorMessage = 9;
constexpr int UnknownDosErrorMessage = 10;
constexpr int DosErrorOpening = 11;
constexpr int FallbackHelpMessage = 7;

// Double top and bottom lines, single sides: top, top-right, right, bottom-right, bottom,
// bottom-left, left, top-left.
constexpr FrameChars HelpBoxFrame = {0xCD, 0xB8, 0xB3, 0xBE, 0xCD, 0xD4, 0xB3, 0xD5};
constexpr uint8_t HelpBoxFill = 0x2F;       // white on green
constexpr uint8_t HelpBoxFrameAttr = 0x2E;  // yellow on green

Text DosErrorName(int16_t code) {
    switch (code) {
        case 1:
            return UtilMessages.Message(FirstDosErrorMessage);
        case 2:
            return "FILE NOT FOUND";
        case 3:
            return "PATH NOT FOUND";
        case 5:
            return "ACCESS DENIED";
        case 6:
            return "INVALID HANDLE";
        case 8:
            return "NOT ENOUGH MEMORY";
        case 10:
            return "INVALID ENVIRONMENT";
        case 11:
            return "INVALID FILE FORMAT";
        case 15:
            return "INVALID DRIVE";
        case 18:
            return "NO MORE FILES";
        case 152:
            return "DRIVE NOT READY";
        default:
            return UtilMessages.Message(UnknownDosErrorMessage);
    }
}

}  // namespace

void ShowDosError(int16_t code, const Text& path) {
    (void)path;  // named by the caller for the record; the box does not show it
    if (code == 0) return;
    ShowErrorBox(UtilMessages.Message(DosErrorOpening) + IntToText(code, 2) + " - " +
                 DosErrorName(code));
}

void ShowHelpWindow(Window* window) {
    if (window != nullptr) {
        BringWindowToTop(window);
        KeyCode key;
        do {
            SetWindowShown(1, window);
            key = ReadKeyCode();
            SetWindowShown(0, window);
        } while (key == KeyF1);
        return;
    }
    Text text = UtilMessages.Message(FallbackHelpMessage);
    int16_t length = static_cast<int16_t>(text.Length());
    // A text too wide for any screen would wrap the byte-sized width round to a small one.
    if (length + 2 > 255) return;
    if (!OpenWindow(0, static_cast<int16_t>((80 - length) / 2), 12,
                    static_cast<uint8_t>(length + 2), 1, HelpBoxFill, HelpBoxFrameAttr, 8,
                    HelpBoxFrame, 1, ""))
        return;
    Window* box = TopWindow;
    WriteWindowText(text, box->fillAttr, 2, 1, box);
    SetWindowShown(1, box);
    ReadKeyCode();
    SetWindowShown(0, box);
    CloseWindow(box);
}
