// The cell primitives: coded text with its escapes, transparent values and limit; block and run
// copies; retrace-synchronised stores.
#include "screen/cells.h"

#include <string>
#include <vector>

#include "screen_fixture.h"

namespace {

class Cells : public ScreenTest {};

// An area of two rows of five cells, each holding '.' in 1Eh before the write.
struct CodedCase {
    const char* name;
    std::string text;
    uint8_t attr;
    uint8_t col, row;
    CellDirection direction;
    const char* chars;  // the ten cells afterwards
    std::vector<uint8_t> attrs;
};

TEST_F(Cells, CodedTextEscapesTransparencyAndLimit) {
    const auto A = CellDirection::AlongRow;
    const auto D = CellDirection::DownColumn;
    using B = std::vector<uint8_t>;
    const uint8_t o = 0x1E;
    const std::vector<CodedCase> cases = {
        {"plain", "ab", 0x70, 1, 1, A, "ab........", B{0x70, 0x70, o, o, o, o, o, o, o, o}},
        {"attribute 0 keeps the attribute", "ab", 0x00, 1, 1, A, "ab........",
         B{o, o, o, o, o, o, o, o, o, o}},
        {"character 0 recolours", std::string("\xFF\x01\x05\x00", 4), 0x70, 1, 1, A, "..........",
         B{0x70, 0x70, 0x70, 0x70, 0x70, o, o, o, o, o}},
        {"FF 02 changes the attribute",
         "a\xFF\x02\x4F"
         "b",
         0x17, 1, 1, A, "ab........", B{0x17, 0x4F, o, o, o, o, o, o, o, o}},
        {"FF 00 changes the attribute",
         std::string("a\xFF\x00\x4F"
                     "b",
                     5),
         0x17, 1, 1, A, "ab........", B{0x17, 0x4F, o, o, o, o, o, o, o, o}},
        {"repeat", "\xFF\x01\x03xy", 0x17, 2, 1, A, ".xxxy.....",
         B{o, 0x17, 0x17, 0x17, 0x17, o, o, o, o, o}},
        {"repeat 0 writes nothing", std::string("\xFF\x01\x00xy", 5), 0x17, 1, 1, A, "y.........",
         B{0x17, o, o, o, o, o, o, o, o, o}},
        {"FF FF is one FFh",
         "\xFF\xFF"
         "ab",
         0x17, 1, 1, A,
         "\xFF"
         "ab.......",
         B{0x17, 0x17, 0x17, o, o, o, o, o, o, o}},
        {"FF x is x", "\xFFZab", 0x17, 1, 1, A, "Zab.......",
         B{0x17, 0x17, 0x17, o, o, o, o, o, o, o}},
        {"cut repeat stops before it", "a\xFF\x01\x03", 0x17, 1, 1, A, "a.........",
         B{0x17, o, o, o, o, o, o, o, o, o}},
        {"cut attribute escape stops", "a\xFF\x02\x4F", 0x17, 1, 1, A, "a.........",
         B{0x17, o, o, o, o, o, o, o, o, o}},
        {"continues on the next row", "abcd", 0x17, 4, 1, A, "...abcd...",
         B{o, o, o, 0x17, 0x17, 0x17, 0x17, o, o, o}},
        {"stops at the last cell", "abcdefgh", 0x17, 4, 2, A, "........ab",
         B{o, o, o, o, o, o, o, o, 0x17, 0x17}},
        {"down the column", "ab", 0x17, 2, 1, D, ".a....b...",
         B{o, 0x17, o, o, o, o, 0x17, o, o, o}},
        {"down the column past the end", "abc", 0x17, 3, 2, D, ".......a..",
         B{o, o, o, o, o, o, o, 0x17, o, o}},
        {"start outside the area", "ab", 0x17, 1, 3, A, "..........",
         B{o, o, o, o, o, o, o, o, o, o}},
        {"column 0", "ab", 0x17, 0, 1, A, "..........", B{o, o, o, o, o, o, o, o, o, o}},
        {"empty", "", 0x17, 1, 1, A, "..........", B{o, o, o, o, o, o, o, o, o, o}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two spare cells after the area show that nothing is written past the limit.
        uint8_t area[24];
        FillCells(12, '.', o, area);
        WriteCodedText(c.col, c.row, c.attr, c.direction, 5, 20, area, CodedText(c.text));
        std::string chars;
        std::vector<uint8_t> attrs;
        for (int i = 0; i < 10; ++i) {
            chars += static_cast<char>(area[2 * i]);
            attrs.push_back(area[2 * i + 1]);
        }
        EXPECT_EQ(chars, c.chars);
        EXPECT_EQ(attrs, c.attrs);
        EXPECT_EQ(area[20], '.');
        EXPECT_EQ(area[22], '.');
    }
}

TEST_F(Cells, RunsOfEveryLengthStoreExactlyTheirCells) {
    // Whole cells go four to a store: every length around those steps, text and repeat, from a
    // start that is not on a step, stores its cells in order and nothing after them.
    const std::string text = "abcdefghijk";
    for (int length = 1; length <= 11; ++length)
        for (bool repeat : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (repeat ? " repeated" : " of text"));
            uint8_t area[32];
            FillCells(16, '.', 0x1E, area);
            const std::string coded = repeat ? std::string("\xFF\x01") +
                                                   static_cast<char>(length) + "x"
                                             : text.substr(0, length);
            WriteCodedText(2, 1, 0x17, CellDirection::AlongRow, 16, 32, area, CodedText(coded));
            for (int i = 0; i < 16; ++i) {
                const bool stored = i >= 1 && i <= length;
                const char ch = !stored ? '.' : repeat ? 'x' : text[i - 1];
                EXPECT_EQ(area[2 * i], ch) << "cell " << i;
                EXPECT_EQ(area[2 * i + 1], stored ? 0x17 : 0x1E) << "cell " << i;
            }
        }
}

TEST_F(Cells, ClippedTextSkipsCellsButKeepsEscapes) {
    uint8_t area[20];
    FillCells(10, '.', 0x07, area);
    // Two cells skipped (the attribute escape inside them still counts), then at most three.
    WriteCodedTextClipped(1, 1, 0x17, CellDirection::AlongRow, 10, 20, area,
                          CodedText("a\xFF\x02\x4F"
                                    "bcdefg"),
                          2, 3);
    std::string chars;
    for (int i = 0; i < 10; ++i) chars += static_cast<char>(area[2 * i]);
    EXPECT_EQ(chars, "cde.......");
    EXPECT_EQ(area[1], 0x4F);
    EXPECT_EQ(area[5], 0x4F);
    EXPECT_EQ(area[7], 0x07);
}

TEST_F(Cells, RepeatsAreSkippedAndClippedCellByCell) {
    uint8_t area[20];
    FillCells(10, '.', 0x07, area);
    // Two of the five repeated cells skipped, then four cells at most: three x and one y.
    WriteCodedTextClipped(1, 1, 0x17, CellDirection::AlongRow, 10, 20, area,
                          CodedText("\xFF\x01\x05x"
                                    "yz"),
                          2, 4);
    std::string chars;
    for (int i = 0; i < 10; ++i) chars += static_cast<char>(area[2 * i]);
    EXPECT_EQ(chars, "xxxy......");
    EXPECT_EQ(area[7], 0x17);
    EXPECT_EQ(area[9], 0x07);
}

TEST_F(Cells, FillCoversExactlyItsCells) {
    for (size_t count : {0, 1, 2, 3, 7, 80, 2000}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> area(2 * (count + 1), 0xEE);
        FillCells(static_cast<uint16_t>(count), 'q', 0x1E, area.data());
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(area[2 * i], 'q') << i;
            ASSERT_EQ(area[2 * i + 1], 0x1E) << i;
        }
        EXPECT_EQ(area[2 * count], 0xEE);
        EXPECT_EQ(area[2 * count + 1], 0xEE);
    }
}

TEST_F(Cells, BlockAndRunCopiesMapOnlyIntoVideoMemory) {
    AttributeMap = MonochromeAttributes;
    // A source of 3 x 2 cells, of which 2 x 2 are copied (source skip 1).
    uint8_t source[12];
    for (int i = 0; i < 6; ++i) {
        source[2 * i] = static_cast<uint8_t>('a' + i);
        source[2 * i + 1] = 0x1E;
    }
    CopyCellBlock(3, 2, 2, 2, 1, ScreenMemory, source);
    EXPECT_EQ(ScreenRowText(2, 3, 2), "ab");
    EXPECT_EQ(ScreenRowText(3, 3, 2), "de");
    EXPECT_EQ(ScreenAttr(3, 2), 0x0F);
    EXPECT_EQ(ScreenChar(5, 2), ' ');

    // Into the composite the attributes stay as given.
    CopyCellBlock(1, 1, 1, 1, 0, Background.cells, source);
    EXPECT_EQ(Background.cells[1], 0x1E);

    // A run down the column from the composite to the screen.
    for (int r = 1; r <= 3; ++r) {
        uint8_t* cell = Background.cells + ((r - 1) * ScreenColumns + 9) * 2;
        cell[0] = static_cast<uint8_t>('0' + r);
        cell[1] = 0x17;
    }
    CopyCellRun(10, 1, 3, CellDirection::DownColumn, ScreenMemory, Background.cells);
    EXPECT_EQ(ScreenChar(10, 1), '1');
    EXPECT_EQ(ScreenChar(10, 3), '3');
    EXPECT_EQ(ScreenAttr(10, 2), 0x07);
    EXPECT_EQ(ScreenChar(10, 4), ' ');
}

TEST_F(Cells, RunsAlongTheRowAreMappedAndStopAtTheAreaEnd) {
    AttributeMap = MonochromeAttributes;
    // The area's last two cells, then a run of five from the first of them: two are copied.
    const int last = ScreenAreaBytes - 4;
    Background.cells[last] = 'y';
    Background.cells[last + 1] = 0x1E;
    Background.cells[last + 2] = 'z';
    Background.cells[last + 3] = 0x1E;
    const int cell = last / 2;
    CopyCellRun(static_cast<uint8_t>(cell % ScreenColumns + 1),
                static_cast<uint8_t>(cell / ScreenColumns + 1), 5, CellDirection::AlongRow,
                ScreenMemory, Background.cells);
    EXPECT_EQ(ScreenMemory[last], 'y');
    EXPECT_EQ(ScreenMemory[last + 2], 'z');
    EXPECT_EQ(ScreenMemory[last + 3], 0x0F);

    // Into the composite the attributes stay as given.
    uint8_t source[ScreenAreaBytes] = {};
    source[2] = 'q';
    source[3] = 0x1E;
    CopyCellRun(2, 1, 1, CellDirection::AlongRow, Background.cells, source);
    EXPECT_EQ(Background.cells[2], 'q');
    EXPECT_EQ(Background.cells[3], 0x1E);
}

struct SnowCase {
    const char* name;
    uint16_t mode;
    bool snow;
    bool toScreen;
    bool waits;
};

TEST_F(Cells, SynchronisedStoresOnlyIntoColourVideoMemory) {
    const std::vector<SnowCase> cases = {
        {"colour screen, snow check", 3, true, true, true},
        {"colour screen, no snow check", 3, false, true, false},
        {"monochrome screen, snow check", 7, true, true, false},
        {"composite, snow check", 3, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        Start({}, c.mode);
        SnowCheck = c.snow;
        uint8_t* dest = c.toScreen ? ScreenMemory : Background.cells;
        uint64_t before = VideoStatusPortReads();
        WriteCodedText(1, 1, 0x17, CellDirection::AlongRow, ScreenColumns, ScreenAreaBytes, dest,
                       "abc");
        uint64_t afterText = VideoStatusPortReads();
        CopyCellBlock(1, 2, 4, 1, 0, dest, Background.cells);
        CopyCellRun(1, 3, 2, CellDirection::DownColumn, dest, Background.cells);
        uint64_t afterCopies = VideoStatusPortReads();
        // Each synchronised store reads the port at least twice (end of one retrace, start of
        // the next).
        EXPECT_EQ(afterText - before >= 6, c.waits);
        EXPECT_EQ(afterCopies - afterText >= 12, c.waits);
        if (!c.waits) {
            EXPECT_EQ(afterText, before);
            EXPECT_EQ(afterCopies, afterText);
        }
        EXPECT_EQ(dest[0], 'a');
        EXPECT_EQ(dest[4], 'c');
    }
}

TEST_F(Cells, SynchronisedStoresKeepTheRulesAndTheMap) {
    TearDown();
    Start({"-LCD", "/cs"});
    ASSERT_TRUE(SnowCheck);
    // A synchronised block copy still translates for the LCD.
    uint8_t source[2] = {'x', 0x1E};
    CopyCellBlock(2, 1, 1, 1, 0, ScreenMemory, source);
    EXPECT_EQ(ScreenChar(2, 1), 'x');
    EXPECT_EQ(ScreenAttr(2, 1), 0x0F);
    // The single synchronised store follows the transparent values.
    uint8_t cell[2] = {'q', 0x1E};
    StoreCellSynchronised('z', 0, cell);
    EXPECT_EQ(cell[0], 'z');
    EXPECT_EQ(cell[1], 0x1E);
    StoreCellSynchronised(0, 0x70, cell);
    EXPECT_EQ(cell[0], 'z');
    EXPECT_EQ(cell[1], 0x70);
}

}  // namespace
