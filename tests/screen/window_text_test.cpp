// Window text: coded text into windows and onto the screen, raw cells, the flashed field and
// the notice bar.
#include "screen/window_text.h"

#include <string>
#include <vector>

#include "platform/dos_system.h"
#include "screen_fixture.h"

namespace {

// The tests write through the window text calls and look in two places: the window's own cells,
// which hold everything written whether or not it can be seen, and the screen, which shows the
// uncovered part. Window positions count from 1 in the content; screen positions are full-screen
// columns and rows.
class WindowText : public ScreenTest {};

TEST_F(WindowText, TextTakesTheWindowColourWithAttributeZero) {
    Window* win = Open(10, 5, 20, 3, true);
    WriteWindowText("abc", 0, 2, 2, win);
    EXPECT_EQ(ScreenRowText(6, 11, 3), "abc");
    EXPECT_EQ(ScreenAttr(11, 6), 0x1F);
    // Column 2 of row 2 at width 20 is cell 21, two bytes per cell.
    EXPECT_EQ(win->cells[(1 * 20 + 1) * 2], 'a');
    EXPECT_EQ(win->cells[(1 * 20 + 1) * 2 + 1], 0x1F);
}

TEST_F(WindowText, HiddenWindowsShowTheirTextWhenShown) {
    Window* win = Open(10, 5, 20, 3, true, 0, 0x1F, false);
    const auto before = Snapshot();
    WriteWindowText("later", 0x1E, 1, 1, win);
    EXPECT_EQ(Snapshot(), before);
    SetWindowShown(1, win);
    EXPECT_EQ(ScreenRowText(5, 10, 5), "later");
    EXPECT_EQ(ScreenAttr(10, 5), 0x1E);
}

TEST_F(WindowText, PositionsOutsideTheContentWriteNothing) {
    Window* win = Open(10, 5, 20, 3);
    const auto before = Snapshot();
    // One step beyond each side of the 20 by 3 content: left, right, above and below.
    for (auto [col, row] : {std::pair{0, 1}, {21, 1}, {1, 0}, {1, 4}})
        WriteWindowText("x", 0x1E, static_cast<uint8_t>(col), static_cast<uint8_t>(row), win);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowText, LongTextWrapsInTheCellsButFollowsTheScreenRow) {
    Window* win = Open(10, 5, 20, 3);
    WriteWindowText("0123456789", 0x1E, 18, 1, win);
    auto cell = [&](int col, int row) {
        return static_cast<char>(win->cells[((row - 1) * 20 + col - 1) * 2]);
    };
    EXPECT_EQ(std::string({cell(18, 1), cell(19, 1), cell(20, 1)}), "012");
    EXPECT_EQ(cell(1, 2), '3');
    EXPECT_EQ(cell(7, 2), '9');
    // Column 18 of the window is screen column 27. On the screen the text runs on past the
    // window's last column, 29, to column 36, where the cells have gone on to the next row.
    EXPECT_EQ(ScreenRowText(5, 27, 10), "0123456789");
    // The last cell of the window ends the text.
    WriteWindowText("abcdef", 0x1E, 18, 3, win);
    // Text that reaches the last cell is cut there and doesn't start again at the top.
    EXPECT_EQ(cell(20, 3), 'c');
    EXPECT_EQ(cell(1, 1), ' ');
}

TEST_F(WindowText, TextInALowerWindowReachesTheComposite) {
    Window* below = Open(5, 5, 30, 5);
    Window* top = Open(50, 10, 10, 3);
    WriteWindowText("behind", 0x1E, 1, 1, below);
    EXPECT_EQ(InvariantBreak(), "");
    SetWindowShown(0, top);
    EXPECT_EQ(ScreenRowText(5, 5, 6), "behind");
    // A lower window's text never shows through a window above it.
    Window* cover = Open(8, 3, 10, 5, true, 0x08);
    WriteWindowText("hidden under the cover", 0x2E, 1, 1, below);
    // The cover's frame begins in column 7, so two characters remain visible to its left. The rest
    // goes into the cells and the composite and appears once the cover is hidden.
    EXPECT_EQ(ScreenRowText(5, 5, 2), "hi");
    EXPECT_EQ(ScreenChar(7, 5), 0xB3);
    EXPECT_EQ(ScreenChar(10, 5), ' ');
    EXPECT_EQ(InvariantBreak(), "");
    SetWindowShown(0, cover);
    EXPECT_EQ(ScreenRowText(5, 5, 22), "hidden under the cover");
}

TEST_F(WindowText, ScreenTextIsCoveredByTheNextRestore) {
    Window* win = Open(1, 24, 20, 2, false, 0, 0x1F, false);
    // Text written without a window goes to the screen alone and is in no window's cells.
    WriteWindowText("bottom line", 0x70, 1, 25, nullptr);
    EXPECT_EQ(ScreenRowText(25, 1, 11), "bottom line");
    EXPECT_EQ(ScreenAttr(1, 25), 0x70);
    SetWindowShown(1, win);
    SetWindowShown(0, win);
    // Hiding the window restores its area from the composite, which doesn't know the text, so the
    // row comes back blank.
    EXPECT_EQ(ScreenRowText(25, 1, 11), "           ");
    EXPECT_EQ(ScreenAttr(1, 25), 0x0F);
}

TEST_F(WindowText, TextOfAWindowPartlyOffTheScreen) {
    // Starting left of the screen, the visible part shows; at the right edge it does not wrap.
    Window* left = Open(-3, 3, 10, 2, false, 0, 0x1F);
    WriteWindowText("abcdefgh", 0x1E, 1, 1, left);
    EXPECT_EQ(ScreenRowText(3, 1, 4), "efgh");
    Window* right = Open(76, 6, 10, 2, false, 0, 0x1F);
    WriteWindowText("abcdefgh", 0x1E, 1, 1, right);
    EXPECT_EQ(ScreenRowText(6, 76, 5), "abcde");
    // In screen memory column 80 of row 6 is followed by column 1 of row 7; an f here would mean
    // that the text had run over the edge.
    EXPECT_EQ(ScreenChar(1, 7), ' ');
    EXPECT_EQ(InvariantBreak(), "");
    EXPECT_NE(left, right);
}

TEST_F(WindowText, RawCellsAreReadAndWrittenWhole) {
    Window* win = Open(10, 5, 8, 2);
    // FF 02 4F inside the text takes up no cell and sets the attribute for what follows. From
    // column 6 of 8, a, b and c fill the row and d wraps to the next.
    WriteWindowText(
        "ab\xFF\x02\x4F"
        "cd",
        0x1E, 6, 1, win);
    ShortStr<255> chars, attrs;
    ReadWindowCells(6, 1, 10, chars, attrs, win);  // cut to the rest of the row
    EXPECT_EQ(chars.Str(), "abc");
    EXPECT_EQ(attrs.Str(), "\x1E\x1E\x4F");

    // Raw cells have no codes: FF and 01 are stored as characters, and attribute 0 stays 0 instead
    // of turning into the window's colour. The count of 5 is more than the four characters given,
    // and four cells change.
    WriteWindowCells(1, 2, 5, ShortStr<255>("\xFF\x01\x03x"),
                     ShortStr<255>(std::string("\x70\x00\x71\x72", 4)), win);
    ReadWindowCells(1, 2, 8, chars, attrs, win);
    EXPECT_EQ(chars.Str(), "\xFF\x01\x03x    ");
    EXPECT_EQ(attrs.Str(), std::string("\x70\x00\x71\x72\x1F\x1F\x1F\x1F", 8));
    EXPECT_EQ(ScreenChar(10, 6), 0xFF);
    EXPECT_EQ(ScreenAttr(11, 6), 0x00);

    // Reading outside the content must empty both strings, not leave what the previous read put
    // there.
    for (auto [col, row] : {std::pair{0, 1}, {9, 1}, {1, 3}}) {
        ReadWindowCells(static_cast<uint8_t>(col), static_cast<uint8_t>(row), 3, chars, attrs, win);
        EXPECT_TRUE(chars.Empty());
        EXPECT_TRUE(attrs.Empty());
    }
    ReadWindowCells(1, 1, 3, chars, attrs, nullptr);
    EXPECT_TRUE(chars.Empty());
}

TEST_F(WindowText, FlashFieldShowsTheFieldUntilAKeyAndRestoresIt) {
    Window* win = Open(10, 5, 20, 3);
    WriteWindowText("ab", 0x1E, 4, 2, win);
    WriteWindowText(
        "\xFF\x02\x4F"
        "c",
        0x1E, 6, 2, win);
    const auto before = Snapshot();
    std::string seenChars;
    std::vector<uint8_t> seenAttrs;
    CursorState cursor;
    // The call is queued ahead of the key, so it runs while FlashField waits and sees the field as
    // the user would.
    device.Call([&] {
        seenChars = ScreenRowText(6, 13, 3);
        seenAttrs = {ScreenAttr(13, 6), ScreenAttr(14, 6), ScreenAttr(15, 6)};
        ReadCursor(cursor);
    });
    device.Text("k");
    // A fill character of 0 shows the field's own text in the flash colour. Column 4, row 2 of the
    // window is screen column 13, row 6, where the cursor is expected.
    FlashField(4, 2, 3, 0x70, 0, win);
    EXPECT_EQ(seenChars, "abc");
    EXPECT_EQ(seenAttrs, (std::vector<uint8_t>{0x70, 0x70, 0x70}));
    EXPECT_EQ(cursor.column, 13);
    EXPECT_EQ(cursor.row, 6);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ScreenAttr(15, 6), 0x4F);
    // The key ends the flash but isn't used up; it stays for the caller. Reading it here also
    // leaves the second flash to wait for its own key.
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyCode(), 'k');

    device.Call([&] { seenChars = ScreenRowText(6, 13, 3); });
    device.Text("m");
    FlashField(4, 2, 3, 0x70, '*', win);
    EXPECT_EQ(seenChars, "***");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowText, NoticeGoesTopRightAndEmptyTextRemovesIt) {
    const auto before = Snapshot();
    ShowNotice(nullptr, "0123456789");
    ASSERT_NE(NoticeWindow, nullptr);
    EXPECT_EQ(TopWindow, NoticeWindow);
    // A marker and a space on either side make 14 columns of 10 characters, and 80 - 14 + 1 = 67
    // puts the bar against the right edge.
    EXPECT_EQ(NoticeWindow->x, 67);
    EXPECT_EQ(NoticeWindow->width, 14);
    EXPECT_EQ(ScreenRowText(1, 67, 14), "\x10 0123456789 \x11");
    // The markers have the text's attribute with the blink bit added: 0x4F and 0x80 give 0xCF.
    EXPECT_EQ(ScreenAttr(67, 1), 0xCF);
    EXPECT_EQ(ScreenAttr(69, 1), 0x4F);
    EXPECT_EQ(ScreenAttr(80, 1), 0xCF);
    ShowNotice(nullptr, "");
    EXPECT_EQ(NoticeWindow, nullptr);
    EXPECT_EQ(Snapshot(), before);

    ShowNotice(nullptr, std::string(90, 'n'));
    ASSERT_NE(NoticeWindow, nullptr);
    // A text too long for the row is cut so that the bar just fills the 80 columns.
    EXPECT_EQ(NoticeWindow->width, 80);
    EXPECT_EQ(NoticeWindow->x, 1);
}

struct CornerCase {
    const char* name;
    int x, y, w, h;
    int col, row;  // 0: no notice
};

// The top right corner is tried first, then the top left, then the bottom left. A window at
// columns 20 to 67 touches the right bar's first column, which sends the notice left; one at 14 to
// 67 also touches the left bar's last column, which sends it to row 25.
TEST_F(WindowText, NoticeAvoidsTheGivenWindow) {
    // A ten-character text: the bar is 14 columns wide, at column 67 on the right.
    const std::vector<CornerCase> cases = {
        {"below the top row", 60, 2, 20, 5, 67, 1},
        {"top row, short of the bar", 1, 1, 66, 5, 67, 1},
        {"top row, reaching the bar", 20, 1, 48, 5, 1, 1},
        {"top row, one column right of the left bar", 15, 1, 60, 5, 1, 1},
        {"top row, reaching both top bars", 14, 1, 54, 5, 1, 25},
        // A rectangle over three corners always reaches the fourth bar's column as well.
        {"also the bottom row", 10, 1, 60, 25, 0, 0},
        {"every corner", 1, 1, 80, 25, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is opened hidden: its place alone is what the notice avoids.
        Window* avoid = Open(c.x, c.y, c.w, c.h, false, 0, 0x1F, false);
        ShowNotice(avoid, "0123456789");
        if (c.col == 0) {
            EXPECT_EQ(NoticeWindow, nullptr);
            EXPECT_EQ(TopWindow, avoid);
        } else {
            ASSERT_NE(NoticeWindow, nullptr);
            EXPECT_EQ(NoticeWindow->x, c.col);
            EXPECT_EQ(NoticeWindow->y, c.row);
            EXPECT_EQ(ScreenChar(c.col, c.row), 0x10);
        }
        ShowNotice(nullptr, "");
        CloseWindow(avoid);
    }
}

TEST_F(WindowText, NoNoticeWithoutMemory) {
    SetLargestFreeBlockForTests(10);
    ShowNotice(nullptr, "short of memory");
    // The default is put back before the checks, so the limit doesn't reach later tests.
    SetLargestFreeBlockForTests(0);
    EXPECT_EQ(NoticeWindow, nullptr);
    EXPECT_EQ(TopWindow, nullptr);
}

}  // namespace
