// The window manager: opening, frames and titles, clipping, hiding, moving, raising, closing,
// and the composite invariant under random sequences of operations.
#include "screen/window_manager.h"

#include <random>
#include <string>
#include <vector>

#include "platform/dos_system.h"
#include "screen_fixture.h"

namespace {

// Windows form a list from BottomWindow up to TopWindow, linked by next and prev. The tests change
// it and judge the outcome in two ways: Snapshot compares the screen's bytes before and after, and
// InvariantBreak gives an empty string while the composite and the screen agree with the windows
// in the list.
class Windows : public ScreenTest {};

struct RefusalCase {
    const char* name;
    int width, height;
    uint32_t freeBytes;  // 0: the default figure
    bool opens;
};

TEST_F(Windows, OpenRefusesBadSizesAndShortMemory) {
    Window* first = Open(5, 5, 10, 3);
    // A 10 by 5 window has 100 bytes of cells and needs 105 more to open: 204 free bytes are
    // refused, 205 are enough. The size may reach the screen's 80 by 25 but not pass it.
    const std::vector<RefusalCase> cases = {
        {"width 0", 0, 5, 0, false},
        {"width 81", 81, 5, 0, false},
        {"height 0", 10, 0, 0, false},
        {"height 26", 10, 26, 0, false},
        {"one byte short", 10, 5, 10 * 5 * 2 + 104, false},
        {"just enough", 10, 5, 10 * 5 * 2 + 105, true},
        {"whole screen", 80, 25, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row; zero brings back the default figure, so the size rows can't fail
        // for want of memory.
        SetLargestFreeBlockForTests(c.freeBytes);
        Window* top = TopWindow;
        bool opened = OpenWindow(0, 1, 1, static_cast<uint8_t>(c.width),
                                 static_cast<uint8_t>(c.height), 0x1F, 0x1F, 0, NoFrame, 0, "");
        EXPECT_EQ(opened, c.opens);
        if (opened) {
            // A new window goes on top of the stack, linked to the former top, and stays hidden
            // until it is shown. A refusal leaves the stack as it was.
            EXPECT_NE(TopWindow, top);
            EXPECT_EQ(TopWindow->prev, top);
            EXPECT_EQ(TopWindow->shown, 0);
            EXPECT_EQ(TopWindow->cellBytes, c.width * c.height * 2);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(TopWindow->cells) % 16, 0u);
            EXPECT_EQ(TopWindow->cursor.startLine, HiddenCursor.startLine);
        } else {
            EXPECT_EQ(TopWindow, top);
        }
    }
    SetLargestFreeBlockForTests(0);
    EXPECT_EQ(BottomWindow, first);
}

TEST_F(Windows, WindowsWhollyOffTheScreenStartAtItsEdge) {
    struct {
        // A window is moved only if none of its content would show. At width 10, column -9 covers
        // -9 to 0 and becomes 1, while -8 still reaches column 1 and stays. Rows work alike:
        // height 5 at row -4 ends at row 0 and becomes 1, but row 0 itself is kept.
        int x, y, wantX, wantY;
    } cases[] = {{-100, 3, 1, 3}, {-9, 3, 1, 3}, {-8, 3, -8, 3}, {81, 3, 1, 3},
                 {80, 3, 80, 3},  {4, -4, 4, 1}, {4, 26, 4, 1},  {4, 0, 4, 0}};
    for (const auto& c : cases) {
        Window* win = Open(c.x, c.y, 10, 5, false, 0, 0x1F, false);
        EXPECT_EQ(win->x, c.wantX) << c.x;
        EXPECT_EQ(win->viewY, c.wantY) << c.y;
        // The expected column is cut to a byte, so -8 is compared as 248.
        EXPECT_EQ(win->cursor.column, static_cast<uint8_t>(c.wantX));
        CloseWindow(win);
    }
}

TEST_F(Windows, WindowAtColumnZeroShowsItsRightmostColumns) {
    Window* win = Open(0, 3, 10, 2, true);
    WriteWindowText("0123456789", 0x1F, 1, 1, win);
    // The content covers columns 0 to 9, so its first character is lost and the right frame column
    // lands in column 10.
    EXPECT_EQ(ScreenRowText(3, 1, 10), "123456789\xB3");
    // The frame's left column is off the screen; its top line starts with the top character.
    EXPECT_EQ(ScreenChar(1, 2), 0xC4);
    EXPECT_EQ(ScreenChar(10, 2), 0xBF);
    EXPECT_EQ(InvariantBreak(), "");
}

// The start is counted from 1 along the frame line, corner included, so 2 is the first cell after
// the corner.
struct TitleCase {
    uint8_t place;
    const char* title;
    int line;  // 0 top, 1 bottom, 2 left, 3 right, -1 none
    int start;
    int length;
};

TEST_F(Windows, FrameLinesCarryTheTitleAtItsPlace) {
    // Content 20 x 10: top and bottom lines of 22, left and right columns of 12.
    const std::vector<TitleCase> cases = {
        {0, "TITLE", 0, 2, 5},
        {1, "TITLE", 0, 9, 5},
        {2, "TITLE", 0, 17, 5},
        {3, "TITLE", 1, 2, 5},
        {4, "TITLE", 1, 9, 5},
        {5, "TITLE", 1, 17, 5},
        {6, "TITLE", 2, 2, 5},
        {7, "TITLE", 2, 4, 5},
        {8, "TITLE", 2, 7, 5},
        {9, "TITLE", 3, 2, 5},
        {10, "TITLE", 3, 4, 5},
        {11, "TITLE", 3, 7, 5},
        {1, "TITLES", 0, 9, 6},
        {1, "ABCDEFGHIJKLMNOPQRSTUVWXY", 0, 2, 20},
        {2, "ABCDEFGHIJKLMNOPQRSTUVWXY", 0, 2, 20},
        {12, "TITLE", -1, 0, 0},
        {0, "", -1, 0, 0},
    };
    // This window never joins the stack; BuildFrameLines gets by with the sizes, frame and title
    // set here.
    Window win;
    win.width = win.viewWidth = 20;
    win.height = win.viewHeight = 10;
    win.frame = SingleLine;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "place " << int{c.place} << " " << c.title);
        win.titlePlace = c.place;
        win.title = c.title;
        CodedText lines[4];
        // The parameters run top, bottom, right, left, while the table numbers left as 2 and right
        // as 3; hence the swapped last two.
        BuildFrameLines(&win, lines[0], lines[1], lines[3], lines[2]);
        // The side columns include the corners as well, so ten rows of content make a column of
        // 12.
        const uint8_t corners[4][2] = {{0xDA, 0xBF}, {0xC0, 0xD9}, {0xDA, 0xC0}, {0xBF, 0xD9}};
        const uint8_t middle[4] = {0xC4, 0xC4, 0xB3, 0xB3};
        for (int l = 0; l < 4; ++l) {
            const int length = l < 2 ? 22 : 12;
            std::string want(1, static_cast<char>(corners[l][0]));
            want += std::string(length - 2, static_cast<char>(middle[l]));
            want += static_cast<char>(corners[l][1]);
            if (l == c.line) want.replace(c.start - 1, c.length, std::string(c.title, c.length));
            EXPECT_EQ(lines[l].Str(), want) << "line " << l;
        }
    }
    // A one-row window's side columns have three cells: room for one character of the title.
    win.height = win.viewHeight = 1;
    win.titlePlace = 7;
    win.title = "AB";
    CodedText top, bottom, right, left;
    BuildFrameLines(&win, top, bottom, right, left);
    // The expected text is split in two because an A directly after \xDA would be read as part of
    // the hex number.
    EXPECT_EQ(left.Str(),
              "\xDA"
              "A\xC0");
}

TEST_F(Windows, TitlesAreDrawnIntoTheFrameOnTheScreen) {
    ASSERT_TRUE(OpenWindow(0, 11, 6, 20, 10, 0x1F, 0x1E, 0, SingleLine, 1, "TITLE"));
    SetWindowShown(1, TopWindow);
    EXPECT_EQ(ScreenRowText(5, 10, 22),
              "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4TITLE\xC4\xC4\xC4\xC4\xC4"
              "\xC4\xC4\xC4\xBF");
    // The frame starts at column 10, so the title's ninth cell is column 18. It has the frame's
    // colour 0x1E, not the content's 0x1F.
    EXPECT_EQ(ScreenAttr(18, 5), 0x1E);
    ASSERT_TRUE(OpenWindow(0, 50, 6, 20, 10, 0x1F, 0x1E, 0, SingleLine, 7, "UP"));
    SetWindowShown(1, TopWindow);
    // On a side column the title reads downward: (12 - 2 + 2) / 2 = 6th cell.
    EXPECT_EQ(ScreenChar(49, 10), 'U');
    EXPECT_EQ(ScreenChar(49, 11), 'P');
    EXPECT_EQ(InvariantBreak(), "");
}

TEST_F(Windows, ClippingAtEveryScreenEdge) {
    struct {
        int x, y, w, h;
    } cases[] = {
        {0, 5, 10, 3},  {-3, 5, 10, 3},  {75, 5, 10, 3}, {79, 5, 10, 3},
        {5, 0, 10, 3},  {5, -2, 10, 4},  {5, 24, 10, 3}, {1, 1, 80, 25},
        {80, 25, 1, 1}, {-5, -1, 12, 5}, {78, 24, 3, 2},
    };
    const auto empty = Snapshot();
    // A window with text and a colour of its own lies beneath, so a cell restored from the wrong
    // place would show up in the comparison.
    Window* below = Open(2, 2, 76, 22, false, 0, 0x2A);
    WriteWindowText("underneath", 0, 3, 3, below);
    const auto beneath = Snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Window* win = Open(c.x, c.y, c.w, c.h, true, 0x70, 0x4E);
        // Fills each row with its own letter, b for row 1 up to z for row 25, so a row painted at
        // the wrong height can be seen.
        for (int r = 1; r <= c.h; ++r)
            WriteWindowText(Text(std::string(c.w, static_cast<char>('a' + r))), 0, 1,
                            static_cast<uint8_t>(r), win);
        EXPECT_EQ(InvariantBreak(), "");
        // One step left and up, then two right and down, takes the window to both sides of its
        // starting place. Where an edge refuses a step, the invariant must hold all the same.
        for (uint8_t d : {MoveLeft, MoveUp, MoveRight, MoveRight, MoveDown, MoveDown}) {
            MoveWindowStep(d, win);
            EXPECT_EQ(InvariantBreak(), "") << "after move " << int{d};
        }
        SetWindowShown(0, win);
        EXPECT_EQ(Snapshot(), beneath);
        CloseWindow(win);
        EXPECT_EQ(win, nullptr);
    }
    CloseWindow(below);
    EXPECT_EQ(Snapshot(), empty);
}

TEST_F(Windows, HidingTheTopWindowRestoresExactlyAndHidesTheCursor) {
    Window* below = Open(5, 5, 30, 10, true, 0, 0x1F);
    WriteWindowText("text below", 0x1E, 2, 2, below);
    const auto before = Snapshot();
    Window* top = Open(10, 8, 20, 6, true, 0x08, 0x4F, false);
    // A new window has the hidden cursor, so it gets a visible one here; showing the window must
    // put that cursor on the screen.
    top->cursor = StartCursor;
    top->cursor.row = 9;
    top->cursor.column = 12;
    SetWindowShown(1, top);
    CursorState now;
    ReadCursor(now);
    EXPECT_EQ(now.startLine, StartCursor.startLine);
    EXPECT_EQ(now.row, 9);
    EXPECT_EQ(now.column, 12);
    EXPECT_NE(Snapshot(), before);
    SetWindowShown(0, top);
    EXPECT_EQ(Snapshot(), before);
    ReadCursor(now);
    // Bit 0x20 in the start line switches the hardware cursor off.
    EXPECT_EQ(now.startLine & 0x20, 0x20);
}

TEST_F(Windows, HidingALowerWindowRepaintsTheTopOnlyWhenTheyOverlap) {
    Window* apart = Open(50, 2, 10, 3, true);
    Window* under = Open(5, 5, 10, 3, true, 0x08);
    Window* top = Open(14, 7, 20, 5, true);
    // A mark on the screen inside the top window shows whether it was painted again.
    auto mark = [] { ScreenMemory[((9 - 1) * ScreenColumns + 20 - 1) * 2] = '#'; };
    // The mark goes straight into screen memory at column 20, row 9, behind the window manager's
    // back. It lasts until something paints that cell, and then the window's blank content
    // replaces it.
    mark();
    SetWindowShown(0, apart);
    EXPECT_EQ(ScreenChar(20, 9), '#');
    SetWindowShown(0, under);  // its shadow reaches the top window's frame
    EXPECT_EQ(ScreenChar(20, 9), ' ');
    EXPECT_EQ(InvariantBreak(), "");
    // Overlap is judged by position alone: both lower windows are hidden by now, and the answers
    // still differ.
    EXPECT_TRUE(WindowsOverlap(top, under));
    EXPECT_FALSE(WindowsOverlap(top, apart));
}

TEST_F(Windows, MovesStopWhileOneRowOrColumnRemains) {
    // Each window starts with a single row or column of content on the screen: at row -3, height 5
    // covers rows -3 to 1. The frame doesn't count, since a step up would still leave its bottom
    // line in view and is refused.
    struct {
        int x, y;
        uint8_t direction;
    } cases[] = {{1, -3, MoveUp}, {1, 25, MoveDown}, {-3, 1, MoveLeft}, {80, 1, MoveRight}};
    for (const auto& c : cases) {
        Window* win = Open(c.x, c.y, 5, 5, true, 0x08);
        const auto before = Snapshot();
        MoveWindowStep(c.direction, win);
        EXPECT_EQ(win->x, c.x);
        EXPECT_EQ(win->y, c.y);
        // A refused step must not touch the screen either.
        EXPECT_EQ(Snapshot(), before);
        CloseWindow(win);
    }
}

TEST_F(Windows, MovingTheTopWindowRightRestoresItsFormerLeftColumn) {
    Window* below = Open(1, 1, 80, 25, false, 0, 0x17);
    // Neighbouring columns hold different characters, so a column restored from one place beside
    // it would not match.
    for (int r = 1; r <= 25; ++r)
        WriteWindowText("0123456789abcdefghij", 0, 1, static_cast<uint8_t>(r), below);
    const auto before = Snapshot();
    Window* top = Open(5, 5, 10, 5, true, 0x70);
    const int cursorColumn = top->cursor.column;
    MoveWindowStep(MoveRight, top);
    EXPECT_EQ(top->x, 6);
    EXPECT_EQ(top->viewX, 6);
    // The window's cursor position is in screen columns, so it has to move along with the window.
    EXPECT_EQ(top->cursor.column, cursorColumn + 1);
    // The frame stood in columns 4 to 15 and rows 4 to 10. After the step it starts in column 5,
    // so column 4 is the one uncovered.
    for (int r = 4; r <= 10; ++r) {
        const int at = ((r - 1) * 80 + 4 - 1) * 2;
        EXPECT_EQ(ScreenMemory[at], before[at]) << r;
        EXPECT_EQ(ScreenMemory[at + 1], before[at + 1]) << r;
    }
    EXPECT_EQ(InvariantBreak(), "");
}

TEST_F(Windows, ClosingTheTopWindowMovesTheCursorToTheOneBelow) {
    Window* below = Open(5, 5, 10, 3);
    below->cursor.row = 7;
    below->cursor.column = 9;
    Window* top = Open(20, 10, 10, 3);
    CloseWindow(top);
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(TopWindow, below);
    EXPECT_EQ(below->next, nullptr);
    CursorState now;
    ReadCursor(now);
    EXPECT_EQ(now.row, 7);
    EXPECT_EQ(now.column, 9);
    EXPECT_EQ(InvariantBreak(), "");
    // Closing through the stack's own reference leaves the stack consistent.
    Window* other = Open(30, 10, 10, 3);
    // Here the pointer to be nulled is TopWindow itself. If it were nulled after the stack had
    // been updated, the window below would be lost.
    CloseWindow(TopWindow);
    EXPECT_EQ(TopWindow, below);
    // Only the pointer passed in is nulled, so this one still holds the old address; it is
    // compared and not followed.
    EXPECT_NE(other, nullptr);
    CloseWindow(BottomWindow);
    EXPECT_EQ(TopWindow, nullptr);
    EXPECT_EQ(BottomWindow, nullptr);
}

TEST_F(Windows, RaisingAHiddenWindowLeavesTheScreenAlone) {
    Window* hidden = Open(3, 3, 20, 5, true, 0, 0x1F, false);
    Window* top = Open(10, 5, 20, 5, true, 0x08);
    const auto before = Snapshot();
    // The raised window is hidden, so nothing visible changes, but the former top is now a lower
    // window and has to be added to the composite.
    BringWindowToTop(hidden);
    EXPECT_EQ(TopWindow, hidden);
    EXPECT_EQ(BottomWindow, top);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(InvariantBreak(), "");  // the former top is now in the composite
    SetWindowShown(1, hidden);
    BringWindowToTop(top);
    EXPECT_EQ(TopWindow, top);
    EXPECT_EQ(InvariantBreak(), "");
}

TEST_F(Windows, WithoutTheCompositeUncoveredCellsAreBlanked) {
    // The text lies in row 6, where the window's shadow will fall, so the effect on characters and
    // on colours can be told apart.
    WriteWindowText("abcdefghijklmnopqrstuvwxyz", 0x17, 1, 6, nullptr);
    Window* win = Open(3, 3, 6, 2, true, 0x70);
    // The flag is a global; it is off for this one call and set again at once, as other tests need
    // it on.
    RestoreFromComposite = false;
    SetWindowShown(0, win);
    RestoreFromComposite = true;
    // The outer rectangle (columns 2-9, rows 2-5) is blank in 0Fh.
    for (int r = 2; r <= 5; ++r)
        for (int c = 2; c <= 9; ++c) {
            EXPECT_EQ(ScreenChar(c, r), ' ');
            EXPECT_EQ(ScreenAttr(c, r), 0x0F);
        }
    // The shadow row (row 6, columns 3-10) keeps its characters and is recoloured.
    EXPECT_EQ(ScreenRowText(6, 1, 11), "abcdefghijk");
    EXPECT_EQ(ScreenAttr(3, 6), 0x0F);
    EXPECT_EQ(ScreenAttr(10, 6), 0x0F);
    // Column 11 lies just past the shadow and keeps its colour.
    EXPECT_EQ(ScreenAttr(11, 6), 0x17);
    // The shadow column (column 10, rows 3-5) likewise.
    EXPECT_EQ(ScreenAttr(10, 3), 0x0F);
}

TEST_F(Windows, OperationsOnNoWindowDoNothing) {
    Window* win = Open(3, 3, 10, 3);
    const auto before = Snapshot();
    // CloseWindow takes its pointer by reference, so it needs a variable and can't be given
    // nullptr directly.
    Window* none = nullptr;
    CloseWindow(none);
    SetWindowShown(0, nullptr);
    BringWindowToTop(nullptr);
    RefreshWindow(nullptr);
    ClearWindow(nullptr);
    MoveWindowStep(MoveDown, nullptr);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(TopWindow, win);
}

// Random sequences of every operation, checking after each step that the composite holds the
// windows below the top and the screen shows all of them.
void RunRandomOperations(uint32_t seed, int steps) {
    // The generator gives the same numbers for the same seed, so the seed and step in a failure
    // message are enough to repeat it.
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must be above zero, as the remainder would divide by it.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    // Picks a window anywhere in the stack, hidden ones included, or null if there is none.
    auto some = [&]() -> Window* {
        int count = 0;
        for (Window* w = BottomWindow; w; w = w->next) ++count;
        if (count == 0) return nullptr;
        Window* w = BottomWindow;
        for (int i = pick(count); i > 0; --i) w = w->next;
        return w;
    };
    // Leaves out 0, which stands for the window's own colour in text and for no shadow when a
    // window is opened.
    auto attr = [&] { return static_cast<uint8_t>(1 + pick(255)); };
    for (int step = 0; step < steps; ++step) {
        Window* win = some();
        int op = pick(11);
        // With an empty stack the other operations have nothing to work on, so a window is opened.
        if (!win) op = 0;
        switch (op) {
            case 0: {
                int count = 0;
                for (Window* w = BottomWindow; w; w = w->next) ++count;
                // At most seven windows are open at a time; a step that would add another does
                // nothing.
                if (count >= 7) break;
                // One time in four a side may be as long as the screen's, otherwise it stays
                // small, so that windows both cover and miss one another.
                int width = pick(4) == 0 ? 1 + pick(80) : 1 + pick(30);
                int height = pick(4) == 0 ? 1 + pick(25) : 1 + pick(10);
                ShortStr<40> title;
                for (int i = pick(3) == 0 ? 0 : pick(12); i > 0; --i)
                    title.Append(static_cast<uint8_t>('A' + pick(26)));
                // Columns run from -12 to 87 and rows from -6 to 29, so windows cut by an edge and
                // windows wholly off the screen both come up.
                OpenWindow(0, static_cast<int16_t>(pick(100) - 12),
                           static_cast<int16_t>(pick(36) - 6), static_cast<uint8_t>(width),
                           static_cast<uint8_t>(height), attr(), attr(),
                           pick(2) ? attr() : uint8_t{0}, pick(2) ? SingleLine : NoFrame,
                           static_cast<uint8_t>(pick(14)), title);
                // About one window in three stays hidden, which mixes hidden and shown ones in the
                // stack.
                if (pick(3)) SetWindowShown(1, TopWindow);
                break;
            }
            case 1:
                CloseWindow(win);
                break;
            case 2:
                // Turns a shown window off and a hidden one on.
                SetWindowShown(win->shown ? 0 : 1, win);
                break;
            case 3:
                BringWindowToTop(win);
                break;
            case 4:
            case 5:
                // Counts down to zero inclusive, so it makes one to six steps.
                for (int i = pick(6); i >= 0; --i)
                    MoveWindowStep(static_cast<uint8_t>(pick(4)), win);
                break;
            case 6:
            case 7: {
                int col = 1 + pick(win->width), row = 1 + pick(win->height);
                Text text;
                // Keeps the text within its row: at width 10 and column 8 it has one to three
                // characters. Longer text wraps in the window's cells but runs on along the screen
                // row, and the two would no longer agree.
                for (int i = 1 + pick(win->width - col + 1); i > 0; --i)
                    text.Append(static_cast<uint8_t>('a' + pick(26)));
                WriteWindowText(text, pick(3) ? attr() : uint8_t{0}, static_cast<uint8_t>(col),
                                static_cast<uint8_t>(row), win);
                break;
            }
            case 8: {
                // Raw cells may hold every byte value, attribute 0 too. The length, up to 19, is
                // not held to the row, so pieces running past its end are tried as well.
                ShortStr<255> chars, attrs;
                for (int i = pick(20); i > 0; --i) {
                    chars.Append(static_cast<uint8_t>(pick(256)));
                    attrs.Append(static_cast<uint8_t>(pick(256)));
                }
                WriteWindowCells(static_cast<uint8_t>(1 + pick(win->width)),
                                 static_cast<uint8_t>(1 + pick(win->height)),
                                 static_cast<uint8_t>(chars.Length()), chars, attrs, win);
                break;
            }
            case 9:
                ClearWindow(win);
                break;
            default:
                // Painting again, one window or the whole screen, must leave a consistent picture
                // as it is.
                if (pick(2)) {
                    RefreshWindow(win);
                } else {
                    RedrawScreen();
                }
                break;
        }
        std::string broken = InvariantBreak();
        // The assertion returns from this function only; the caller goes on to close the windows
        // and try the next seed.
        ASSERT_EQ(broken, "") << "seed " << seed << ", step " << step << ", operation " << op;
    }
}

TEST_F(Windows, RandomOperationsKeepTheCompositeInvariant) {
    for (uint32_t seed : {1u, 2u, 3u, 17u, 2024u}) {
        RunRandomOperations(seed, 400);
        while (TopWindow) CloseWindow(TopWindow);
        EXPECT_EQ(InvariantBreak(), "");
    }
}

TEST_F(Windows, RandomOperationsKeepTheInvariantWithTheMonochromeMap) {
    // The fixture has already started a screen without the switch, so that one is ended before the
    // start with /LCD.
    TearDown();
    Start({"/LCD"});
    for (uint32_t seed : {5u, 6u, 7u}) {
        // The screen now holds translated attributes while the windows keep their own, so the
        // invariant has to hold through the map.
        RunRandomOperations(seed, 400);
        while (TopWindow) CloseWindow(TopWindow);
    }
}

}  // namespace
