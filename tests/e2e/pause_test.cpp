// A key pressed while a rebuild is running opens the pause popup over the running bar; F10
// goes on to the same result as an uninterrupted run, Esc stops with the data file and its
// index files unchanged and the temporary files gone.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/exit_status.h"
#include "support/data_file_reader.h"
#include "terminal_run.h"

namespace {

const std::string Paused = "The rebuild is paused.";
const std::string PauseKeys = "  Esc: stop the rebuild      F10: go on  ";
const std::string Done = "Done. Press any key to leave.";
constexpr int SampleSlots = 400000;

std::string Centred(const std::string& text, size_t width) {
    size_t before = (width - text.size()) / 2;
    return std::string(before, ' ') + text + std::string(width - before - text.size(), ' ');
}

std::string Repeat(const char* glyph, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += glyph;
    return out;
}

class PauseTest : public TerminalRunTest {
  protected:
    SlotCounts counts;
    std::vector<uint8_t> before;
    std::vector<std::vector<uint8_t>> oldIndexes;

    // A file big enough that its rebuild is still running when a key pressed after the bar
    // has appeared arrives (with the key threads a rebuild copies over half a million slots a
    // second); the popup must then show over the partly filled bar.
    void PauseALongRun() {
        counts = MakeSample("ORDERS.BLF", SampleSlots, 21);
        before = ReadFileBytes(DataFile("ORDERS.BLF"));
        for (int j = 1; j <= 4; ++j) {
            std::string name = "ORDERS.K" + std::to_string(j);
            std::ofstream(DataFile(name), std::ios::binary) << "old index " << j;
            oldIndexes.push_back(ReadFileBytes(DataFile(name)));
        }
        Start({data.path().string()});
        ASSERT_TRUE(WaitForSelection());
        ASSERT_TRUE(tmux->SendKeys({"Enter"}));
        // The bar has filled a cell: the pass is running, and a loaded machine cannot bring the
        // key before the first cell.
        ASSERT_TRUE(tmux->WaitForText("\u2588"));
        ASSERT_TRUE(tmux->SendKeys({"x"}));
        ASSERT_TRUE(tmux->WaitFor(
            [](const CapturedScreen& s) {
                return (s.Contains(Paused) && s.Contains(PauseKeys)) || s.Contains(Done);
            },
            "the pause popup"));
        const CapturedScreen& s = tmux->screen();
        ASSERT_TRUE(s.Contains(Paused)) << "the rebuild ended before the key arrived:\n"
                                        << s.AllText();

        // The popup: 41 columns wide, centred, at row 5, yellow on red, framed.
        const int width = static_cast<int>(PauseKeys.size()), left = (80 - width) / 2;
        EXPECT_EQ(s.Text(left, 5, width), Centred(Paused, width)) << s.AllText();
        EXPECT_EQ(s.Text(left, 6, width), std::string(width, ' '));
        EXPECT_EQ(s.Text(left, 7, width), Centred(PauseKeys, width));
        EXPECT_EQ(s.At(left - 1, 4).glyph, U'\u250C');
        EXPECT_EQ(s.At(left + width, 8).glyph, U'\u2518');
        for (int row = 5; row <= 7; ++row)
            for (int column = left; column < left + width; ++column)
                ASSERT_EQ(s.At(column, row).attribute, 0x4E) << column << "," << row;

        // The file's row: a running slot number and a bar that has filled part of its cells.
        int column = 0, row = 0;
        ASSERT_TRUE(s.Find("ORDERS.BLF", column, row));
        int slot = std::stoi(s.Text(column + 13, row, 6));
        EXPECT_GT(slot, 0);
        EXPECT_LT(slot, SampleSlots);
        int filled = 0;
        while (filled < 55 && s.At(column + 23 + filled, row).glyph == U'\u2588') ++filled;
        EXPECT_GT(filled, 0);
        EXPECT_LT(filled, 55);
        EXPECT_EQ(s.Text(column + 23, row, 55),
                  Repeat("\u2588", filled) + Repeat("\u2591", 55 - filled));
    }
};

}  // namespace

TEST_F(PauseTest, F10GoesOnToTheFullResult) {
    ASSERT_NO_FATAL_FAILURE(PauseALongRun());
    ASSERT_TRUE(tmux->SendKeys({"F10"}));
    ASSERT_TRUE(tmux->WaitForText(Done));
    const CapturedScreen& s = tmux->screen();
    EXPECT_FALSE(s.Contains(Paused));
    int column = 0, row = 0;
    ASSERT_TRUE(s.Find("ORDERS.BLF", column, row));
    EXPECT_EQ(s.Text(column, row, 78), ExpectedSummaryRow("ORDERS.BLF", counts));
    EXPECT_FALSE(std::filesystem::exists(DataFile("ORDERS.TMP")));
    DataFileContents rebuilt = ReadDataFileContents(DataFile("ORDERS.BLF"));
    int32_t live = 0;
    for (int32_t n = 1; n < rebuilt.SlotCount(); ++n) live += rebuilt.Kind(n) == SlotKind::Live;
    EXPECT_EQ(live, counts.live);

    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ExpectCleanEnd(ExitDone, DataFile("ORDERS.BLF").string() + ": rebuilt: ");
}

TEST_F(PauseTest, EscStopsWithTheOldFileUnchanged) {
    ASSERT_NO_FATAL_FAILURE(PauseALongRun());
    ASSERT_TRUE(tmux->SendKeys({"Escape"}));
    ASSERT_TRUE(tmux->WaitForText("Closing the index files..."));
    EXPECT_FALSE(tmux->screen().Contains(Paused));
    EXPECT_TRUE(ReadFileBytes(DataFile("ORDERS.BLF")) == before) << "the old data file changed";
    for (int j = 1; j <= 4; ++j)
        EXPECT_TRUE(ReadFileBytes(DataFile("ORDERS.K" + std::to_string(j))) == oldIndexes[j - 1])
            << "the old index file " << j << " changed";
    // No file but the five: no TMP file, no new index file.
    std::set<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(DataFile("ORDERS.BLF").parent_path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"ORDERS.BLF", "ORDERS.K1", "ORDERS.K2", "ORDERS.K3",
                                            "ORDERS.K4"}));

    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ExpectCleanEnd(ExitStopped,
                   DataFile("ORDERS.BLF").string() + ": stopped; the data file is unchanged");
}
