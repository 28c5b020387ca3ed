// The notice bar: a one-row window between two arrows in a screen corner that the given window
// does not reach.
#include "screen/video.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

Window* NoticeWindow = nullptr;

namespace {
constexpr uint8_t NoticeAttr = 0x4F;  // white on red
constexpr uint8_t ArrowAttr = 0xCF;   // blinking bright white on red
constexpr int NoticeTextMax = 76;
}  // namespace

void ShowNotice(Window* avoid, const ShortStr<255>& text) {
    ShortStr<NoticeTextMax> shown = text;
    const int length = shown.Length();
    if (NoticeWindow) CloseWindow(NoticeWindow);
    if (length == 0) return;

    // Top-right first; then top-left, bottom-left and bottom-right as `avoid` reaches each.
    int col = ScreenColumns - length - 3;
    int row = 1;
    if (avoid) {
        const int right = avoid->x + avoid->width - 1;
        const int bottom = avoid->y + avoid->height - 1;
        if (avoid->y == 1 && right >= col) {
            col = 1;
            // The left bar covers columns 1 to L + 4, so a window from column L + 4 reaches it.
            if (length + 4 >= avoid->x) {
                row = ScreenRows;
                if (bottom >= ScreenRows) {
                    col = ScreenColumns - length - 3;
                    if (right >= col) return;
                }
            }
        }
    }

    if (!OpenWindow(0, static_cast<int16_t>(col), static_cast<int16_t>(row),
                    static_cast<uint8_t>(length + 4), 1, NoticeAttr, NoticeAttr, 0, NoFrame, 1,
                    ShortStr<40>()))
        return;
    NoticeWindow = TopWindow;
    WriteWindowText("\x10 ", ArrowAttr, 1, 1, NoticeWindow);
    WriteWindowText(shown, NoticeAttr, 3, 1, NoticeWindow);
    WriteWindowText(" \x11", ArrowAttr, static_cast<uint8_t>(length + 3), 1, NoticeWindow);
    NoticeWindow->shown = 1;
    RefreshWindow(NoticeWindow);
}
