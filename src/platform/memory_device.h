// The memory device: a headless device for tests. Input comes from a script, time runs on a
// virtual clock that advances on every poll and every sleep, tones are recorded, and the cells
// are read from video memory. A program that waits for input after the script has run out
// fails the test clearly (through the failure handler) instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/device.h"

class MemoryDevice : public Device {
  public:
    struct Tone {
        int hertz;
        uint64_t startMs, endMs;  // endMs is 0 while the tone still sounds
    };
    // Called when the program waits for input with the script used up, polls ten million times
    // in a row without input or sleep, or idles ten million times while scripted input waits
    // that it never takes. The default prints the screen to
    // standard error and ends the process with code 86; tests throw from it. A handler that
    // returns ends the process as the default does, so no test can hang.
    using FailureHandler = std::function<void(const std::string& why)>;

    MemoryDevice();

    // Script entries, consumed in order as the program polls for input.
    void Key(uint8_t character, uint8_t scan = 0, uint8_t shift = 0);
    void Text(const std::string& characters);        // ordinary keys, one per byte
    void Extended(uint8_t scan, uint8_t shift = 0);  // character 0
    void Ctrl(char letter);                          // Ctrl with a letter: code 1..26, Ctrl flag
    void Mouse(uint8_t buttons, int dx = 0, int dy = 0);
    void HangUp();  // the terminal goes away
    void Wait(int milliseconds);              // no input until the virtual clock advanced this much
    void Call(std::function<void()> action);  // runs when the program next polls for input
    bool ScriptDone() const { return script_.empty(); }

    // Common keys by their BIOS scan codes.
    void Enter() { Key(13, 0x1C); }
    void Esc() { Key(27, 0x01); }
    void F(int n);  // F1 to F10
    void Up() { Extended(0x48); }
    void Down() { Extended(0x50); }
    void Left() { Extended(0x4B); }
    void Right() { Extended(0x4D); }
    void Home() { Extended(0x47); }
    void End() { Extended(0x4F); }
    void PgUp() { Extended(0x49); }
    void PgDn() { Extended(0x51); }
    void Backspace() { Key(8, 0x0E); }

    // Reading the screen: the cell at 1-based (column, row) of the current text mode.
    uint8_t CharAt(int column, int row) const;
    uint8_t AttrAt(int column, int row) const;
    // A row's characters as bytes (code page 437), `count` cells from `column`.
    std::string RowText(int row, int column = 1, int count = -1) const;
    // The whole screen, one line per row, trailing blanks kept.
    std::string ScreenText() const;
    const CursorView& Cursor() const { return cursor_; }
    int Presents() const { return presents_; }

    const std::vector<Tone>& Tones() const { return tones_; }
    void SetFailureHandler(FailureHandler handler) { failure_ = std::move(handler); }
    void SetClock(const WallClock& start) { start_ = start; }
    // Milliseconds added to the clock by each poll for input (default 1).
    void SetPollCost(int milliseconds) { pollCost_ = milliseconds; }

    // Device.
    void Present(const uint8_t* cells, int columns, int rows, const CursorView& cursor) override;
    bool PollInput(InputEvent& event) override;
    void WaitForInput(int milliseconds) override;
    uint64_t Milliseconds() override { return now_; }
    WallClock Now() override;
    void Sleep(int milliseconds) override;
    void ToneOn(int hertz) override;
    void ToneOff() override;
    bool MayPollWhileKeyWaits() override;

  private:
    struct Entry {
        enum class Kind { Event, Wait, Call } kind;
        InputEvent event;
        int waitMs = 0;
        std::function<void()> action;
    };
    // Runs due calls and finished waits at the front of the script; true when an event is next.
    bool Due();
    void Append(Entry entry);
    void PopFront();
    [[noreturn]] void Fail(const std::string& why);
    std::deque<Entry> script_;
    uint64_t now_ = 0;
    // When the entry now at the front of the script got there: a wait counts from then.
    uint64_t frontSince_ = 0;
    int pollCost_ = 1;
    uint64_t emptyPolls_ = 0;
    uint64_t idleWithInput_ = 0;
    bool toneOn_ = false;
    int presents_ = 0;
    CursorView cursor_;
    WallClock start_{2026, 12, 20, 0, 14, 5, 9, 0};
    std::vector<Tone> tones_;
    FailureHandler failure_;
};
