#pragma once
// Small text helpers shared by the simulator's parts.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace dravik::sim {

// ASCII lower case (names, units and keys are ASCII).
inline std::string to_lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A number from the link as a whole number within [lo, hi] (NaN gives lo):
// a value far out of range must not overflow the conversion.
inline int clamp_to_int(double v, int lo, int hi) {
    if (std::isnan(v)) return lo;
    return static_cast<int>(
        std::clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace dravik::sim
