#pragma once
// The GPS receiver's section and the lap statistics the logger computes.
#include <array>

#include "config/base_channel.h"
#include "geo/geo_point.h"

namespace dravik {

inline constexpr int DEFAULT_GPS_SAMPLE_RATE = 10;
inline constexpr int GPS_QUALITY_NO_FIX = 0;
inline constexpr int GPS_QUALITY_2D = 1;
inline constexpr int GPS_QUALITY_3D = 2;
inline constexpr int GPS_QUALITY_3D_DGNSS = 3;

class GpsConfig {
  public:
    int sampleRate = DEFAULT_GPS_SAMPLE_RATE;
    int positionEnabled = 1;
    int speedEnabled = 1;
    int altitudeEnabled = 1;
    int satellitesEnabled = 1;
    int qualityEnabled = 1;
    int DOPEnabled = 1;
    std::string speed_units = "kph";
    std::string altitude_units = "m";
    bool stale = false;

    void fromJson(const ConfigJson& json);
    // {"gpsCfg": {...}, "units": {"speed", "alt"}}: the units sit beside the section.
    ConfigJson toJson() const;
    // The channels the section produces, at the section's rate.
    std::vector<std::shared_ptr<BaseChannel>> channels() const;
    ChannelMetaMap get_enabled_channel_metas() const { return enabled_channel_metas(channels()); }
};

// The latest fix as seen by screens that place the vehicle.
struct GpsSample {
    double gps_qual = 0;
    double latitude = 0;
    double longitude = 0;
    bool is_locked() const { return latitude != 0 && longitude != 0; }
    GeoPoint geopoint() const { return GeoPoint(latitude, longitude); }
};

inline constexpr int DEFAULT_PREDICTED_TIME_SAMPLE_RATE = 5;

class LapConfig {
  public:
    LapConfig();

    std::shared_ptr<BaseChannel> lapCount, lapTime, predTime, sector, sectorTime, elapsedTime,
        session_time, best_lap_time, currentLap, distance;
    bool stale = false;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
    // Names, units, ranges and precisions as the application expects them.
    void sanitize_config();
    // In the order that decides get_enabled_channel_metas.
    std::vector<std::shared_ptr<BaseChannel>> channels() const;
    ChannelMetaMap get_enabled_channel_metas() const { return enabled_channel_metas(channels()); }
    bool primary_stats_enabled() const;
    void set_primary_stats(int rate);
    bool predtime_stats_enabled() const { return predTime->sampleRate > 0; }

  private:
    std::vector<std::shared_ptr<BaseChannel>> primary() const;
};

}  // namespace dravik
