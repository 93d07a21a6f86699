#pragma once
// Timing helpers shared by the benches: milliseconds since a start, and the
// median and 99th percentile of a set of timings.
#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

using Steady = std::chrono::steady_clock;

inline double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

struct Figures {
    double median, p99;
};

inline Figures summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1, std::size_t(q * double(times.size())))];
    };
    return {at(0.5), at(0.99)};
}

}  // namespace bench
