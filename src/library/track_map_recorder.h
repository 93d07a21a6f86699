#pragma once
// The rules of recording a new track map from live positions, without any
// widget: where the start, the sectors and the finish may be set, which
// positions become map points, and what the user is told meanwhile. The
// track builder's recorder screen draws this state and asks the questions.
#include <optional>
#include <string>
#include <vector>

#include "geo/geo_point.h"
#include "library/track_map.h"

namespace dravik {

inline constexpr double MINIMUM_TARGET_SEPARATION_METERS = 50;
inline constexpr double DEFAULT_MINIMUM_TRAVEL_DISTANCE_METERS = 1;

enum class TrackMapType { circuit, point_to_point };

class TrackMapRecorder {
  public:
    // Records into `track` (its map points, start/finish, finish and sectors).
    TrackMapRecorder(TrackMap& track, TrackMapType type) : track_(track), type_(type) {}

    TrackMapType type() const { return type_; }
    const TrackMap& track() const { return track_; }
    const std::optional<GeoPoint>& current_point() const { return current_; }
    bool map_finished() const { return finished_; }

    // A new position: the current point, and a map point while recording
    // when it lies at least the minimum travel distance from the last one.
    // Returns whether it was appended to the map.
    bool add_position(const GeoPoint& point);

    // "Start" (or "Re-start" once the map has more than one point).
    bool can_start() const { return current_.has_value(); }
    std::string start_label() const;
    // A start pressed now would throw away a map being recorded.
    bool start_discards_map() const { return has_start(); }
    // Clears the map, its sectors and finish, and starts at the current point.
    void start();

    bool can_add_sector() const;
    void add_sector();

    bool can_finish() const;
    // Finishing a circuit this close to the start makes a minimal track
    // (start/finish only), which the user confirms first.
    bool finish_makes_minimal_track() const;
    // Closes the map: the current point ends it (a circuit returns to its
    // first point; a point-to-point course gets its finish there).
    void finish();

    // What the user is told now ("" when nothing).
    std::string message() const;

    bool has_start() const { return GeoPoint::is_valid(track_.start_finish_point); }

  private:
    double from_start() const;
    double from_last_target() const;

    TrackMap& track_;
    TrackMapType type_;
    std::optional<GeoPoint> current_;
    bool finished_ = false;
};

// The built-in lap the backquote key feeds as positions on a desktop: the
// [latitude, longitude] points of resource/trackmap/simulation_lap.json, used
// in order and started again after the last.
class SimulationLap {
  public:
    // Empty, with `error` set, when the file is missing or not such a lap.
    static SimulationLap load(const std::string& path, std::string& error);
    bool empty() const { return points_.empty(); }
    std::size_t size() const { return points_.size(); }
    const GeoPoint& next();

  private:
    std::vector<GeoPoint> points_;
    std::size_t next_ = 0;
};

// Below the resource folder.
inline constexpr const char* SIMULATION_LAP_FILE = "trackmap/simulation_lap.json";

}  // namespace dravik
