/*
 * Turns latitude and longitude series into drawable paths and settles which library track a map
 * shows. pair_positions reads the series sample by sample through position_at, and map_centre
 * reduces the resulting points to one centre. pick_track looks up the tracks near such a centre
 * and prefers a selected one; select_track edits the selection list that this preference is read
 * from. The functions share no state: what they need comes in as arguments and the result is
 * returned.
 */
#include "dash/track_selection.h"

#include <algorithm>
#include <cmath>

#include "dash/track_projection.h"

namespace dravik {

std::optional<GeoPoint> position_at(const ChannelData& latitude, const ChannelData& longitude,
                                    std::size_t index) {
    // The two series can differ in length, so the index must lie inside both before either is
    // read.
    if (index >= latitude.count() || index >= longitude.count()) return std::nullopt;
    const auto lat = latitude.value_at(index);
    const auto lon = longitude.value_at(index);
    if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
    GeoPoint p(*lat, *lon);
    if (!p.valid()) return std::nullopt;
    return p;
}

PositionPath pair_positions(const ChannelData& latitude, const ChannelData& longitude,
                            const ChannelData* heat, std::size_t from) {
    PositionPath out;
    const std::size_t n = std::min(latitude.count(), longitude.count());
    const std::size_t heat_count = heat ? heat->count() : 0;
    // This must come before n - from: the subtraction is unsigned and would wrap to a huge reserve
    // size if from were past the end.
    if (from >= n) return out;
    out.points.reserve(n - from);
    if (heat) out.heat.reserve(n - from);
    for (std::size_t i = from; i < n; ++i) {
        const auto p = position_at(latitude, longitude, i);
        if (!p) continue;
        out.points.push_back(*p);
        if (!heat) continue;
        // A heat series without samples still adds a null per point, so heat and points keep equal
        // lengths. It also keeps heat_count - 1 below from wrapping.
        if (heat_count == 0) {
            out.heat.emplace_back();
            continue;
        }
        // Uses the sample index i, not the number of points kept, so skipped samples do not shift
        // the heat. With 10 positions and 4 heat values, sample 7 gives 2.8 and reads value 2. The
        // min keeps the index inside the series.
        const auto h = std::min(
            heat_count - 1, std::size_t(std::floor(double(i) * double(heat_count) / double(n))));
        out.heat.push_back(heat->value_at(h));
    }
    return out;
}

// Latitude and longitude are ranked separately, so the centre need not be a point that was driven.
// Null paths are skipped.
std::optional<GeoPoint> map_centre(const std::vector<const std::vector<GeoPoint>*>& paths) {
    std::vector<double> lats, lons;
    for (const auto* path : paths) {
        if (!path) continue;
        for (const GeoPoint& p : *path) {
            lats.push_back(p.latitude);
            lons.push_back(p.longitude);
        }
    }
    const auto lat = upper_median(std::move(lats));
    const auto lon = upper_median(std::move(lons));
    if (!lat || !lon) return std::nullopt;
    return GeoPoint(*lat, *lon);
}

std::vector<std::string> clean_selections(std::vector<std::string> selections) {
    std::erase_if(selections, [](const std::string& s) { return s.empty(); });
    return selections;
}

std::vector<std::string> select_track(const TrackManager& library, const TrackMap& track,
                                      std::vector<std::string> selections) {
    if (!track.track_id) return clean_selections(std::move(selections));
    if (const auto centre = track.centerpoint()) {
        for (const auto& near : library.find_nearby_tracks(*centre))
            if (near->track_id) std::erase(selections, *near->track_id);
    }
    // Erasing before appending leaves the id in the list once, at the end. With "a" near the
    // chosen "t", the list {a, t, b} becomes {b, t}.
    std::erase(selections, *track.track_id);
    selections.push_back(*track.track_id);
    return clean_selections(std::move(selections));
}

TrackManager::TrackPtr pick_track(const TrackManager& library, const GeoPoint& centre,
                                  const std::vector<std::string>& selections) {
    const auto near = library.find_nearby_tracks(centre);
    for (const auto& t : near)
        if (t->track_id &&
            std::find(selections.begin(), selections.end(), *t->track_id) != selections.end())
            return t;
    return near.empty() ? nullptr : near.front();
}

}  // namespace dravik
