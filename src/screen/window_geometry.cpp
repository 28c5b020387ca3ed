// Window geometry: clipping to the screen, outer rectangles, overlap, and the frame lines with
// their titles.
#include <algorithm>

#include "screen/video.h"
#include "screen/window_manager.h"

// Width and height count from the clipped start to the clipped far edge. With x = -2 and w = 5 the
// span is columns -2 to 2, so col becomes 1 and width 2. A rectangle wholly off the screen gets 0
// instead of a negative size, but its col or row may still lie past the edge, so test Visible()
// before using them.
ClippedArea ClipToScreen(int x, int y, int w, int h) {
    ClippedArea area;
    area.col = std::max(x, 1);
    area.row = std::max(y, 1);
    area.width = std::max(0, std::min(x + w - 1, int{ScreenColumns}) - area.col + 1);
    area.height = std::max(0, std::min(y + h - 1, int{ScreenRows}) - area.row + 1);
    return area;
}

OuterRect OuterRectangle(const Window* win) {
    if (win->frame[0] == 0) return {win->viewX, win->viewY, win->viewWidth, win->viewHeight};
    return {win->viewX - 1, win->viewY - 1, win->viewWidth + 2, win->viewHeight + 2};
}

// Advances 0 to 15 bytes: an address with remainder 5 moves by 11, and the outer % 16 turns the 16
// of an aligned address into 0. The block therefore needs slack beyond its cell bytes.
uint8_t* ParagraphStart(uint8_t* block) {
    auto address = reinterpret_cast<uintptr_t>(block);
    return block + ((16 - address % 16) % 16);
}

bool WindowsOverlap(const Window* a, const Window* b) {
    if (!a || !b) return false;
    OuterRect ra = OuterRectangle(a);
    OuterRect rb = OuterRectangle(b);
    // A shadow reaches one column right and one row down.
    if (a->shadowAttr) {
        ++ra.w;
        ++ra.h;
    }
    if (b->shadowAttr) {
        ++rb.w;
        ++rb.h;
    }
    // Both spans are inclusive, so touching is not overlapping: x = 1 with w = 10 ends at column
    // 10 and shares nothing with a rectangle starting at 11.
    return ra.x <= rb.x + rb.w - 1 && rb.x <= ra.x + ra.w - 1 && ra.y <= rb.y + rb.h - 1 &&
           rb.y <= ra.y + ra.h - 1;
}

namespace {
void BuildLine(CodedText& line, uint8_t first, uint8_t middle, uint8_t last, int length) {
    line = CodedText();
    line.Append(first);
    for (int i = 0; i < length - 2; ++i) line.Append(middle);
    line.Append(last);
}
}  // namespace

void BuildFrameLines(const Window* win, CodedText& top, CodedText& bottom, CodedText& right,
                     CodedText& left) {
    const FrameChars& f = win->frame;
    const int outerWidth = win->viewWidth + 2;
    const int outerHeight = win->viewHeight + 2;
    BuildLine(top, f[FrameTopLeft], f[FrameTop], f[FrameTopRight], outerWidth);
    BuildLine(bottom, f[FrameBottomLeft], f[FrameBottom], f[FrameBottomRight], outerWidth);
    BuildLine(left, f[FrameTopLeft], f[FrameLeft], f[FrameBottomLeft], outerHeight);
    BuildLine(right, f[FrameTopRight], f[FrameRight], f[FrameBottomRight], outerHeight);

    // Places 0-2 are on the top line, 3-5 bottom, 6-8 left, 9-11 right: after the first corner,
    // centred, or ending before the last corner. Higher places have no title.
    if (win->title.Empty() || win->titlePlace > 11) return;
    CodedText* lines[4] = {&top, &bottom, &left, &right};
    CodedText& line = *lines[win->titlePlace / 3];
    const int length = line.len;
    if (length <= 2) return;
    // Cut so that both corners survive; positions are 1-based, with the corners at 1 and length.
    int titleLength = std::min(int{win->title.len}, length - 2);
    int start = 2;
    switch (win->titlePlace % 3) {
        case 1:
            // Length 12 and title length 4 give start 5: positions 5 to 8, with four characters
            // left on each side.
            start = (length - titleLength + 2) / 2;
            break;
        case 2:
            start = length - titleLength;
            break;
    }
    for (int i = 0; i < titleLength; ++i) line.Set(start + i, win->title.data[i]);
}
