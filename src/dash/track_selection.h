#pragma once
// How a track map picks its track and builds its driven paths, without
// widgets: the (latitude, longitude) path of a source paired sample by sample
// from its Latitude and Longitude series, the map centre (upper medians), and
// the choice among the library's tracks near it, preferring the tracks the
// user (or an earlier pick) selected.
#include <optional>
#include <string>
#include <vector>

#include "geo/geo_point.h"
#include "library/track_manager.h"
#include "live/channel_data.h"

namespace dravik {

// One source's drawable positions and, per position, its heat value.
struct PositionPath {
    std::vector<GeoPoint> points;
    std::vector<std::optional<double>> heat;  // empty without a heat series
};

// Pairs latitude and longitude samples [from, end of the shorter series). A
// sample without a usable fix (null, not finite, or a coordinate of exactly 0,
// which means "no position") is left out, with its heat value. The heat value
// of sample i is the heat series' value at floor(i x heat count / position
// count), so a heat series of another length still lines up.
PositionPath pair_positions(const ChannelData& latitude, const ChannelData& longitude,
                            const ChannelData* heat, std::size_t from = 0);

// The position of one sample, null without a usable fix.
std::optional<GeoPoint> position_at(const ChannelData& latitude, const ChannelData& longitude,
                                    std::size_t index);

// The upper median latitude and the upper median longitude of every point;
// null when there are none.
std::optional<GeoPoint> map_centre(const std::vector<const std::vector<GeoPoint>*>& paths);

// The user chose `track`: every saved selection near it goes and it is added.
std::vector<std::string> select_track(const TrackManager& library, const TrackMap& track,
                                      std::vector<std::string> selections);

// Of the library tracks near the centre, in the library's order, the first
// that is selected, otherwise the first one; null when none is near.
TrackManager::TrackPtr pick_track(const TrackManager& library, const GeoPoint& centre,
                                  const std::vector<std::string>& selections);

// The selections as stored: empty entries dropped.
std::vector<std::string> clean_selections(std::vector<std::string> selections);

}  // namespace dravik
