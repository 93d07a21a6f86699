#pragma once
// The outline of a circuit shipped for the simulated logger
// (resource/sim/tracks/FILE, [longitude, latitude] pairs there).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geo/geo_point.h"

namespace bench {

inline std::vector<dravik::GeoPoint> outline_of(const char* file) {
    std::ifstream in(std::string(DRAVIK_SOURCE_DIR) + "/resource/sim/tracks/" + file);
    const auto doc = nlohmann::json::parse(in);
    std::vector<dravik::GeoPoint> out;
    for (const auto& c : doc["features"][0]["geometry"]["coordinates"])
        out.emplace_back(c[1].get<double>(), c[0].get<double>());
    return out;
}

// `n` samples walking the outline `laps` times, spread by its vertices,
// weaving north and south by up to `weave` degrees.
inline std::vector<dravik::GeoPoint> walk_outline(const std::vector<dravik::GeoPoint>& outline,
                                                  std::size_t n, int laps, double weave = 0) {
    std::vector<dravik::GeoPoint> out;
    out.reserve(n);
    const double per_lap = double(n) / laps;
    for (std::size_t i = 0; i < n; ++i) {
        const double along = std::fmod(double(i), per_lap) / per_lap * double(outline.size() - 1);
        const std::size_t k = std::size_t(along);
        const double t = along - double(k);
        const auto& a = outline[k];
        const auto& b = outline[std::min(k + 1, outline.size() - 1)];
        out.emplace_back(
            a.latitude + (b.latitude - a.latitude) * t + weave * std::sin(double(i) * 0.01),
            a.longitude + (b.longitude - a.longitude) * t);
    }
    return out;
}

}  // namespace bench
