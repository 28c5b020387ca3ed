// The device in use and the paced presentation of video memory through it.
#include "platform/device.h"
#include "platform/memory_device.h"
#include "platform/pc_video.h"
#include "platform/platform_state.h"

namespace {
Device* Current = nullptr;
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
    if (!force && EverPresented && now - LastPresentMs < PresentIntervalMs) return;
    uint8_t startLine = 0, endLine = 0, row = 0, column = 0;
    BiosReadCursor(0, startLine, endLine, row, column);
    CursorView cursor;
    // Bit 5 of the start line switches the cursor off, as on the PC's display adapters.
    cursor.visible = (startLine & 0x20) == 0 && row < VideoRows() && column < VideoColumns();
    cursor.row = static_cast<uint8_t>(row + 1);
    cursor.column = static_cast<uint8_t>(column + 1);
    cursor.startLine = startLine;
    cursor.endLine = endLine;
    device.Present(VideoMemory, VideoColumns(), VideoRows(), cursor);
    EverPresented = true;
    LastPresentMs = device.Milliseconds();
}
