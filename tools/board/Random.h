#pragma once

#include <cstdint>
#include <random>

namespace board {

// Seeded draws that come out the same on every platform: the engine's raw
// output is fixed by the standard, the distributions on top are ours.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}

    // Uniform in [0, 1).
    double unit() { return static_cast<double>(engine_()) / 4294967296.0; }

    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }

    // Uniform integer in [lo, hi].
    int integer(int lo, int hi) {
        const uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
        return lo + static_cast<int>(engine_() % span);
    }

    bool chance(double p) { return unit() < p; }

private:
    std::mt19937 engine_;
};

}  // namespace board
