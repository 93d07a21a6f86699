#pragma once
// The outline of a circuit shipped for the simulated logger
// (resource/sim/tracks/FILE, [longitude, latitude] pairs there).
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

}  // namespace bench
