// The screen tests' fixture: a platform on the memory device with the cursor, keyboard and video
// units started, and an independent model of what the window stack should show.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/memory_device.h"
#include "platform/pc_video.h"
#include "platform/platform_start.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_manager.h"
#include "screen/window_text.h"

constexpr FrameChars SingleLine = {0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3, 0xDA};

class ScreenTest : public testing::Test {
  protected:
    MemoryDevice device;
    bool started = false;

    // Starts the platform with `args` after the program name, in text mode `mode`.
    void Start(std::vector<const char*> args = {}, uint16_t mode = 3) {
        std::vector<const char*> argv{"kvfix"};
        argv.insert(argv.end(), args.begin(), args.end());
        StartPlatformForTests(static_cast<int>(argv.size()), argv.data(), "C=/", device);
        started = true;
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        if (mode != 3) TextMode(mode);
        StartCursorUnit();
        StartKeyboard();
        StartVideo();
        // The program clears the screen in the start attribute before any window shows.
        ClrScr();
    }

    void SetUp() override { Start(); }

    // Closes the windows and runs the exit steps of a started platform.
    void TearDown() override {
        if (!started) return;
        started = false;
        while (TopWindow) {
            Window* w = TopWindow;
            CloseWindow(w);
        }
        NoticeWindow = nullptr;
        try {
            EndProgram(0);
        } catch (const ProgramEnded&) {
        }
    }

    // Opens a window and returns it (shown when `show`).
    Window* Open(int x, int y, int w, int h, bool frame = false, uint8_t shadow = 0,
                 uint8_t fill = 0x1F, bool show = true) {
        EXPECT_TRUE(OpenWindow(0, static_cast<int16_t>(x), static_cast<int16_t>(y),
                               static_cast<uint8_t>(w), static_cast<uint8_t>(h), fill, 0x1E, shadow,
                               frame ? SingleLine : NoFrame, 1, ""));
        Window* win = TopWindow;
        if (show) SetWindowShown(1, win);
        return win;
    }

    static uint8_t ScreenChar(int col, int row) {
        return ScreenMemory[((row - 1) * ScreenColumns + col - 1) * 2];
    }
    static uint8_t ScreenAttr(int col, int row) {
        return ScreenMemory[((row - 1) * ScreenColumns + col - 1) * 2 + 1];
    }
    static std::string ScreenRowText(int row, int col, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>(ScreenChar(col + i, row));
        return text;
    }
    // The visible screen cells, for comparing before and after.
    static std::vector<uint8_t> Snapshot() {
        return {ScreenMemory, ScreenMemory + ScreenColumns * ScreenRows * 2};
    }
};

// What the stack should show, built cell by cell from the windows' records and cells without
// the window manager's painting code: the background, then every shown window from the bottom
// up to (not including) `stopAt`, each with its content, frame and shadow. Visible cells only.
inline std::vector<uint8_t> ModelScreen(const Window* stopAt, bool mapped) {
    const int cols = ScreenColumns, rows = ScreenRows;
    std::vector<uint8_t> area(cols * rows * 2);
    for (int i = 0; i < cols * rows; ++i) {
        area[2 * i] = BackgroundChar;
        area[2 * i + 1] = BackgroundAttr;
    }
    auto at = [&](int c, int r) -> uint8_t* {
        if (c < 1 || c > cols || r < 1 || r > rows) return nullptr;
        return &area[((r - 1) * cols + c - 1) * 2];
    };
    for (const Window* w = BottomWindow; w && w != stopAt; w = w->next) {
        if (!w->shown) continue;
        for (int r = 0; r < w->height; ++r)
            for (int c = 0; c < w->width; ++c)
                if (uint8_t* cell = at(w->x + c, w->y + r)) {
                    cell[0] = w->cells[(r * w->width + c) * 2];
                    cell[1] = w->cells[(r * w->width + c) * 2 + 1];
                }
        int ox = w->x, oy = w->y, ow = w->width, oh = w->height;
        if (w->frame[0]) {
            --ox, --oy, ow += 2, oh += 2;
            CodedText top, bottom, right, left;
            BuildFrameLines(w, top, bottom, right, left);
            auto put = [&](int c, int r, uint8_t ch) {
                if (uint8_t* cell = at(c, r)) {
                    cell[0] = ch;
                    cell[1] = w->frameAttr;
                }
            };
            for (int i = 0; i < oh; ++i) put(ox, oy + i, left.At(i + 1));
            for (int i = 0; i < oh; ++i) put(ox + ow - 1, oy + i, right.At(i + 1));
            for (int i = 0; i < ow; ++i) put(ox + i, oy, top.At(i + 1));
            for (int i = 0; i < ow; ++i) put(ox + i, oy + oh - 1, bottom.At(i + 1));
        }
        if (w->shadowAttr) {
            for (int i = 1; i <= oh; ++i)
                if (uint8_t* cell = at(ox + ow, oy + i)) cell[1] = w->shadowAttr;
            for (int i = 1; i <= ow; ++i)
                if (uint8_t* cell = at(ox + i, oy + oh)) cell[1] = w->shadowAttr;
        }
    }
    if (mapped)
        for (int i = 0; i < cols * rows; ++i) area[2 * i + 1] = MapAttribute(area[2 * i + 1]);
    return area;
}

// The composite's visible part.
inline std::vector<uint8_t> CompositeSnapshot() {
    return {Background.cells, Background.cells + ScreenColumns * ScreenRows * 2};
}

// Checks the composite invariant; returns a description of the first differing cell, or "".
inline std::string InvariantBreak() {
    auto first = [](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i]) {
                int cell = static_cast<int>(i / 2);
                char buffer[96];
                snprintf(buffer, sizeof buffer, "(%d,%d) %s is %02X, want %02X",
                         cell % ScreenColumns + 1, cell / ScreenColumns + 1,
                         i % 2 ? "attr" : "char", got[i], want[i]);
                return std::string(buffer);
            }
        return std::string();
    };
    std::string composite = first(CompositeSnapshot(), ModelScreen(TopWindow, false));
    if (!composite.empty()) return "composite " + composite;
    std::vector<uint8_t> screen(ScreenMemory, ScreenMemory + ScreenColumns * ScreenRows * 2);
    std::string shown = first(screen, ModelScreen(nullptr, true));
    return shown.empty() ? shown : "screen " + shown;
}
