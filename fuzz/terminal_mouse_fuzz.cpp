// Fuzz target: the terminal mouse decoder. The input is a run of 4-byte reports (column, row,
// buttons pressed and released, wheel) as the terminal device takes them from curses.
//
// Properties checked: every report that changes something decodes as a Mouse event with
// buttons among the three; the movements of the events add up to the way from the first
// reported place to the last (wheel steps aside); a report that changes nothing gives none.
#include "fuzz_support.h"
#include "platform/terminal_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MouseTracker tracker;
    int first[2] = {0, 0}, last[2] = {0, 0}, moved[2] = {0, 0};
    bool placed = false;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        MouseReport report;
        report.column = static_cast<int16_t>(data[i] - 40);
        report.row = static_cast<int16_t>(data[i + 1] - 40);
        report.pressed = data[i + 2] & 7;
        report.released = (data[i + 2] >> 3) & 7;
        report.wheel = static_cast<int8_t>(data[i + 3] % 3 - 1);
        const MouseTracker before = tracker;
        InputEvent event;
        const bool changed = DecodeMouse(tracker, report, event);
        if (changed && event.kind != InputEvent::Kind::Mouse)
            FuzzFinding("a mouse report decoded as something else");
        if (!changed && event.kind != InputEvent::Kind::None)
            FuzzFinding("a report that changes nothing gave an event");
        if (event.buttons & ~7) FuzzFinding("a button beyond the three");
        if (report.wheel != 0) {
            if (!changed || event.dx != 0 || event.dy != report.wheel ||
                event.buttons != before.buttons)
                FuzzFinding("a wheel step is not one row with the buttons held");
            continue;
        }
        if (!placed) {
            first[0] = report.column;
            first[1] = report.row;
            placed = true;
        } else {
            moved[0] += event.dx;
            moved[1] += event.dy;
        }
        last[0] = report.column;
        last[1] = report.row;
    }
    if (moved[0] != last[0] - first[0] || moved[1] != last[1] - first[1])
        FuzzFinding("the movements do not add up to the way the pointer went");
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)MouseWanted(text.c_str());
    return 0;
}
