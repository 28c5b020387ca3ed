// kvbench_headless: one whole run of kvfix on the memory device, as the program tests run it:
// the data directory DIR is drive C: and the current directory, the build directory (where the
// side files are) is drive D:. The script presses Enter on the only data file in the selection
// window and, once the end-of-run notice shows, one more key to leave.
//
//   kvbench_headless DIR
//
// Prints the counters of the run ("slots=... memo=... copied=... duplicates=...") when the
// notice shows, and ends with the program's own exit code. Run it under kvbench_measure: one
// process per run, so its peak resident memory is the rebuild's alone.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/rebuild.h"
#include "platform/dos_system.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"

namespace {

// Virtual milliseconds between two looks at the screen. Every poll for input advances the
// memory device's clock by 1 ms, so the rebuild's own polls (one per live record) bring the
// next look closer; at the final key wait the device lets the clock run to it.
constexpr int WatchInterval = 1000;

MemoryDevice device;

void WatchForEnd() {
    device.Wait(WatchInterval);
    device.Call([] {
        Text notice = RebuildMessages[21];
        if (notice.Length() > 0 && device.ScreenText().find(notice.Str()) != std::string::npos) {
            std::printf("slots=%d memo=%d copied=%d duplicates=%d\n", SlotTotal, MemoSlotCount,
                        CopiedCount, DuplicateCount);
            std::fflush(stdout);
            device.Key(' ');
        } else {
            WatchForEnd();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kvbench_headless DIR\n", stderr);
        return 2;
    }
    std::error_code error;
    std::filesystem::path dir = std::filesystem::canonical(argv[1], error);
    if (error || chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "kvbench_headless: cannot use %s\n", argv[1]);
        return 2;
    }

    device.Enter();
    WatchForEnd();
    std::string drives = "C=" + dir.string() + ";D=" + KVFIX_BINARY_DIR;
    const char* args[] = {"kvfix"};
    StartPlatformForTests(1, args, drives.c_str(), device);
    SetProgramPathForTests("D:\\KVFIX");
    RunProgram(ThisBuildTables());
}
