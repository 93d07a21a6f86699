#pragma once
// Small text helpers shared by the simulator's parts.
#include <algorithm>
#include <cctype>
#include <string>

namespace dravik::sim {

// ASCII lower case (names, units and keys are ASCII).
inline std::string to_lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace dravik::sim
