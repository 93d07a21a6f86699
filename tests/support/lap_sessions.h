#pragma once
// Generated GPS sessions for the lap timer's tests: a car driving round a
// circle at 100 km/h from a standing start, row by row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geo/datastore_lap_timer.h"
#include "geo/lap_timer.h"
#include "store/datastore.h"

namespace dravik::test::laps {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kCenterLat = 47.2;
inline constexpr double kCenterLon = 14.7;
inline constexpr double kKph = 100.0;
inline constexpr double kMps = kKph / 3.6;

struct Row {
    std::int64_t t = 0;  // ms
    double lat = 0, lon = 0, speed = 0;
    int qual = 2;
};

// A point dx metres east and dy metres north of the centre.
inline GeoPoint offset(double dx, double dy) {
    const double lat = kCenterLat + dy / (GP_EARTH_RADIUS_M)*180.0 / kPi;
    const double lon =
        kCenterLon + dx / (GP_EARTH_RADIUS_M * std::cos(kCenterLat * kPi / 180.0)) * 180.0 / kPi;
    return {lat, lon};
}

// A circle driven anticlockwise from a standing start at angle 0.
struct Circle {
    double lap_seconds;
    double radius() const { return kMps * lap_seconds / (2 * kPi); }
    GeoPoint at_angle(double a) const {
        return offset(radius() * std::cos(a), radius() * std::sin(a));
    }
    GeoPoint start() const { return at_angle(0); }
    // wait_s standing, then `laps` laps at 100 km/h and a little more.
    std::vector<Row> rows(int hz, int laps, double wait_s) const {
        std::vector<Row> out;
        const std::int64_t step = 1000 / hz;
        const double end_s = wait_s + laps * lap_seconds + 3;
        for (std::int64_t t = 0; t <= static_cast<std::int64_t>(end_s * 1000); t += step) {
            const double moving = std::max(0.0, t / 1000.0 - wait_s);
            const GeoPoint p = at_angle(2 * kPi * moving / lap_seconds);
            out.push_back({t, p.latitude, p.longitude, moving > 0 ? kKph : 0.0});
        }
        return out;
    }
};

// Stores the rows as a new session. With lap channels, every row carries a
// stale CurrentLap of 7, as a logger's own timing against another line would.
inline std::int64_t write_session(DataStore& store, const std::vector<Row>& rows,
                                  bool with_lap_channels = true) {
    OrderedMap<ChannelMeta> metas;
    std::vector<std::string> names = {"Interval", "Speed", "Latitude", "Longitude", "GPSQual"};
    if (with_lap_channels)
        for (const auto& c : DatastoreLapTimer::LAP_CHANNELS) names.push_back(c);
    for (const auto& n : names) metas.insert_or_assign(n, ChannelMeta(n));
    const auto id = store.init_session("generated", &metas);
    for (const auto& r : rows) {
        std::vector<std::pair<std::string, std::optional<double>>> values = {
            {"Interval", static_cast<double>(r.t)},
            {"Speed", r.speed},
            {"Latitude", r.lat},
            {"Longitude", r.lon},
            {"GPSQual", static_cast<double>(r.qual)}};
        if (with_lap_channels) values.push_back({"CurrentLap", 7.0});
        store.insert_sample_nocommit(values, id);
    }
    store.commit();
    return id;
}

}  // namespace dravik::test::laps
