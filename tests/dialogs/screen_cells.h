// The text screen as the dialog tests read it: cells of video memory by 1-based column and row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/video.h"

struct ScreenCells {
    static uint8_t Char(int column, int row) {
        return ScreenMemory[((row - 1) * ScreenColumns + column - 1) * 2];
    }
    static uint8_t Attr(int column, int row) {
        return ScreenMemory[((row - 1) * ScreenColumns + column - 1) * 2 + 1];
    }
    static std::string Row(int row, int column, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>(Char(column + i, row));
        return text;
    }
    // The visible screen cells, for comparing before and after.
    static std::vector<uint8_t> Screen() {
        return {ScreenMemory, ScreenMemory + ScreenColumns * ScreenRows * 2};
    }
};
