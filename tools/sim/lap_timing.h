#pragma once
// The logger's own lap timing: watches the GPS track of the car against the
// active track's targets (start/finish or start and finish, and sector
// points) and keeps the lap statistics the logger streams.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/circuit.h"

namespace dravik::sim {

struct LapStats {
    int lap_count = 0;    // completed laps
    int current_lap = 0;  // lap being driven, 0 before the first start
    double last_lap_ms = 0;
    double best_lap_ms = 0;
    double elapsed_ms = 0;      // into the current lap
    double predicted_ms = 0;    // predicted time of the current lap, 0 when unknown
    int sector = 0;             // last completed sector, numbered from 1
    double sector_ms = 0;       // its time
    double lap_distance_m = 0;  // into the current lap (driven since the start, before it)
    bool in_lap = false;
    bool armed = false;  // a usable track is set
};

// One target crossing that completed something, for the logger's log.
struct LapEvent {
    enum class Kind { lap_started, sector, lap_completed } kind;
    int lap = 0;
    int sector = 0;
    double time_ms = 0;  // lap or sector time
};

class SimLapTimer {
  public:
    // Sets the targets from a track in the logger's JSON (`type`, `sf` or `st`
    // and `fin`, `sec`) and the detection radius in degrees. Resets the
    // statistics. A track without a start point leaves the timer unarmed.
    void set_track(const nlohmann::ordered_json& track, double radius_deg);
    void clear_track();
    // Forgets laps and times but keeps the targets (resetLapStats).
    void reset();

    // Feeds one step of the car: positions before and after, the time at the
    // end of the step and the distance driven in it. Returns what completed.
    std::vector<LapEvent> update(LatLon from, LatLon to, double now_ms, double step_ms,
                                 double moved_m);

    const LapStats& stats() const { return stats_; }
    std::int64_t track_id() const { return track_id_; }

  private:
    struct Target {
        double x = 0, y = 0;
    };
    bool crossed(const Target& target, double ax, double ay, double bx, double by,
                 double& fraction) const;
    void start_lap(double at_ms);
    void finish_lap(double at_ms, std::vector<LapEvent>& events);
    double predicted(double elapsed_ms, double distance_m) const;

    LocalProjection projection_;
    bool has_track_ = false;
    bool stage_ = false;
    std::int64_t track_id_ = 0;
    double radius_m_ = 11.0;
    Target start_;
    Target finish_;
    std::vector<Target> sectors_;
    std::size_t next_sector_ = 0;
    double lap_start_ms_ = 0;
    double sector_start_ms_ = 0;
    bool left_finish_area_ = false;
    LapStats stats_;
    // Elapsed time by distance for the lap being driven and for the best lap.
    std::vector<std::pair<double, double>> trace_;
    std::vector<std::pair<double, double>> best_trace_;
};

}  // namespace dravik::sim
