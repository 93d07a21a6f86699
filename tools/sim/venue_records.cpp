/*
 * Builds a circuit's venue record as JSON from the Circuit's own geometry, id and length. Outline,
 * sector points and start/finish all pass through point(), so they share one rounding and put
 * latitude first.
 */
#include "sim/venue_records.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "library/track_map.h"

namespace dravik::sim {
namespace {

constexpr double kMetresPerMile = 1609.344;

using json = nlohmann::json;

// Six decimals, as the simulated logger stores its track points.
double r6(double v) { return std::round(v * 1e6) / 1e6; }
json point(const LatLon& p) { return json::array({r6(p.lat), r6(p.lon)}); }

}  // namespace

std::string venue_time_text(std::int64_t seconds) { return format_utc_seconds(seconds); }

json venue_record(const Circuit& c, std::size_t index) {
    json outline = json::array();
    const auto& samples = c.samples();
    // Thins the outline to fewer than 400 points: 1000 samples give step 5 and 200 points, while
    // 399 give step 1 and are all kept. The minimum of 1 keeps the loop moving when there are
    // under 200 samples.
    const std::size_t step = std::max<std::size_t>(1, samples.size() / 200);
    for (std::size_t i = 0; i < samples.size(); i += step)
        outline.push_back(point(c.projection().to_latlon(samples[i].x, samples[i].y)));
    json sectors = json::array();
    for (const auto& p : c.sector_points(3)) sectors.push_back(point(p));
    std::string country = c.id().substr(0, 2);
    for (auto& ch : country) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string time = venue_time_text(c.track_id());
    // The id follows the circuit's index, so index 2 gives 9003 and reordering the circuits would
    // change their ids. A 5000 m circuit gets length 3.11.
    return {{"id", kFirstVenueId + static_cast<std::int64_t>(index)},
            {"name", c.name()},
            {"configuration", ""},
            {"country_code", country},
            // The service gives a track's length in miles (the circuit's is in metres).
            {"length", std::round(c.length() / kMetresPerMile * 100) / 100},
            {"custom", false},
            {"created", time},
            {"updated", time},
            {"start_finish", point(c.start_finish())},
            {"sector_points", sectors},
            {"track_map_array", outline}};
}

}  // namespace dravik::sim
