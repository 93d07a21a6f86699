/*
 * Ties each session to one library track through the centre of its positions, then collects its
 * laps under that track's id. Each track's laps are sorted and cut separately, so the result runs
 * in track id order and is fastest first only within a track.
 */
#include "app/best_laps.h"

#include <algorithm>
#include <map>

#include "library/track_manager.h"
#include "store/datastore.h"

namespace dravik {

std::vector<BestLap> best_laps(DataStore& store, const TrackManager& tracks,
                               const std::optional<std::string>& track_id, std::size_t per_track) {
    std::map<std::string, std::vector<BestLap>> by_track;
    for (const Session& session : store.get_sessions()) {
        const auto [lat, lon] = store.get_location_center({session.session_id});
        if (!lat || !lon) continue;
        const GeoPoint centre(*lat, *lon);
        if (!centre.valid()) continue;
        const auto near = tracks.find_nearby_tracks(centre);
        if (near.empty()) continue;
        const auto& track = near.front();
        // Tracks without an id share the empty key, so their laps compete for the same per_track
        // places.
        const std::string id = track->track_id.value_or("");
        if (track_id && id != *track_id) continue;
        for (const auto& [number, lap] : store.get_laps(session.session_id)) {
            if (!lap.lap_time || *lap.lap_time <= 0 || number < 1) continue;
            // The stored lap time is in minutes: 1.5 becomes 90 seconds.
            by_track[id].push_back({id, track->name, session.session_id, session.name, session.date,
                                    number, *lap.lap_time * 60});
        }
    }
    std::vector<BestLap> out;
    for (auto& [id, laps] : by_track) {
        // A stable sort keeps laps with equal times in the order the sessions were read.
        std::stable_sort(laps.begin(), laps.end(), [](const BestLap& a, const BestLap& b) {
            return a.lap_time_s < b.lap_time_s;
        });
        if (laps.size() > per_track) laps.resize(per_track);
        out.insert(out.end(), laps.begin(), laps.end());
    }
    return out;
}

}  // namespace dravik
