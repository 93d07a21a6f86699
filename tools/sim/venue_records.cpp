#include "sim/venue_records.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace dravik::sim {
namespace {

using json = nlohmann::json;

// Six decimals, as the simulated logger stores its track points.
double r6(double v) { return std::round(v * 1e6) / 1e6; }
json point(const LatLon& p) { return json::array({r6(p.lat), r6(p.lon)}); }

}  // namespace

std::string venue_time_text(std::int64_t seconds) {
    const std::int64_t days = seconds / 86400, rest = seconds % 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d,
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buf;
}

json venue_record(const Circuit& c, std::size_t index) {
    json outline = json::array();
    const auto& samples = c.samples();
    const std::size_t step = std::max<std::size_t>(1, samples.size() / 200);
    for (std::size_t i = 0; i < samples.size(); i += step)
        outline.push_back(point(c.projection().to_latlon(samples[i].x, samples[i].y)));
    json sectors = json::array();
    for (const auto& p : c.sector_points(3)) sectors.push_back(point(p));
    std::string country = c.id().substr(0, 2);
    for (auto& ch : country) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string time = venue_time_text(c.track_id());
    return {{"id", kFirstVenueId + static_cast<std::int64_t>(index)},
            {"name", c.name()},
            {"configuration", ""},
            {"country_code", country},
            {"length", std::round(c.length())},
            {"custom", false},
            {"created", time},
            {"updated", time},
            {"start_finish", point(c.start_finish())},
            {"sector_points", sectors},
            {"track_map_array", outline}};
}

}  // namespace dravik::sim
