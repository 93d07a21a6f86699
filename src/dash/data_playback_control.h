#pragma once
// The analysis screen's playback without widgets: a cursor that runs through
// the selected laps by elapsed lap time, at 1x, 2x or 3x, on the GUI clock.
// Each lap's cursor is the first row whose ElapsedTime is not below the
// playback time; rows stay in their stored order, since ElapsedTime may fall
// within a lap (sessions without laps), so the search runs over the lap's
// running maximum and a null value never qualifies. The longest lap sets the
// length of the run and the time shown.
//
// The page's half of the marker rules is PageMarkerGuard
// (dash/page_marker_guard.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "live/channel_data.h"
#include "live/source_ref.h"

namespace dravik {

struct MarkerEvent;

// One lap's ElapsedTime values (minutes) in row order, searchable by time.
class LapTimeIndex {
  public:
    explicit LapTimeIndex(const ChannelData::Values& elapsed);

    // The first row whose value is not below `minutes`; null when none is.
    std::optional<std::size_t> first_row_at(double minutes) const;
    // The row's value; null for a null value or a row past the end.
    std::optional<double> value_at(std::size_t row) const;
    // The largest value; null when the lap has no value at all.
    std::optional<double> largest() const;
    std::size_t size() const { return values_.size(); }

  private:
    ChannelData::Values values_;
    std::vector<double> running_max_;  // -infinity until the first value
};

class DataPlaybackControl {
  public:
    enum class State { pause, play };
    static constexpr int TICK_MS = 1000 / 60;
    // Marker moves in gauges are ignored this long after the user touched the control.
    static constexpr std::int64_t INTERACTION_GUARD_MS = 1000;
    static constexpr const char* REST_DISPLAY = "0:00.00";

    explicit DataPlaybackControl(Clock& clock) : clock_(clock) {}
    DataPlaybackControl(const DataPlaybackControl&) = delete;
    DataPlaybackControl& operator=(const DataPlaybackControl&) = delete;

    // A lap's ElapsedTime series arrived (selected) or the lap was deselected.
    // Either way the longest lap is chosen again and the control resets.
    void set_lap(const SourceRef& lap, const ChannelData::Values& elapsed);
    void remove_lap(const SourceRef& lap);

    // The buttons and the slider; none does anything without a longest lap.
    void play();
    void pause();
    void skip_to_start();
    // "2x" or "3x" selects that speed and plays; the selected one again gives "1x".
    void press_speed(int factor);
    // The slider, 0 to 1: playing stops and the cursor goes there.
    void drag_slider(double progress);
    // A marker the user moved in a gauge (already applied on its page).
    void on_marker(const MarkerEvent& event);
    // A blocked control stops and is hidden.
    void set_blocked(bool blocked);

    State state() const { return state_; }
    // "1x", "2x" or "3x".
    std::string playback_speed() const { return std::to_string(speed_) + "x"; }
    double playback_progress() const { return progress_; }
    double playback_time() const { return playback_time_; }  // minutes
    const std::string& elapsed_time_display() const { return display_; }
    // The lap's current row; null past its end (and for a lap it does not hold).
    std::optional<std::size_t> current_index(const SourceRef& lap) const;
    std::optional<SourceRef> longest_lap() const;
    bool visible() const { return visible_; }
    bool blocked() const { return blocked_; }

    // A lap's current row changed: every visible page moves its index mark.
    std::function<void(const SourceRef&, std::optional<std::size_t>)> on_index;
    // Anything shown changed (state, speed, progress, display).
    std::function<void()> on_change;

  private:
    struct Lap {
        SourceRef ref;
        LapTimeIndex index;
        std::optional<std::size_t> current;
    };

    Lap* find(const SourceRef& ref);
    const Lap* find(const SourceRef& ref) const;
    void choose_longest();
    void reset();
    void tick();
    void update();
    void set_current(Lap& lap, std::optional<std::size_t> row);
    void stop_ticking();
    void touched() { last_interaction_ms_ = clock_.now_ms(); }
    void changed() {
        if (on_change) on_change();
    }

    Clock& clock_;
    std::vector<Lap> laps_;  // selection order
    std::optional<std::size_t> longest_;
    double longest_max_ = 0;
    State state_ = State::pause;
    int speed_ = 1;
    double progress_ = 0;
    double playback_time_ = 0;
    std::string display_ = REST_DISPLAY;
    bool visible_ = true;
    bool blocked_ = false;
    std::optional<std::int64_t> last_interaction_ms_;
    std::int64_t last_tick_ms_ = 0;
    Subscription ticker_;
};

}  // namespace dravik
