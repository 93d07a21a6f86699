/*
 * Reduces a session's points to the valid ones, looks up library tracks around the middle one, and
 * lets a custom record take its start and finish from such a list. Slider indexes count in the
 * list given to CustomStartFinish, not in the session's rows.
 */
#include "app/recalc_track_choice.h"

namespace dravik {

std::vector<GeoPoint> nonzero_positions(const std::vector<GeoPoint>& points) {
    std::vector<GeoPoint> positions;
    for (const auto& point : points)
        if (point.valid()) positions.push_back(point);
    return positions;
}

std::optional<GeoPoint> middle_position(const std::vector<GeoPoint>& positions) {
    if (positions.empty()) return std::nullopt;
    // Five positions give index 2, and so do four; a single one gives index 0.
    return positions[positions.size() / 2];
}

std::vector<TrackManager::TrackPtr> tracks_near_session(const TrackManager& tracks,
                                                        const std::vector<GeoPoint>& positions) {
    const auto middle = middle_position(positions);
    if (!middle) return {};
    return tracks.find_nearby_tracks(*middle);
}

CustomStartFinish::CustomStartFinish(std::vector<GeoPoint> positions)
    : positions_(std::move(positions)) {
    track_.track_id = "custom";
    track_.name = "Custom";
    if (!positions_.empty()) track_.start_finish_point = positions_.front();
}

bool CustomStartFinish::set_start(std::size_t index) {
    if (index >= positions_.size()) return false;
    track_.start_finish_point = positions_[index];
    selected_ = true;
    return true;
}

// Only the finish point is reset: the start point stays, and so does a choice already made.
void CustomStartFinish::set_separate_finish(bool separate) {
    separate_finish_ = separate;
    track_.finish_point.reset();
}

bool CustomStartFinish::set_finish(std::size_t index) {
    if (!separate_finish_ || index >= positions_.size()) return false;
    track_.finish_point = positions_[index];
    selected_ = true;
    return true;
}

}  // namespace dravik
