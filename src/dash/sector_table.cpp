/*
 * Works out sector times, best times and a best rolling lap from a session's recorded rows, and
 * prints them as text. session_sector_table() fetches the columns and lap times from the store and
 * hands them to build_sector_table(), which first finds where sectors begin, then fills the laps,
 * then the bests, and last measures a typical lap length for best_rolling_time(). Columns may be
 * shorter than the lap column or hold gaps, so rows are checked before use. Times are in seconds
 * inside the table, while the store's lap and elapsed times come in minutes.
 */
#include "dash/sector_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/value_format.h"
#include "dash/time_slip.h"
#include "store/data_set.h"
#include "store/datastore.h"

namespace dravik {

namespace {

constexpr double kSecondsPerMinute = 60;

// format_laptime() takes minutes, so 90 seconds is passed as 1.5.
std::string laptime_text(std::optional<double> seconds) {
    return seconds ? format_laptime(*seconds / kSecondsPerMinute) : std::string("-");
}

}  // namespace

// Slides a window one lap long over the positions: i is the start and j the first sample at least
// length_m further on. Both only move forward, which relies on the distances in d not decreasing.
// Returns nothing for fewer than two samples, a length that is not positive, or a run shorter than
// the length.
std::optional<double> best_rolling_time(const std::vector<GeoPoint>& points,
                                        const std::vector<double>& time_s, double length_m) {
    const std::size_t n = std::min(points.size(), time_s.size());
    if (n < 2 || length_m <= 0) return std::nullopt;
    const std::vector<double> d = integrate_distance({points.begin(), points.begin() + n});
    std::optional<double> best;
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double target = d[i] + length_m;
        if (j < i) j = i;
        while (j < n && d[j] < target) ++j;
        // No sample lies a full length ahead of this start, so later starts cannot have one
        // either.
        if (j >= n) break;
        // The time at exactly one lap's length on, between samples j - 1 and j.
        const double span = d[j] - d[j - 1];
        // With the target at 1050 m between samples at 1000 m (40 s) and 1100 m (42 s), f is 0.5
        // and the end time 41 s. Two samples at the same distance would divide by zero, hence the
        // fallback to sample j.
        const double f = span > 0 ? (target - d[j - 1]) / span : 1;
        const double t = time_s[j - 1] + f * (time_s[j] - time_s[j - 1]) - time_s[i];
        if (!best || t < *best) best = t;
    }
    return best;
}

SectorTable build_sector_table(const SectorRows& rows,
                               const std::map<int, std::optional<double>>& lap_times_min) {
    SectorTable table;
    // Where each lap's sectors begin: the elapsed time at the row a sector index first shows.
    std::map<int, std::map<int, double>> starts;
    // Starts at 1, so a session without sector data still gets one column, which then equals the
    // lap time.
    int sectors = 1;
    const std::size_t n = rows.current_lap.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!rows.current_lap[i] || i >= rows.sector.size() || !rows.sector[i] ||
            i >= rows.elapsed_min.size() || !rows.elapsed_min[i])
            continue;
        const int lap = static_cast<int>(*rows.current_lap[i]);
        const int sector = static_cast<int>(*rows.sector[i]);
        if (sector < 0) continue;
        sectors = std::max(sectors, sector + 1);
        // emplace() keeps the first value, so later rows of the same sector do not move its start.
        starts[lap].emplace(sector, *rows.elapsed_min[i] * kSecondsPerMinute);
    }
    for (const auto& [lap, minutes] : lap_times_min) {
        // The lap list comes from the store's lap times; rows of a lap that has no time there
        // still count towards the number of sectors and the rolling lap.
        if (!minutes || *minutes <= 0) continue;
        LapSectors row;
        row.lap = lap;
        row.lap_time_s = *minutes * kSecondsPerMinute;
        row.sector_s.assign(static_cast<std::size_t>(sectors), std::nullopt);
        const auto& begun = starts[lap];
        for (int s = 0; s < sectors; ++s) {
            // A sector runs from its own start to the next one's, the last to the lap time, and -1
            // stands for a start that was not seen. In a 90 s lap with sector 1 starting at 30 s
            // and sector 2 at 62 s, the times are 30, 32 and 28 s. If sector 2 was missed, sectors
            // 1 and 2 both stay empty.
            const double from = s == 0 ? 0.0 : begun.count(s) ? begun.at(s) : -1;
            const double to =
                s + 1 < sectors ? (begun.count(s + 1) ? begun.at(s + 1) : -1) : row.lap_time_s;
            if (from >= 0 && to > from) row.sector_s[static_cast<std::size_t>(s)] = to - from;
        }
        table.laps.push_back(std::move(row));
    }
    table.best_s.assign(static_cast<std::size_t>(sectors), std::nullopt);
    for (const LapSectors& lap : table.laps) {
        if (!table.best_lap_s || lap.lap_time_s < *table.best_lap_s)
            table.best_lap_s = lap.lap_time_s;
        for (std::size_t s = 0; s < lap.sector_s.size(); ++s)
            if (lap.sector_s[s] && (!table.best_s[s] || *lap.sector_s[s] < *table.best_s[s]))
                table.best_s[s] = lap.sector_s[s];
    }
    // A sum with a sector left out would look like an impossibly fast lap, so it is given only
    // when each column has a best.
    if (!table.laps.empty() && std::all_of(table.best_s.begin(), table.best_s.end(),
                                           [](const auto& v) { return v.has_value(); })) {
        double sum = 0;
        for (const auto& v : table.best_s) sum += *v;
        table.best_sectors_s = sum;
    }

    // One lap's length: the median distance of the complete laps.
    std::vector<GeoPoint> points;
    std::vector<double> times;
    std::map<int, double> lap_distance;
    std::optional<int> lap_of_last;
    std::optional<GeoPoint> last_point;
    // Positions from the whole session are collected, not just complete laps, so the rolling
    // stretch can start in one lap and end in the next.
    for (std::size_t i = 0; i < n && i < rows.latitude.size() && i < rows.longitude.size() &&
                            i < rows.interval_ms.size();
         ++i) {
        if (!rows.latitude[i] || !rows.longitude[i] || !rows.interval_ms[i]) continue;
        const GeoPoint p(*rows.latitude[i], *rows.longitude[i]);
        if (!p.valid()) continue;
        if (rows.current_lap[i]) {
            const int lap = static_cast<int>(*rows.current_lap[i]);
            // The step from one lap into the next is counted for neither lap.
            if (last_point && lap_of_last == lap) lap_distance[lap] += p.dist_pythag(*last_point);
            lap_of_last = lap;
        }
        last_point = p;
        points.push_back(p);
        times.push_back(*rows.interval_ms[i] / 1000.0);
    }
    std::vector<double> lengths;
    for (const LapSectors& lap : table.laps)
        if (lap_distance.count(lap.lap)) lengths.push_back(lap_distance[lap.lap]);
    if (!lengths.empty()) {
        // The median keeps one badly recorded lap from setting the length. For an even count this
        // takes the upper middle value: of 1000, 1010, 1020 and 1030 m it is 1020.
        std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
        table.best_rolling_s = best_rolling_time(points, times, lengths[lengths.size() / 2]);
    }
    return table;
}

SectorTable session_sector_table(DataStore& store, std::int64_t session_id) {
    const auto channels = store.get_channel_list(session_id);
    const auto has = [&](const char* name) {
        return std::any_of(channels.begin(), channels.end(),
                           [&](const DatalogChannel& c) { return c.name == name; });
    };
    std::vector<std::string> names;
    // Only channels the session has are queried. Without "CurrentLap" there are no rows to read,
    // and the table rests on the store's lap times alone.
    for (const char* name :
         {"CurrentLap", "Sector", "ElapsedTime", "Interval", "Latitude", "Longitude"})
        if (has(name)) names.push_back(name);
    SectorRows rows;
    if (!names.empty()) {
        auto columns = store.query({session_id}, names).fetch_columns();
        rows.current_lap = std::move(columns["CurrentLap"]);
        rows.sector = std::move(columns["Sector"]);
        rows.elapsed_min = std::move(columns["ElapsedTime"]);
        rows.interval_ms = std::move(columns["Interval"]);
        rows.latitude = std::move(columns["Latitude"]);
        rows.longitude = std::move(columns["Longitude"]);
    }
    std::map<int, std::optional<double>> lap_times;
    for (const auto& [number, lap] : store.get_laps(session_id)) lap_times[number] = lap.lap_time;
    return build_sector_table(rows, lap_times);
}

std::string format_sector_table(const SectorTable& table) {
    std::string out = "Lap";
    for (std::size_t s = 0; s < table.sector_count(); ++s) out += fmt::format("\tS{}", s + 1);
    out += "\tLap time\n";
    const auto cell = [](std::optional<double> v, std::optional<double> best) {
        // The bests are copies of cell values, so the tolerance only has to absorb rounding; cells
        // that tie are all marked.
        return laptime_text(v) + (v && best && std::abs(*v - *best) < 1e-9 ? "*" : "");
    };
    for (const LapSectors& lap : table.laps) {
        out += std::to_string(lap.lap);
        for (std::size_t s = 0; s < lap.sector_s.size(); ++s)
            out += "\t" + cell(lap.sector_s[s], table.best_s[s]);
        out += "\t" + cell(lap.lap_time_s, table.best_lap_s) + "\n";
    }
    out += "Best sectors: " + laptime_text(table.best_sectors_s) + "\n";
    out += "Best rolling: " + laptime_text(table.best_rolling_s) + "\n";
    return out;
}

}  // namespace dravik
