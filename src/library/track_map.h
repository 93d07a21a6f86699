#pragma once
// TrackMap: one track of the local track library (a venue at the cloud
// service, or a track the user built), with its track-file JSON form.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/json_number.h"
#include "geo/geo_point.h"

namespace dravik {

class Track;

inline constexpr const char* DEFAULT_TRACK_NAME = "Track";
inline constexpr const char* DEFAULT_CONFIGURATION = "";

// A track record that cannot be used (bad JSON shape, no valid `created`).
struct TrackMapError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Seconds since 1970-01-01 UTC of an ISO 8601 date and time ("2015-03-01T10:20:30",
// optional fraction, optional trailing "Z"), whatever the machine's time zone.
// Throws std::invalid_argument naming what is wrong.
std::int64_t parse_utc_seconds(const std::string& text);
// "%Y-%m-%dT%H:%M:%SZ" of seconds since 1970 UTC.
std::string format_utc_seconds(std::int64_t seconds);

class TrackMap {
  public:
    std::optional<std::string> track_id;
    std::optional<std::string> URI = std::string();
    std::string name = DEFAULT_TRACK_NAME;
    std::string configuration = DEFAULT_CONFIGURATION;
    std::optional<std::string> country_code;
    std::optional<std::string> created;
    std::optional<std::string> updated;
    JsonNumber length = 0;
    bool custom = false;
    std::optional<GeoPoint> start_finish_point;
    std::optional<GeoPoint> finish_point;
    std::vector<GeoPoint> map_points;
    std::vector<GeoPoint> sector_points;
    // The cloud service's ids are numbers; they are written back as numbers.
    bool numeric_id = false;

    // A new record with a fresh time-based id and `created` now (UTC, microseconds, no zone
    // suffix).
    static TrackMap create_new();
    // From the logger's track: points as given, `created` from its trackId.
    static TrackMap from_track_cfg(const Track& track);

    // Fills from a track-file object; throws TrackMapError for a wrong shape or a
    // record whose short_id is not above 0 ("Could not parse trackMap: short_id is invalid").
    void from_dict(const nlohmann::json& object);
    nlohmann::json to_dict() const;
    // The track file's text: sorted keys, indent 2.
    std::string to_file_text() const;

    // `created` as whole seconds since 1970 UTC; 0 when absent or unparsable (logged).
    std::int64_t short_id() const;
    std::optional<GeoPoint> centerpoint() const;
    std::string full_name() const;
    std::string to_string() const;

    std::optional<GeoPoint> get_start_finish_point() const { return start_finish_point; }
    std::optional<GeoPoint> get_finish_point() const;
    std::optional<GeoPoint> get_sector_point(int index) const;
    bool is_stage_track() const { return GeoPoint::is_valid(finish_point); }
    bool is_circuit_track() const { return !is_stage_track(); }

    bool operator==(const TrackMap& other) const { return track_id == other.track_id; }
};

// A library id that can safely name a file: [A-Za-z0-9_-]{1,64}.
bool is_safe_track_id(const std::string& id);

}  // namespace dravik
