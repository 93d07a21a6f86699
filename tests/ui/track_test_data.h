#pragma once
// What the track map tests share: real circuit outlines (shipped for the
// simulated logger) and a log of the warnings raised while a test runs.
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/logging.h"
#include "geo/geo_point.h"
#include "support/test_support.h"

namespace dravik::test {

// The circuit's polyline from resource/sim/tracks/NAME.geojson ([lon, lat] pairs there).
inline std::vector<GeoPoint> circuit(const std::string& name) {
    std::ifstream in(resource_base() + "/resource/sim/tracks/" + name + ".geojson");
    const auto doc = nlohmann::json::parse(in);
    std::vector<GeoPoint> out;
    for (const auto& c : doc["features"][0]["geometry"]["coordinates"])
        out.emplace_back(c[1].get<double>(), c[0].get<double>());
    return out;
}

// Records warnings for its life (the GUI tests otherwise log nothing).
struct WarningLog {
    WarningLog() {
        log::Options options;
        options.console_level = log::Level::warning;
        log::init(options);
        log::clear_recent();
    }
    ~WarningLog() { log::set_level(log::Level::error); }
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;
    // Lines logged so far that contain the text.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : log::recent_lines()) n += line.find(text) != std::string::npos;
        return n;
    }
};

}  // namespace dravik::test
