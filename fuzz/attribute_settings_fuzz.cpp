// Fuzz target: the attribute settings file. The input is KVATTR.SET. Each bad line shows the
// settings error screen at most three times (no "=", no known name, a bad value), each waiting
// for a key, so the script holds three keys per line; a run that asks for more is a finding.
#include "dialogs/utilities.h"
#include "fuzz_support.h"
#include "platform/exit_chain.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryDevice& device = StartFuzzPlatform();
    StartCursorUnit();
    StartKeyboard();
    StartVideo();
    // Three keys for each line that can show a screen: one with a byte other than a blank
    // before the end or a Ctrl-Z (at least as many as the reader finds, which also drops what
    // lies past a line's 80th character).
    size_t lines = 0;
    bool blank = true;
    for (size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            lines += !blank;
            blank = true;
        } else if (data[i] != ' ') {
            blank = false;
        }
    }
    lines += !blank;
    for (size_t k = 0; k < 3 * lines; ++k) device.Key(' ');
    WriteScratchFile("KVATTR.SET", data, size);
    try {
        ReadAttributeSettings("KVATTR.SET");
    } catch (const ProgramEnded&) {
    } catch (const DeviceGaveUp&) {
        FuzzFinding("more than three error screens for one line");
    }
    ClearScratch();
    return 0;
}
