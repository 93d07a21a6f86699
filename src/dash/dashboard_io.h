#pragma once
// What the dashboard reads and sends, without any widget: the GPS fix in the
// logger's status, the commands it sends the logger, its default pages and the
// channel list it keeps for the next start.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dash/alert_popups.h"
#include "geo/geo_point.h"
#include "live/channel_meta.h"

namespace dravik {

class TrackConfig;

// The GPS part of a status message ({"status": {"GPS": {"qual", "lat", "lon"}}}).
struct StatusGps {
    int quality = 0;  // 0 (no fix) when absent or not a number
    GeoPoint position;
};
// Nullopt when the message has no "status" object with a "GPS" object.
std::optional<StatusGps> read_status_gps(const nlohmann::ordered_json& status);

// Writes the track into the logger's configuration, then into its flash.
std::vector<nlohmann::ordered_json> track_setup_commands(const TrackConfig& track);
// The logger's lap statistics start over.
nlohmann::ordered_json reset_lap_stats_command();
// A text alert from the cloud, passed on to the logger (which does not pass it back).
nlohmann::ordered_json forwarded_alert_command(const TextAlertMessage& alert);

// The files of default pages below the base directory: the dashboard's and
// the analysis screen's.
inline constexpr const char* DEFAULT_DASHBOARD_PAGES = "defaults/default_dashboard.json";
inline constexpr const char* DEFAULT_ANALYSIS_PAGES = "resource/defaults/default_analysis.json";

// Default pages (`file` below base_dir): an object of page records by key.
// Nullopt with `error` set when the file is missing, too large or not a JSON
// object.
std::optional<nlohmann::json> load_default_pages(const std::string& base_dir, std::string& error,
                                                 const char* file = DEFAULT_DASHBOARD_PAGES);

// The channel list kept between runs, as text, and read back. Entries
// without a name are skipped; a text that is not a list gives an empty map
// and, unless it is the empty default "{}", sets `error`.
std::string cached_channel_meta_text(const ChannelMetaMap& meta);
ChannelMetaMap read_cached_channel_meta(const std::string& text, std::string& error);

}  // namespace dravik
