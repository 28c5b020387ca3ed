// A terminal screen read back from tmux (capture-pane -p -e -N): the glyph and the PC text
// attribute of every cell, recovered from the SGR sequences tmux puts where attributes change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CapturedCell {
    char32_t glyph = U' ';
    // PC text attribute: foreground in bits 0-3, background in bits 4-6, bit 7 the bright
    // background (256-colour terminals) or blink (8-colour terminals, where it stands for it).
    uint8_t attribute = 0x07;
};

struct CapturedScreen {
    int columns = 0, rows = 0;
    std::vector<CapturedCell> cells;  // row-major

    // Cells are 1-based, column first; a place off the screen gives a blank grey cell.
    const CapturedCell& At(int column, int row) const;
    // Row `row` as UTF-8, trailing blanks cut.
    std::string RowText(int row) const;
    // `count` glyphs of row `row` from `column`, as UTF-8, blanks kept.
    std::string Text(int column, int row, int count) const;
    // Every row, each ended by a newline.
    std::string AllText() const;
    // The place of the first occurrence of `text` (UTF-8, on one row); false when absent.
    bool Find(std::string_view text, int& column, int& row) const;
    bool Contains(std::string_view text) const;
    bool IsBlank() const;
};

// Parses capture-pane -p -e output. SGR state carries across lines, as tmux emits attributes
// only where they change; rows beyond the output and cells past a row's end stay blank grey.
// The terminal's default colours are grey on black, as the program sets them up.
CapturedScreen ParseCapture(std::string_view output, int columns, int rows);

// The UTF-8 form of one character (for building expected texts from glyphs).
std::string Utf8(char32_t glyph);
