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
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\r' || data[i] == '\n';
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
