// The mouse decoder: terminal mouse reports (button presses and releases, and motion with any
// buttons up or down) turned into the events of the driver-style mouse: the buttons now held
// and the movement in cells since the last report.
#include <strings.h>

#include <cstring>

#include "platform/terminal_device.h"

bool DecodeMouse(MouseTracker& tracker, const MouseReport& report, InputEvent& event) {
    event = InputEvent{};
    event.kind = InputEvent::Kind::Mouse;
    if (report.wheel != 0) {
        // A wheel step moves one row without moving the pointer.
        event.buttons = tracker.buttons;
        event.dy = report.wheel < 0 ? -1 : 1;
        return true;
    }
    uint8_t buttons = static_cast<uint8_t>((tracker.buttons | report.pressed) & ~report.released);
    buttons &= 0x07;
    if (tracker.placed) {
        event.dx = static_cast<int16_t>(report.column - tracker.column);
        event.dy = static_cast<int16_t>(report.row - tracker.row);
    }
    event.buttons = buttons;
    bool changed = buttons != tracker.buttons || event.dx != 0 || event.dy != 0;
    tracker.placed = true;
    tracker.column = report.column;
    tracker.row = report.row;
    tracker.buttons = buttons;
    if (!changed) event = InputEvent{};
    return changed;
}

bool MouseWanted(const char* kvmouse) {
    if (!kvmouse) return false;
    static constexpr const char* On[] = {"on", "yes", "1", "true"};
    for (const char* word : On)
        if (strcasecmp(kvmouse, word) == 0) return true;
    return false;
}
