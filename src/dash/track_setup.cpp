/*
 * Decides whether the dashboard may set the logger's track by itself, must ask the user or should
 * do nothing. decide_track_setup runs its checks in a fixed order and the first that applies gives
 * the result, so moving one changes the outcome. It writes nothing to the configuration or the
 * preferences; the caller acts on the returned decision.
 */
#include "dash/track_setup.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/track_config.h"
#include "core/dravik_user_prefs.h"
#include "core/logging.h"

namespace dravik {

// Splits at the first comma, so "45.5, -122.6" is read as 45.5 and -122.6, while "1,2,3" fails
// because "2,3" is not one number. The range is not checked here; the caller asks valid().
std::optional<GeoPoint> parse_cancelled_location(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto number = [](std::string_view s) -> std::optional<double> {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        double v = 0;
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole text must be used up, so a trailing space is refused. from_chars also accepts
        // "inf" and "nan", hence the finite check.
        if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    const auto lat = number(std::string_view(text).substr(0, comma));
    const auto lon = number(std::string_view(text).substr(comma + 1));
    if (!lat || !lon) return std::nullopt;
    return GeoPoint(*lat, *lon);
}

TrackSetupDecision decide_track_setup(const TrackSetupInputs& in, const TrackConfig& config,
                                      const TrackManager& tracks, const DravikUserPrefs& prefs,
                                      std::int64_t now_s) {
    TrackSetupDecision out;
    if (!in.dashboard_shown || !in.device_connected || in.gps_quality <= 0 ||
        config.autoDetect == 0 || !in.position.valid())
        return out;
    const auto nearby = tracks.find_nearby_tracks(in.position);
    const long long configured = config.track.track_id();
    // An id of 0 counts as no configured track and never matches a nearby one.
    const bool configured_nearby =
        configured != 0 &&
        std::any_of(nearby.begin(), nearby.end(), [&](const TrackManager::TrackPtr& t) {
            return t && t->short_id() == configured;
        });
    // The limit is 24 hours, 86400 seconds; at exactly that age the track no longer counts as
    // recently set.
    if (configured_nearby && prefs.get_last_selected_track_id() == configured &&
        now_s - prefs.get_last_selected_track_timestamp() < TRACK_RECENTLY_SET_S) {
        log::info("DashboardView: Nearby track was recently set, skipping auto configuration");
        out.result = TrackSetupResult::recently_set;
        return out;
    }
    // Comes before the check of the cancelled place, so a single nearby track is selected even
    // close to where the user last declined.
    if (nearby.size() == 1) {
        log::info("DashboardView: auto selecting track {}({})", nearby.front()->name,
                  nearby.front()->short_id());
        out.result = TrackSetupResult::auto_selected;
        out.track = nearby.front();
        return out;
    }
    const auto cancelled = parse_cancelled_location(prefs.get_user_cancelled_location());
    if (cancelled && cancelled->valid() &&
        cancelled->dist_pythag(in.position) <= CANCELLED_PLACE_RADIUS_M) {
        log::info(
            "DashboardView: Still near the same location where the user last cancelled track "
            "configuration. "
            "Not pestering again");
        out.result = TrackSetupResult::near_cancelled;
        return out;
    }
    out.result = TrackSetupResult::needs_user;
    return out;
}

}  // namespace dravik
