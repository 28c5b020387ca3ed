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
