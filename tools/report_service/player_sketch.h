// How many distinct machines, in 256 bytes: a HyperLogLog sketch (about 6.5%
// error), so that the players of any hours and groups add up by merging.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

class PlayerSketch {
  public:
    void Add(uint64_t hash) {
        const size_t slot = hash >> 56;
        const uint64_t rest = (hash << 8) | 0x80;  // never 0: the rank stays <= 57
        const uint8_t rank = static_cast<uint8_t>(__builtin_clzll(rest) + 1);
        if (rank > registers[slot]) {
            registers[slot] = rank;
        }
    }
    void Merge(const PlayerSketch& other) {
        for (size_t i = 0; i < registers.size(); ++i) {
            registers[i] = registers[i] > other.registers[i] ? registers[i] : other.registers[i];
        }
    }
    long Estimate() const {
        const double m = static_cast<double>(registers.size());
        double sum = 0;
        int empty = 0;
        for (const uint8_t value : registers) {
            sum += std::ldexp(1.0, -value);
            empty += value == 0;
        }
        const double raw = 0.7182 * m * m / sum;
        // Few machines: counting the empty registers is the better estimate.
        const double estimate = raw <= 2.5 * m && empty > 0 ? m * std::log(m / empty) : raw;
        return std::lround(estimate);
    }

  private:
    std::array<uint8_t, 256> registers{};
};
