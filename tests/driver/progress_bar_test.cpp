// The progress bar: current / last x 55 full blocks, to the nearest whole number, halves upwards.
#include <gtest/gtest.h>

#include "driver/rebuild.h"

TEST(ProgressBar, BlocksAreRoundedHalvesUpwards) {
    struct Case {
        int32_t current, last, blocks;
    } cases[] = {
        {1, 11, 5},  {1, 55, 1}, {54, 55, 54}, {55, 55, 55},           {1, 110, 1},
        {1, 111, 0}, {0, 10, 0}, {5, 0, 0},    {1000000, 1000000, 55}, {2147483647, 2147483647, 55},
        {-3, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressBarText(c.current, c.last).Str(),
                  std::string(static_cast<size_t>(c.blocks), '\xDB'))
            << c.current << "/" << c.last;
    }
}

// The pass's total in the slot count column covers the widest count written there: from a
// million slots the counts have seven digits, and a six-digit total must not leave the seventh.
TEST(SlotCount, TheTotalCoversTheWidestCount) {
    struct Case {
        int32_t total;
        int16_t widest;
        const char* text;
    } cases[] = {
        {899900, 7, "899900 "},  {899900, 6, "899900"},    {42, 6, "    42"},
        {1000000, 7, "1000000"}, {9000000, 8, "9000000 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SlotCountText(c.total, c.widest).Str(), c.text) << c.total << ", " << c.widest;
}
