// Fuzz target: the window definitions file. The first two bytes choose the run of windows to
// load (first 1 to 8, count 1 to 4); the rest is the file. A file that ends inside a definition
// ends the program with the run-time error report, an orderly end here.
#include "fuzz_support.h"
#include "platform/exit_chain.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_file.h"
#include "screen/window_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    StartFuzzPlatform();
    StartCursorUnit();
    StartKeyboard();
    StartVideo();
    const int16_t first = static_cast<int16_t>(1 + data[0] % 8);
    const int16_t count = static_cast<int16_t>(1 + data[1] % 4);
    WriteScratchFile("FUZZ.IWF", data + 2, size - 2);
    Window* handles[4] = {};
    try {
        LoadWindows("C:\\FUZZ.IWF", first, count, handles);
        // Every window that loaded can be shown, refreshed and closed.
        for (Window* win : handles) {
            SetWindowShown(1, win);
            RefreshWindow(win);
        }
    } catch (const ProgramEnded&) {
    }
    while (TopWindow != nullptr) {
        Window* win = TopWindow;
        CloseWindow(win);
    }
    ClearScratch();
    return 0;
}
