/*
 * Answers the track screens' questions from the track library and edits the logger's track
 * database. A label from region_choices goes into track_list_ids, the resulting ids can feed a
 * TrackSelection, and its set has the form add_tracks takes. Apart from TrackSelection nothing
 * here keeps state; the database is changed only by add_tracks and remove_track.
 */
#include "library/track_browser_rules.h"

#include <algorithm>

#include "config/track_config.h"

namespace dravik {

namespace {

bool is_blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::vector<TrackManager::TrackPtr> nearby(const TrackManager& tracks,
                                           const std::optional<GeoPoint>& location) {
    // Must come before the dereference below, since the location may be absent. Without a usable
    // location no track counts as nearby.
    if (!GeoPoint::is_valid(location)) return {};
    return tracks.find_nearby_tracks(*location);
}

}  // namespace

std::vector<std::string> region_choices(const TrackManager& tracks,
                                        const std::optional<GeoPoint>& location) {
    std::vector<std::string> choices;
    if (!nearby(tracks, location).empty()) choices.emplace_back(NEARBY_REGION);
    for (const Region& region : tracks.regions()) choices.push_back(region.name);
    if (choices.empty()) choices.emplace_back(ALL_TRACKS_REGION);
    return choices;
}

std::vector<std::string> track_list_ids(TrackManager& tracks, const std::string& region,
                                        const std::string& search,
                                        const std::optional<GeoPoint>& location) {
    std::vector<std::string> ids;
    // The two fixed labels are tested before region names, so a library region with the same name
    // would not be reached.
    if (region == NEARBY_REGION) {
        // Tracks without an id are left out, as the list consists of ids.
        for (const auto& track : nearby(tracks, location))
            if (track->track_id) ids.push_back(*track->track_id);
    } else if (region == ALL_TRACKS_REGION) {
        ids = tracks.filter_tracks_by_region(std::nullopt);
    } else {
        ids = tracks.filter_tracks_by_region(region);
    }
    // A search of spaces alone counts as none and returns the list unfiltered.
    if (is_blank(search)) return ids;
    return tracks.filter_tracks_by_name(search, ids);
}

// Keeps what is already selected in multi-select mode. In single mode each id replaces the one
// before, so adding "a" and "b" leaves "b".
void TrackSelection::add(const std::vector<std::string>& ids) {
    for (const auto& id : ids) set_selected(id, true);
}

void TrackSelection::set_selected(const std::string& id, bool selected) {
    if (!selected) {
        ids_.erase(id);
        return;
    }
    if (!multi_select_) ids_.clear();
    ids_.insert(id);
}

// The length and letter checks run before the path is built, so no separator or dot from the code
// can get into it.
std::string flag_file(const std::optional<std::string>& country_code) {
    const std::string blank = "resource/flags/blank.png";
    if (!country_code || country_code->size() < 2 || country_code->size() > 3) return blank;
    std::string lower;
    for (char c : *country_code) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) return blank;
        // Setting bit 0x20 lowers an ASCII letter: 'D' (0x44) becomes 'd' (0x64), so "DE" gives
        // "de.png". It holds only for letters, hence the test above.
        lower.push_back(static_cast<char>(c | 0x20));
    }
    return "resource/flags/" + lower + ".png";
}

std::vector<TrackCard> track_cards(const TracksDb& db, const TrackManager& tracks) {
    std::vector<TrackCard> cards;
    for (const Track& track : db.tracks) {
        const long long id = track.track_id();
        if (id == 0) continue;  // a track from nowhere has no library match
        if (auto match = tracks.find_track_by_short_id(id)) cards.push_back({id, match});
    }
    return cards;
}

// Unknown ids are skipped without notice. Given one unknown track, one without a usable
// start/finish point and one complete track, the outcome is added 1 and missing_start_finish true.
AddTracksOutcome add_tracks(TracksDb& db, const TrackManager& tracks,
                            const std::set<std::string>& track_ids) {
    AddTracksOutcome outcome;
    for (const auto& id : track_ids) {
        const auto track = tracks.get_track_by_id(id);
        if (!track) continue;
        if (!GeoPoint::is_valid(track->get_start_finish_point())) {
            outcome.missing_start_finish = true;
            continue;
        }
        db.tracks.push_back(Track::fromTrackMap(*track));
        ++outcome.added;
    }
    db.stale = true;
    return outcome;
}

bool remove_track(TracksDb& db, long long track_id) {
    auto it = std::find_if(db.tracks.begin(), db.tracks.end(),
                           [track_id](const Track& t) { return t.track_id() == track_id; });
    // Without a match the database stays untouched, including its stale mark.
    if (it == db.tracks.end()) return false;
    db.tracks.erase(it);
    db.stale = true;
    return true;
}

}  // namespace dravik
