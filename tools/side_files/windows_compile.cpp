// Compiles the window definitions (data/kv_util.windows) into the window definitions file
// KV_UTIL.IWF.
//
// Source: UTF-8 lines; "#" starts a comment outside a quoted text. First the header:
//     lines N                  screen rows the windows need (25, 43 or 50)
//     background "C" ATTR      character and attribute of the empty screen
// then the windows, numbered in order from 1:
//     window N
//       tag N                  optional, 0 when left out
//       position X Y           column and row of the content's top-left cell
//       size WIDTH HEIGHT      of the content
//       colours FILL FRAME SHADOW   attributes (shadow 0: no shadow)
//       frame "ABCDEFGH"       top, top-right, right, bottom-right, bottom, bottom-left, left,
//                              top-left; or: frame none (the default)
//       title PLACE "TEXT"     optional; place 0 to 11, text up to 40 characters
//       text ATTR COL ROW "TEXT"    a fixed text in the content (attribute 0: window colour)
//     end
// Numbers are decimal or 0x hex; texts are written in double quotes, a quote inside twice.
// Every window must lie on an 80-column screen of the header's lines, frame included, and every
// text inside its window's content.
//
// Output (see screen/window_file.h): the header with flag 1 = 0, then each window's 60-byte
// definition, its items and the 0 byte that ends it.
#include <iostream>
#include <string>
#include <vector>

#include "source_text.h"

using namespace side_files;

namespace {

constexpr int ScreenColumns = 80;

// Column and row count from 1 within the window's content, not from the screen's corner.
struct Item {
    int attr = 0, col = 0, row = 0;
    std::string text;
};

// Gathers what is read between a window line and its end line. The main loop fills it piece by
// piece and in any order, so checks that need several fields wait for the end line.
struct WindowSource {
    int line = 0;
    int number = 0;
    int tag = 0;
    long x = 0, y = 0;
    int width = 0, height = 0;
    int fill = 0, frameAttr = 0, shadow = 0;
    std::string frame;  // 8 bytes, or empty for none
    // This place is written to the output even when the window has no title; the title length of 0
    // then marks it as absent.
    int titlePlace = 1;
    std::string title;
    std::vector<Item> items;
    // Each is set only when its line passed the range checks, so a refused position line also
    // leads to the message at the end line that the position is needed.
    bool hasPosition = false, hasSize = false, hasColours = false;
};

// A missing or unreadable number counts as out of range, so one test covers both faults, and a
// true result means the value can be dereferenced.
bool InRange(const std::optional<long>& value, long low, long high) {
    return value && *value >= low && *value <= high;
}

// Low byte first: 80 is written as 50h 00h.
void PutI16(std::string& out, long value) {
    auto bits = static_cast<unsigned>(value) & 0xFFFFu;
    out.push_back(static_cast<char>(bits & 0xFF));
    out.push_back(static_cast<char>(bits >> 8));
}

// The fixed part is 60 bytes: 10 up to the shadow, 8 for the frame, 2 for the title's place and
// length, 40 for the title. The casts to one byte drop higher bits without a word, so main must
// have checked the ranges before.
std::string Definition(const WindowSource& w) {
    std::string out;
    out.push_back(static_cast<char>(w.tag));
    PutI16(out, w.x);
    PutI16(out, w.y);
    out.push_back(static_cast<char>(w.width));
    out.push_back(static_cast<char>(w.height));
    out.push_back(static_cast<char>(w.fill));
    out.push_back(static_cast<char>(w.frameAttr));
    out.push_back(static_cast<char>(w.shadow));
    std::string frame = w.frame;
    // A window without a frame gets eight 0 bytes here, which keeps the later fields at their
    // fixed places.
    frame.resize(8, '\0');
    out += frame;
    out.push_back(static_cast<char>(w.titlePlace));
    std::string title = w.title;
    // The length has to be taken before the title is padded; after the resize it would be 40 for
    // every window.
    out.push_back(static_cast<char>(title.size()));
    title.resize(40, '\0');
    out += title;
    for (const Item& item : w.items) {
        // A 1 goes before each item, and the 0 after the loop stands where the next 1 would be, so
        // the list needs no count.
        out.push_back(1);
        out.push_back(static_cast<char>(item.attr));
        out.push_back(static_cast<char>(item.col));
        out.push_back(static_cast<char>(item.row));
        // One byte is enough: the check at the end line keeps each text within a content of at
        // most 80 columns.
        out.push_back(static_cast<char>(item.text.size()));
        out += item.text;
    }
    out.push_back(0);
    return out;
}

}  // namespace

// Reads the whole source in one pass, reporting faults as it goes, and builds the output only when
// none was found. The exit code is 2 for wrong arguments, 1 for a fault in the source or a file,
// and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: windows_compile SOURCE OUTPUT\n";
        return 2;
    }
    Diagnostics diagnostics{argv[1]};
    std::vector<SourceLine> lines;
    if (!ReadSourceLines(argv[1], lines)) return 1;

    // 0 means that no lines entry has been accepted yet; it is tested after the loop.
    int screenLines = 0;
    bool hasBackground = false;
    int backgroundChar = ' ', backgroundAttr = 0x07;
    std::vector<WindowSource> windows;
    // Chooses which keywords are accepted. While it is true, the last element of `windows` is the
    // one being filled.
    bool inWindow = false;
    // Kept outside the loop so that a window left open can be reported at the last line of the
    // source.
    int lastLine = 0;

    for (const SourceLine& line : lines) {
        lastLine = line.number;
        std::string rest = StripComment(line.text);
        if (rest.empty()) continue;
        std::string keyword = NextWord(rest);
        auto bad = [&](const std::string& form) {
            diagnostics.Error(line.number, "expected: " + form);
        };
        // Each call takes one word off `rest`, so the order of the calls is the order of the
        // numbers on the line.
        auto number = [&]() { return ParseNumber(NextWord(rest)); };

        if (!inWindow) {
            if (keyword == "lines") {
                std::optional<long> n = number();
                // The range test comes first because it also catches a missing number, which must
                // not be dereferenced in the comparisons after it.
                if (!InRange(n, 25, 50) || (*n != 25 && *n != 43 && *n != 50) ||
                    !StripComment(rest).empty())
                    bad("lines 25, lines 43 or lines 50");
                else
                    screenLines = static_cast<int>(*n);
            } else if (keyword == "background") {
                std::optional<std::string> quoted = QuotedText(rest);
                std::optional<long> attr = number();
                std::optional<std::string> ch =
                    quoted ? ToCp437(*quoted, line.number, diagnostics) : std::nullopt;
                // `ch` is empty both for a missing quote and for a failed conversion. The second
                // has already been reported by ToCp437, so the branches below stay silent for it.
                if (!quoted || !InRange(attr, 0, 255) || !StripComment(rest).empty()) {
                    bad("background \"C\" ATTR");
                } else if (ch && ch->size() != 1) {
                    diagnostics.Error(line.number, "the background is one character");
                } else if (ch) {
                    // Going through uint8_t keeps bytes from 80h up positive where char is signed:
                    // the light shade, B0h, is stored as 176.
                    backgroundChar = static_cast<uint8_t>((*ch)[0]);
                    backgroundAttr = static_cast<int>(*attr);
                    hasBackground = true;
                }
            } else if (keyword == "window") {
                std::optional<long> n = number();
                // The number follows from how many windows were opened so far, so the first must
                // be 1.
                int expected = static_cast<int>(windows.size()) + 1;
                if (!n || *n != expected)
                    diagnostics.Error(line.number,
                                      "windows are numbered in order: expected window " +
                                          std::to_string(expected));
                // The window is opened even when its number is wrong; otherwise its lines would
                // all be reported as misplaced header lines.
                windows.push_back({});
                windows.back().line = line.number;
                windows.back().number = expected;
                inWindow = true;
            } else {
                bad("lines, background or window");
            }
            continue;
        }

        // This reference holds for the current line only: a later window line grows the vector and
        // may move its elements.
        WindowSource& w = windows.back();
        if (keyword == "end") {
            // Cleared before the checks, so that a faulty window does not make the next window
            // line look like part of it.
            inWindow = false;
            if (!w.hasPosition || !w.hasSize || !w.hasColours) {
                diagnostics.Error(line.number, "window " + std::to_string(w.number) +
                                                   " needs its position, size and colours");
                continue;
            }
            int frame = w.frame.empty() ? 0 : 1;
            // Until a lines entry has been accepted 25 rows are assumed, so that entry must come
            // before any window that needs more.
            int rows = screenLines == 0 ? 25 : screenLines;
            // Positions count from 1, and a frame takes one more cell on each side. A framed
            // window at column 2 may be 78 wide, as 2 + 78 - 1 + 1 is 80; with a width of 79 it is
            // refused.
            if (w.x - frame < 1 || w.x + w.width - 1 + frame > ScreenColumns || w.y - frame < 1 ||
                w.y + w.height - 1 + frame > rows)
                diagnostics.Error(line.number, "window " + std::to_string(w.number) +
                                                   " does not fit an " +
                                                   std::to_string(ScreenColumns) + " x " +
                                                   std::to_string(rows) + " screen");
            // Checked here because the size line may come after the text lines. In a content 20
            // wide, five characters at column 16 end at 16 + 5 - 1 = 20 and fit; at column 17 they
            // do not.
            for (const Item& item : w.items)
                if (item.row > w.height ||
                    item.col + static_cast<int>(item.text.size()) - 1 > w.width)
                    diagnostics.Error(line.number, "window " + std::to_string(w.number) +
                                                       ": the text \"" + item.text +
                                                       "\" at column " + std::to_string(item.col) +
                                                       ", row " + std::to_string(item.row) +
                                                       " runs past its content");
        } else if (keyword == "tag") {
            std::optional<long> n = number();
            if (!InRange(n, 0, 255))
                bad("tag 0..255");
            else
                w.tag = static_cast<int>(*n);
        } else if (keyword == "position") {
            // Declarators in one declaration are evaluated from left to right, so x gets the first
            // word and y the second.
            std::optional<long> x = number(), y = number();
            if (!InRange(x, 1, ScreenColumns) || !InRange(y, 1, 50))
                bad("position X Y");
            else {
                // Both values are stored together or not at all, so a refused line leaves an
                // earlier position as it was.
                w.x = *x;
                w.y = *y;
                w.hasPosition = true;
            }
        } else if (keyword == "size") {
            std::optional<long> width = number(), height = number();
            if (!InRange(width, 1, ScreenColumns) || !InRange(height, 1, 50))
                bad("size WIDTH HEIGHT (1..80, 1..50)");
            else {
                w.width = static_cast<int>(*width);
                w.height = static_cast<int>(*height);
                w.hasSize = true;
            }
        } else if (keyword == "colours") {
            std::optional<long> fill = number(), frame = number(), shadow = number();
            if (!InRange(fill, 0, 255) || !InRange(frame, 0, 255) || !InRange(shadow, 0, 255))
                bad("colours FILL FRAME SHADOW");
            else {
                w.fill = static_cast<int>(*fill);
                w.frameAttr = static_cast<int>(*frame);
                w.shadow = static_cast<int>(*shadow);
                w.hasColours = true;
            }
        } else if (keyword == "frame") {
            // NextWord removes what it reads, so the test for none works on a copy and leaves
            // `rest` whole for QuotedText.
            std::string copy = rest;
            if (NextWord(copy) == "none" && StripComment(copy).empty()) {
                // An empty string means no frame, so this also cancels a frame given earlier in
                // the same window.
                w.frame.clear();
                continue;
            }
            std::optional<std::string> quoted = QuotedText(rest);
            // The count of 8 below is taken after conversion: a box-drawing character has three
            // bytes in UTF-8 but counts as one here.
            std::optional<std::string> chars =
                quoted ? ToCp437(*quoted, line.number, diagnostics) : std::nullopt;
            if (!quoted)
                bad("frame \"8 characters\" or frame none");
            else if (chars && chars->size() != 8)
                diagnostics.Error(line.number, "a frame is 8 characters");
            else if (chars)
                w.frame = *chars;
        } else if (keyword == "title") {
            std::optional<long> place = number();
            std::optional<std::string> quoted = QuotedText(rest);
            std::optional<std::string> title =
                quoted ? ToCp437(*quoted, line.number, diagnostics) : std::nullopt;
            if (!InRange(place, 0, 11) || !quoted)
                bad("title PLACE \"TEXT\" (place 0..11)");
            else if (title && title->size() > 40)
                diagnostics.Error(line.number, "the title is " + std::to_string(title->size()) +
                                                   " characters, more than 40");
            else if (title) {
                // An empty title is accepted and is written like a title that was left out.
                w.titlePlace = static_cast<int>(*place);
                w.title = *title;
            }
        } else if (keyword == "text") {
            std::optional<long> attr = number(), col = number(), row = number();
            std::optional<std::string> quoted = QuotedText(rest);
            std::optional<std::string> text =
                quoted ? ToCp437(*quoted, line.number, diagnostics) : std::nullopt;
            // The upper limit of 255 only makes column and row fit their output bytes; whether the
            // text lies inside the content is tested at the end line.
            if (!InRange(attr, 0, 255) || !InRange(col, 1, 255) || !InRange(row, 1, 255) || !quoted)
                bad("text ATTR COL ROW \"TEXT\"");
            else if (text)
                w.items.push_back({static_cast<int>(*attr), static_cast<int>(*col),
                                   static_cast<int>(*row), *text});
        } else {
            bad("tag, position, size, colours, frame, title, text or end");
        }
    }
    // The size and fit checks run only at an end line, so a window without one has not been
    // checked and must count as a fault.
    if (inWindow)
        diagnostics.Error(lastLine,
                          "window " + std::to_string(windows.back().number) + " has no end");
    if (screenLines == 0) diagnostics.Error(1, "the header needs its lines");
    if (!hasBackground) diagnostics.Error(1, "the header needs its background");
    // Everything below relies on this: past this point each value is within its range and each
    // window is complete.
    if (diagnostics.count > 0) return 1;

    // The header is four bytes: screen rows, background character, its attribute and a 0.
    std::string out;
    out.push_back(static_cast<char>(screenLines));
    out.push_back(static_cast<char>(backgroundChar));
    out.push_back(static_cast<char>(backgroundAttr));
    out.push_back(0);
    // Neither a count nor offsets are written; the definitions simply follow one another in source
    // order, so their position gives the window number.
    for (const WindowSource& w : windows) out += Definition(w);
    return WriteOutput(argv[2], out) ? 0 : 1;
}
