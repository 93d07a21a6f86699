#pragma once
// Sector times of a session's laps and what the lap could have been, without
// widgets: each lap's sector times (from where its Sector index changes), the
// best of each column, "Best sectors" (the sum of the session's best sector
// times) and "Best rolling" (the fastest stretch one lap long, starting
// anywhere, from the session's continuous positions and times).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "geo/geo_point.h"

namespace dravik {

class DataStore;

// The session's rows, in recording order.
struct SectorRows {
    std::vector<std::optional<double>> current_lap, sector, elapsed_min;
    std::vector<std::optional<double>> interval_ms, latitude, longitude;
};

struct LapSectors {
    int lap = 0;
    double lap_time_s = 0;
    std::vector<std::optional<double>> sector_s;  // one per sector; none where missed
};

struct SectorTable {
    std::vector<LapSectors> laps;               // complete laps, in lap order
    std::vector<std::optional<double>> best_s;  // best of each sector column
    std::optional<double> best_lap_s;
    std::optional<double> best_sectors_s;  // sum of best_s, when every sector has one
    std::optional<double> best_rolling_s;
    std::size_t sector_count() const { return best_s.size(); }
};

// lap_times_min: the session's lap times (lap number to minutes), as the
// store's lap table holds them; laps without one are not complete.
SectorTable build_sector_table(const SectorRows& rows,
                               const std::map<int, std::optional<double>>& lap_times_min);

// The fastest stretch of `length_m` through the positions, in seconds.
std::optional<double> best_rolling_time(const std::vector<GeoPoint>& points,
                                        const std::vector<double>& time_s, double length_m);

// Reads the rows and laps of a stored session.
SectorTable session_sector_table(DataStore& store, std::int64_t session_id);

// The table as text: a line per lap (sector times, lap time; the best of each
// column marked "*"), then "Best sectors: " and "Best rolling: ".
std::string format_sector_table(const SectorTable& table);

}  // namespace dravik
