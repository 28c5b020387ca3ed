// Random damage for the soak: the kinds of damage of the damaged-file corpus (damaged_files.h),
// applied at random places of a data file of any size and layout, the same for the same seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout.h"

// A small generator of its own, so that a seed gives the same damage on every platform.
class SoakRandom {
  public:
    explicit SoakRandom(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next();
    // 0 to n - 1 (0 when n is 0).
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
    bool OneIn(uint64_t n) { return Below(n) == 0; }

  private:
    uint64_t state_;
};

// Damages `bytes` (a data file of the layout's records) `count` times, each time one kind at a
// random place; what was done, one line each, for failure messages.
std::vector<std::string> DamageRandomly(std::vector<uint8_t>& bytes, const FieldTable& table,
                                        int count, SoakRandom& random);
