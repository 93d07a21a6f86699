#pragma once
// The fastest laps at a track across every stored session: each session is
// at the library track nearest its positions' centre (within the library's
// search radius), so this year's best can be put beside last year's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

class DataStore;
class TrackManager;

struct BestLap {
    std::string track_id, track_name;
    std::int64_t session_id = 0;
    std::string session_name;
    std::optional<double> session_date;  // local wall-clock seconds
    int lap = 0;
    double lap_time_s = 0;
};

// Fastest first, at most `per_track` for each track; only the given track's
// when one is named. Sessions without positions or near no track are left out.
std::vector<BestLap> best_laps(DataStore& store, const TrackManager& tracks,
                               const std::optional<std::string>& track_id, std::size_t per_track);

}  // namespace dravik
