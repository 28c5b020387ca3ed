// The device in use and the paced presentation of video memory through it.
#include "platform/device.h"

#include <time.h>

#include <algorithm>

#include "platform/memory_device.h"
#include "platform/pc_video.h"
#include "platform/platform_state.h"

namespace {
Device* Current = nullptr;
// Kept apart from the time because 0 is a valid clock reading; while false, the next call presents
// at once.
bool EverPresented = false;
uint64_t LastPresentMs = 0;
constexpr uint64_t PresentIntervalMs = 30;

Device& FallbackDevice() {
    static MemoryDevice device;
    return device;
}
}  // namespace

Device& CurrentDevice() {
    return Current ? *Current : FallbackDevice();
}

// The pointer is not owned, so the device must outlive its use here; null brings back the
// fallback. The clock is reset because times from two devices cannot be compared.
void SetDevice(Device* device) {
    Current = device;
    ResetPresentClock();
}

void ResetPresentClock() {
    EverPresented = false;
    LastPresentMs = 0;
}

void PresentScreen(bool force) {
    Device& device = CurrentDevice();
    uint64_t now = device.Milliseconds();
    // With the last present at 100, a call at 129 returns without drawing and one at 130 draws. A
    // skipped call queues nothing, so its changes appear only at a later present.
    if (!force && EverPresented && now - LastPresentMs < PresentIntervalMs) return;
    uint8_t startLine = 0, endLine = 0, row = 0, column = 0;
    BiosReadCursor(0, startLine, endLine, row, column);
    CursorView cursor;
    // Bit 5 of the start line switches the cursor off, as on the PC's display adapters.
    cursor.visible = (startLine & 0x20) == 0 && row < VideoRows() && column < VideoColumns();
    // The BIOS position counts from 0, the view's from 1.
    cursor.row = static_cast<uint8_t>(row + 1);
    cursor.column = static_cast<uint8_t>(column + 1);
    cursor.startLine = startLine;
    cursor.endLine = endLine;
    device.Present(VideoMemory, VideoColumns(), VideoRows(), cursor);
    EverPresented = true;
    // Read again so that the interval runs from the end of Present, however long that took.
    LastPresentMs = device.Milliseconds();
}

WallClock HostWallClock() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    WallClock clock;
    clock.year = static_cast<uint16_t>(local.tm_year + 1900);
    clock.month = static_cast<uint8_t>(local.tm_mon + 1);
    clock.day = static_cast<uint8_t>(local.tm_mday);
    clock.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
    clock.hour = static_cast<uint8_t>(local.tm_hour);
    clock.minute = static_cast<uint8_t>(local.tm_min);
    clock.second = static_cast<uint8_t>(std::min(local.tm_sec, 59));  // a leap second shows as 59
    // Truncated to 0..99: 987654321 ns gives 98.
    clock.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
    return clock;
}
