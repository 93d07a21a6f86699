#pragma once
// A small seeded random source (splitmix64) whose sequence is the same on every
// platform and standard library, so a --seed run repeats exactly.
#include <cmath>
#include <cstdint>

namespace dravik::sim {

class SimRandom {
  public:
    explicit SimRandom(std::uint64_t seed = 1) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Standard normal (Box-Muller).
    double normal() {
        double u1 = uniform();
        if (u1 < 1e-300) u1 = 1e-300;
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }
    // A derived stream, so that independent parts draw independent numbers.
    SimRandom fork(std::uint64_t salt) {
        return SimRandom(next() ^ (salt * 0x9E3779B97F4A7C15ull));
    }

  private:
    std::uint64_t state_;
};

}  // namespace dravik::sim
