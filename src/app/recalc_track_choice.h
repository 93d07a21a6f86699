#pragma once
// What the lap recalculation offers for one stored session, without widgets:
// the session's positions (the sliders' indexes), the library tracks near the
// session ("Select Track") and the start/finish record the sliders set
// ("Custom Start/Finish"). The recalculation screen and `dravik-cli
// recalc-laps` both choose their track here.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "geo/geo_point.h"
#include "library/track_manager.h"
#include "library/track_map.h"

namespace dravik {

inline constexpr const char* NO_SESSION_DATA = "Session has no data";

// The positions with both coordinates set, in row order.
std::vector<GeoPoint> nonzero_positions(const std::vector<GeoPoint>& points);
// The position at half the count (rounded down); null without positions.
std::optional<GeoPoint> middle_position(const std::vector<GeoPoint>& positions);
// The library tracks near the middle position (the library's default
// radius), newest first; none without positions.
std::vector<TrackManager::TrackPtr> tracks_near_session(const TrackManager& tracks,
                                                        const std::vector<GeoPoint>& positions);

// The custom tab's own track record. Its start/finish point starts at the
// first position, but nothing counts as chosen until a slider moves.
class CustomStartFinish {
  public:
    static constexpr const char* SEPARATE_FINISH_TEXT =
        "Separate finish point (AutoX or Stage mode)";
    static constexpr const char* COMMON_FINISH_TEXT = "Common start/finish (circuit mode)";

    explicit CustomStartFinish(std::vector<GeoPoint> positions);

    std::size_t count() const { return positions_.size(); }
    // The start slider: false (nothing changes) for an index past the end.
    bool set_start(std::size_t index);
    // The "Finish" box. Either way the record's finish point is cleared;
    // unticked, the record is a circuit again.
    void set_separate_finish(bool separate);
    // The finish slider (shown while the box is ticked): false, and nothing
    // changes, for an index past the end or with the box unticked.
    bool set_finish(std::size_t index);

    bool separate_finish() const { return separate_finish_; }
    std::string start_label() const { return separate_finish_ ? "Start" : "Start/Finish"; }
    std::string mode_text() const {
        return separate_finish_ ? SEPARATE_FINISH_TEXT : COMMON_FINISH_TEXT;
    }
    const TrackMap& track() const { return track_; }
    // The record once a slider moved, else null.
    const TrackMap* selected_track() const { return selected_ ? &track_ : nullptr; }

  private:
    std::vector<GeoPoint> positions_;
    TrackMap track_;
    bool separate_finish_ = false;
    bool selected_ = false;
};

}  // namespace dravik
