#pragma once
// The dashboard's track set-up check: when the logger gets a GPS fix near a
// library track and detects tracks by itself, the one nearby track is put
// into the logger's track configuration. Recently set tracks and places
// where the user declined are left alone. No widgets; the dashboard writes
// the result to the logger.
#include <cstdint>
#include <optional>
#include <string>

#include "geo/geo_point.h"
#include "library/track_manager.h"

namespace dravik {

class DravikUserPrefs;
class TrackConfig;

inline constexpr std::int64_t TRACK_RECENTLY_SET_S = 24 * 3600;
inline constexpr double CANCELLED_PLACE_RADIUS_M = 10000;

struct TrackSetupInputs {
    bool dashboard_shown = false;
    bool device_connected = false;
    int gps_quality = 0;
    GeoPoint position;
};

enum class TrackSetupResult {
    not_ready,       // not shown, not connected, no fix or detection off
    recently_set,    // the configured track is nearby and was set within a day
    auto_selected,   // exactly one nearby track: `track`
    near_cancelled,  // still where the user last declined
    needs_user,      // none or several nearby: the user chooses
};

struct TrackSetupDecision {
    TrackSetupResult result = TrackSetupResult::not_ready;
    TrackManager::TrackPtr track;
};

// `now_s`: seconds since 1970 (the time the last selection is stored in).
TrackSetupDecision decide_track_setup(const TrackSetupInputs& in, const TrackConfig& config,
                                      const TrackManager& tracks, const DravikUserPrefs& prefs,
                                      std::int64_t now_s);

// "lat,lon" as the preferences store the declined place; null when unreadable.
std::optional<GeoPoint> parse_cancelled_location(const std::string& text);

}  // namespace dravik
