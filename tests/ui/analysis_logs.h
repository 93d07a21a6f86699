#pragma once
// Small log files as the logger writes them, for the analysis screens' tests:
// laps round a circuit outline at 10 Hz with the channels the simulated
// logger records (those the default analysis pages chart).
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "geo/geo_point.h"

namespace dravik::test {

struct AnalysisLogOptions {
    int laps = 2;
    bool gps = true;  // without: no Latitude, Longitude and GPSQual columns
    // Every position is moved this many degrees north (away from a library track).
    double north = 0.0;
    // Every lap lasts this share of the outline's points longer than the one before.
    double lap_growth = 0.0;
    // Every lap after the first runs this share wider round the outline's middle.
    double widen = 0.0;
    // With: a "Sector" column, each lap split in this many equal parts.
    int sectors = 0;
    // Per lap, where its timer crossing falls between its last row and the
    // next lap's first (0 to 1; 0.5 past the list). With: LapTime carries each
    // previous lap's own time; without, a fixed 1.95.
    std::vector<double> crossings;
};

// The time of one lap of the log, in seconds, when its crossings are given.
inline double analysis_lap_seconds(const std::vector<GeoPoint>& outline,
                                   const AnalysisLogOptions& options, int lap) {
    const auto rows = static_cast<std::size_t>(static_cast<double>(outline.size()) *
                                               (1.0 + options.lap_growth * (lap - 1)));
    const auto k = static_cast<std::size_t>(lap - 1);
    const double crossing = k < options.crossings.size() ? options.crossings[k] : 0.5;
    return (static_cast<double>(rows) - 1 + crossing) * 0.1;
}

inline std::string analysis_log(const std::vector<GeoPoint>& outline,
                                AnalysisLogOptions options = {}) {
    std::string text =
        "\"Interval\"|\"ms\"|0|1|10,\"CurrentLap\"|\"\"|0|0|10,\"LapCount\"|\"\"|0|0|10,"
        "\"LapTime\"|\"min\"|0|0|10,\"ElapsedTime\"|\"min\"|0|0|10,"
        "\"Distance\"|\"km\"|0|10|10,\"Speed\"|\"kph\"|0|300|10,";
    if (options.sectors > 0) text += "\"Sector\"|\"\"|0|0|10,";
    if (options.gps)
        text +=
            "\"Latitude\"|\"\"|-90|90|10,\"Longitude\"|\"\"|-180|180|10,\"GPSQual\"|\"\"|0|3|10,";
    text +=
        "\"AccelX\"|\"G\"|-3|3|10,\"AccelY\"|\"G\"|-3|3|10,"
        "\"TPS\"|\"%\"|0|100|10,\"Brake\"|\"PSI\"|0|2000|10,\"Yaw\"|\"Deg/Sec\"|-120|120|10,"
        "\"RPM\"|\"\"|0|10000|10,\"EngineTemp\"|\"F\"|0|300|10,\"OilPress\"|\"PSI\"|0|150|10\n";
    GeoPoint middle(0, 0);
    for (const GeoPoint& p : outline) {
        middle.latitude += p.latitude / double(outline.size());
        middle.longitude += p.longitude / double(outline.size());
    }
    int ms = 0;
    for (int lap = 1; lap <= options.laps; ++lap) {
        const double wider = 1.0 + options.widen * (lap - 1);
        const std::string last_lap =
            lap == 1 ? "0"
            : options.crossings.empty()
                ? "1.95"
                : fmt::format("{:.7f}", analysis_lap_seconds(outline, options, lap - 1) / 60.0);
        const std::size_t n = static_cast<std::size_t>(static_cast<double>(outline.size()) *
                                                       (1.0 + options.lap_growth * (lap - 1)));
        for (std::size_t i = 0; i < n; ++i, ms += 100) {
            const double f = double(i) / double(n);
            // Along the outline at the lap's pace, between its points.
            const double along = double(i) * double(outline.size()) / double(n);
            const auto k = static_cast<std::size_t>(along);
            const GeoPoint& a = outline[k];
            const GeoPoint& b = outline[std::min(k + 1, outline.size() - 1)];
            const GeoPoint on(a.latitude + (b.latitude - a.latitude) * (along - double(k)),
                              a.longitude + (b.longitude - a.longitude) * (along - double(k)));
            const GeoPoint at(middle.latitude + (on.latitude - middle.latitude) * wider,
                              middle.longitude + (on.longitude - middle.longitude) * wider);
            const double wave = std::sin(f * 12 + lap);
            // ElapsedTime runs with the rows, 0.1 s apart, from each lap's start.
            text += fmt::format("{},{},{},{},{:.6f},{:.4f},{:.1f},", ms, lap, lap - 1, last_lap,
                                double(i) * 0.1 / 60.0, f * 7.0, 150 + 80 * wave);
            if (options.sectors > 0) text += fmt::format("{},", int(f * options.sectors));
            if (options.gps)
                text += fmt::format("{:.7f},{:.7f},2,", at.latitude + options.north, at.longitude);
            text += fmt::format("{:.3f},{:.3f},{:.0f},{:.0f},{:.0f},{:.0f},{:.0f},{:.1f}\n",
                                1.5 * std::sin(f * 40), 1.2 * std::cos(f * 40), 50 + 50 * wave,
                                wave < 0 ? -800 * wave : 0, 90 * std::cos(f * 30),
                                6000 + 2500 * wave, 190 + 5 * f, 60 + 10 * wave);
        }
    }
    return text;
}

}  // namespace dravik::test
