#pragma once
// What the track screens decide, without widgets: the region selector's
// values, which tracks a region and a search show, the selection, the flag of
// a track card, and the logger's track database editor (cards matched to the
// library, adding and removing tracks by identity).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "geo/geo_point.h"
#include "library/track_manager.h"

namespace dravik {

class TracksDb;

inline constexpr const char* NEARBY_REGION = "Nearby";
// The one value of the selector when the library has no regions and no track is nearby.
inline constexpr const char* ALL_TRACKS_REGION = "All tracks";
inline constexpr const char* NO_TRACKS_FOUND = "No tracks found - try checking for updates";

// "Nearby" first when tracks lie near the location, then every region in file
// order; "All tracks" alone when that leaves nothing.
std::vector<std::string> region_choices(const TrackManager& tracks,
                                        const std::optional<GeoPoint>& location);

// The ids a region shows, narrowed to names containing `search` (any case)
// when it is not blank. "Nearby": newest first; otherwise sorted by name.
std::vector<std::string> track_list_ids(TrackManager& tracks, const std::string& region,
                                        const std::string& search,
                                        const std::optional<GeoPoint>& location);

// The browser's selection. With multi_select a toggle adds or removes one id;
// without it, selecting makes that id the only one.
class TrackSelection {
  public:
    explicit TrackSelection(bool multi_select = true) : multi_select_(multi_select) {}
    void add(const std::vector<std::string>& ids);
    void set_selected(const std::string& id, bool selected);
    bool is_selected(const std::string& id) const { return ids_.count(id) > 0; }
    const std::set<std::string>& ids() const { return ids_; }
    bool multi_select() const { return multi_select_; }

  private:
    bool multi_select_;
    std::set<std::string> ids_;
};

// The flag picture of a country code, under the resource folder:
// "resource/flags/<code in lower case>.png" for 2 or 3 ASCII letters (the code
// comes from the cloud), "resource/flags/blank.png" for anything else.
std::string flag_file(const std::optional<std::string>& country_code);

// One card of the track database editor: the logger's track (by its id, the
// library track's short id) and the library track it matched.
struct TrackCard {
    long long track_id = 0;
    TrackManager::TrackPtr track;
};

// The logger's tracks that have a library match, in database order.
std::vector<TrackCard> track_cards(const TracksDb& db, const TrackManager& tracks);

struct AddTracksOutcome {
    int added = 0;
    // Some chosen track had no start/finish point with non-zero latitude and longitude.
    bool missing_start_finish = false;
};
// Adds each chosen library track that has a start/finish point; marks the database stale.
AddTracksOutcome add_tracks(TracksDb& db, const TrackManager& tracks,
                            const std::set<std::string>& track_ids);
// Removes the logger's track with that id (the first, should two share it)
// and marks the database stale; false when no track has it.
bool remove_track(TracksDb& db, long long track_id);

}  // namespace dravik
