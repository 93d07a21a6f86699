#pragma once
// The logger's track records: the active track and how the logger finds it
// (`trackCfg`), and the logger's own track database (`trackDb`). Numbers keep
// the form the logger sent them in, so a track read and written back is sent
// byte for byte as it came.
#include <array>
#include <optional>
#include <vector>

#include "config/base_channel.h"
#include "config/json_number.h"
#include "geo/geo_point.h"

namespace dravik {

class TrackMap;

inline constexpr int TRACK_TYPE_CIRCUIT = 0;
inline constexpr int TRACK_TYPE_STAGE = 1;
inline constexpr int CONFIG_SECTOR_COUNT = 20;
inline constexpr int CONFIG_SECTOR_COUNT_CIRCUIT = 19;
inline constexpr int CONFIG_SECTOR_COUNT_STAGE = 18;
inline constexpr double DEFAULT_DETECT_RADIUS = 0.0001;

class Track {
  public:
    std::optional<JsonNumber> trackId;  // null: the track came from nowhere
    int trackType = TRACK_TYPE_CIRCUIT;
    int sectorCount = CONFIG_SECTOR_COUNT;
    GeoPoint startLine;
    GeoPoint finishLine;
    std::vector<GeoPoint> sectors;
    bool stale = false;

    // Reads a device track (an empty object changes nothing). Throws
    // std::invalid_argument for members of the wrong kind.
    void fromJson(const ConfigJson& json);
    // Members in the logger's order: id, type, sec, then st and fin, or sf.
    ConfigJson toJson() const;
    void import_trackmap(const TrackMap& track_map);
    static Track fromTrackMap(const TrackMap& track_map);

    // The id as a whole number, 0 when unset.
    long long track_id() const { return trackId ? static_cast<long long>(trackId->value()) : 0; }

  private:
    using PointForm = std::optional<std::array<JsonNumber, 2>>;
    // The numbers of each point as they were read, written again while the point is unchanged.
    PointForm start_form_, finish_form_;
    std::vector<PointForm> sector_forms_;

    static GeoPoint read_point(const ConfigJson& json, const char* what, PointForm& form);
    static ConfigJson write_point(const GeoPoint& point, const PointForm& form);
};

class TrackConfig {
  public:
    JsonNumber radius = DEFAULT_DETECT_RADIUS;
    int autoDetect = 0;
    Track track;
    bool stale = false;

    void fromJson(const ConfigJson& json);
    void validate();
    // {"trackCfg": {"rad", "autoDetect", "track"}}
    ConfigJson toJson() const;
};

class TracksDb {
  public:
    std::vector<Track> tracks;
    bool stale = false;

    void fromJson(const ConfigJson& json);
    // {"trackDb": {"size", "tracks"}}
    ConfigJson toJson() const;
};

}  // namespace dravik
