#pragma once
// LapTimer: a GPS lap timer for circuits (one start/finish line) and stages
// (separate finish). Lines are circles round their points; geo triggers make
// sure the vehicle has been away from a line before it can cross it again;
// launch control times the first start; fixes further apart than 100 ms are
// split into 100 ms steps. Times are whole milliseconds, distances km,
// speeds km/h.
#include <cstdint>
#include <optional>

#include "geo/geo_point.h"
#include "library/track_map.h"

namespace dravik {

inline constexpr int GPS_QUALITY_NO_FIX = 0;
inline constexpr int GPS_QUALITY_2D = 1;
inline constexpr int GPS_QUALITY_3D = 2;
inline constexpr int GPS_QUALITY_3D_DGNSS = 3;

inline constexpr int TRACK_STATUS_WAITING_TO_CONFIG = 0;
inline constexpr int TRACK_STATUS_FIXED_CONFIG = 1;
inline constexpr int TRACK_STATUS_AUTO_DETECTED = 2;
inline constexpr int TRACK_STATUS_EXTERNALLY_SET = 3;

inline constexpr double GP_EARTH_RADIUS_M = 6371000;
inline constexpr double GP_EARTH_RADIUS_KM = 6371;

// The timer's point: usable when either coordinate is set.
inline bool timer_point_valid(const GeoPoint& p) { return p.latitude != 0 || p.longitude != 0; }

class GeoCircle {
  public:
    GeoPoint point;
    double radius = 0;  // metres

    GeoCircle() = default;
    GeoCircle(GeoPoint p, double r) : point(p), radius(r) {}
    bool is_valid() const { return timer_point_valid(point) && radius > 0; }
    bool contains(const GeoPoint& p) const { return point.dist_pythag(p) <= radius; }
};

// Trips once the vehicle has been outside its circle; stays tripped until reset.
class GeoTrigger {
  public:
    GeoCircle circle;
    bool tripped = false;

    void update(const GeoPoint& p) {
        if (!tripped && !circle.contains(p)) tripped = true;
    }
    void reset() { tripped = false; }
};

struct GpsSample {
    int quality = GPS_QUALITY_NO_FIX;
    GeoPoint point;
    std::int64_t time = 0;  // ms
    double speed = 0;
};

struct GpsSnapshot {
    GpsSample sample;
    std::int64_t delta_first_fix = 0;  // ms since the first fix
    GeoPoint previous_point;
    double previous_speed = 0;
    std::int64_t delta_last_sample = 0;  // ms since the previous fix
};

inline constexpr double LC_SPEED_THRESHOLD = 3.0;

class LaunchControl {
  public:
    GeoCircle start_area;
    std::int64_t start_time = -1;
    bool launched = false;

    void reset() {
        start_time = -1;
        launched = false;
    }
    bool is_configured() const { return start_area.is_valid(); }
    // One position; true when this position launches.
    bool update(const GeoPoint& p, double speed, std::int64_t time);
};

class LapTimer {
  public:
    static constexpr double GEO_CIRCLE_RADIUS_MIN = 1;
    static constexpr double GEO_TRIGGER_RADIUS_MULTIPLIER = 2;
    static constexpr double MEASUREMENT_SPEED_MIN_KPH = 1;
    static constexpr double FINISH_TRIGGER_MINIMUM_DISTANCE_KM = 0.1;
    static constexpr std::int64_t INTERPOLATION_THRESHOLD_MS = 100;
    // Fixes further apart than this (100 steps) are ignored.
    static constexpr std::int64_t MAX_INTERPOLATION_GAP_MS = 10000;

    bool set_active_track(const TrackMap* track, double radius,
                          int track_status = TRACK_STATUS_EXTERNALLY_SET);
    void config_changed();

    void process_incremental(double speed, std::int64_t interval);
    void update_distance();
    void set_gps_data_is_cold(bool cold) { gps_cold_ = cold; }
    void set_uptime(std::int64_t ms) { uptime_ = ms; }
    void process_update(const GpsSnapshot& snapshot);

    std::int64_t get_elapsed_time() const { return elapsed_time_; }
    double get_elapsed_time_minutes() const { return elapsed_time_ / 60000.0; }
    double get_lap_distance() const { return distance_; }
    std::int64_t get_last_lap_time() const { return last_lap_time_; }
    double get_last_lap_time_in_minutes() const { return last_lap_time_ / 60000.0; }
    int get_current_lap() const { return lap_; }
    int get_lap_count() const { return lap_count_; }
    int get_sector() const { return sector_; }
    int get_last_sector() const { return last_sector_; }
    std::int64_t get_last_sector_time() const { return last_sector_time_; }
    double get_last_sector_time_in_minutes() const { return last_sector_time_ / 60000.0; }
    double get_session_time_minutes() const { return (uptime_ - session_start_time_) / 60000.0; }
    bool get_at_start_finish() const { return at_startfinish_; }
    bool get_at_sector() const { return at_sector_; }
    bool track_has_sectors() const { return sectors_enabled_; }
    bool is_track_valid() const { return start_finish_enabled_; }
    int get_track_status() const { return track_status_; }
    double get_geo_circle_radius() const { return radius_; }
    bool lap_in_progress() const { return lap_start_time_ >= 0; }
    // The lap number a stored row carries: the lap in progress, and between a
    // finish and the next start (a stage's way back to the start) the next
    // lap, so that each finished run keeps its own number in the lap list.
    int get_recorded_lap() const {
        return !lap_in_progress() && lap_count_ > 0 ? lap_count_ + 1 : lap_;
    }

  private:
    void reset_lap_stats();
    void reset_track();
    void update_elapsed_time(const GpsSnapshot& snapshot);
    void location_updated(const GpsSnapshot& snapshot);
    void sector_logic(const GpsSnapshot& snapshot);
    void finish_logic(const GpsSnapshot& snapshot);
    void start_logic(const GpsSnapshot& snapshot);
    void start_lap(std::int64_t start_time, double distance);
    void move_sector_circle(int index);

    std::optional<TrackMap> track_;
    double radius_ = 0;
    int track_status_ = TRACK_STATUS_WAITING_TO_CONFIG;
    bool start_finish_enabled_ = false;
    bool sectors_enabled_ = false;
    GeoCircle start_circle_, finish_circle_, sector_circle_;
    GeoTrigger start_trigger_, finish_trigger_;
    bool configured_ = false;
    bool at_startfinish_ = false;
    bool at_sector_ = false;
    std::int64_t lap_start_time_ = -1;
    std::int64_t elapsed_time_ = 0;
    std::int64_t session_start_time_ = 0;
    std::int64_t last_sector_timestamp_ = 0;
    int sector_ = -1;
    int last_sector_ = -1;
    std::int64_t last_lap_time_ = 0;
    std::int64_t last_sector_time_ = 0;
    int lap_ = 0;
    int lap_count_ = 0;
    double distance_ = 0;
    double last_speed_ = 0;
    double current_speed_ = 0;
    std::int64_t current_interval_ = 0;
    std::int64_t last_distance_interval_ = 0;
    LaunchControl launch_control_;
    bool gps_cold_ = true;
    std::int64_t uptime_ = 0;
};

}  // namespace dravik
