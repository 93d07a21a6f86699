/*
 * Moves one playback time over several laps and keeps each lap's current row in step with it. A
 * timer tick or the slider sets playback_time_, and update() turns it into a row per lap, a
 * progress fraction and the display text. longest_ is an index into laps_, so each change to that
 * list must be followed by choose_longest() before the index is used again. While longest_ is set,
 * longest_max_ is above 0, which makes it fit to divide by.
 */
#include "dash/data_playback_control.h"

#include <algorithm>
#include <limits>

#include "core/value_format.h"
#include "store/caching_analysis_datastore.h"

namespace dravik {

namespace {
// Below every finite time, so rows before the first value never satisfy a search.
constexpr double kNoValue = -std::numeric_limits<double>::infinity();

std::string display_text(double minutes) {
    return minutes > 0 ? format_laptime(minutes) : DataPlaybackControl::REST_DISPLAY;
}
}  // namespace

LapTimeIndex::LapTimeIndex(const ChannelData::Values& elapsed) : values_(elapsed) {
    running_max_.reserve(values_.size());
    double highest = kNoValue;
    for (const auto& value : values_) {
        if (value) highest = std::max(highest, *value);
        running_max_.push_back(highest);
    }
}

std::optional<std::size_t> LapTimeIndex::first_row_at(double minutes) const {
    // The running maximum first reaches `minutes` at a row whose own value
    // does, so that row is the first one not below it, and it is not null.
    const auto it = std::lower_bound(running_max_.begin(), running_max_.end(), minutes);
    if (it == running_max_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - running_max_.begin());
}

std::optional<double> LapTimeIndex::value_at(std::size_t row) const {
    return row < values_.size() ? values_[row] : std::nullopt;
}

std::optional<double> LapTimeIndex::largest() const {
    if (running_max_.empty() || running_max_.back() == kNoValue) return std::nullopt;
    return running_max_.back();
}

void DataPlaybackControl::set_lap(const SourceRef& lap, const ChannelData::Values& elapsed) {
    if (Lap* known = find(lap))
        known->index = LapTimeIndex(elapsed);
    else
        laps_.push_back({lap, LapTimeIndex(elapsed), std::nullopt});
    choose_longest();
}

void DataPlaybackControl::remove_lap(const SourceRef& lap) {
    const auto it = std::find_if(laps_.begin(), laps_.end(),
                                 [&lap](const Lap& entry) { return entry.ref == lap; });
    if (it == laps_.end()) return;
    laps_.erase(it);
    choose_longest();
}

// The strict comparison keeps the earlier lap on a tie and passes over laps whose largest value is
// 0 or less. Without a longest lap the timer has to stop, since update() dereferences longest_.
void DataPlaybackControl::choose_longest() {
    longest_.reset();
    longest_max_ = 0;
    for (std::size_t i = 0; i < laps_.size(); ++i) {
        const auto largest = laps_[i].index.largest();
        if (largest && *largest > longest_max_) {
            longest_ = i;
            longest_max_ = *largest;
        }
    }
    if (!longest_) stop_ticking();
    reset();
}

// Goes to row 0 directly instead of searching for time 0, so a lap that begins with a null value
// still gets a row. State and speed stay as they are, so a running playback goes on from the
// start.
void DataPlaybackControl::reset() {
    playback_time_ = 0;
    progress_ = 0;
    display_ = REST_DISPLAY;
    for (Lap& lap : laps_)
        set_current(lap, lap.index.size() > 0 ? std::optional<std::size_t>(0) : std::nullopt);
    changed();
}

void DataPlaybackControl::play() {
    if (!longest_) return;
    touched();
    if (state_ == State::play) return;
    state_ = State::play;
    // Ticks measure time from here, so the time spent paused is not added to the playback time.
    last_tick_ms_ = clock_.now_ms();
    ticker_ = clock_.schedule_interval_scoped(TICK_MS, [this] { tick(); });
    changed();
}

void DataPlaybackControl::pause() {
    if (!longest_) return;
    touched();
    stop_ticking();
    speed_ = 1;
    changed();
}

void DataPlaybackControl::skip_to_start() {
    if (!longest_) return;
    touched();
    reset();
}

void DataPlaybackControl::press_speed(int factor) {
    if (!longest_ || factor < 2 || factor > 3) return;
    touched();
    if (speed_ == factor) {
        speed_ = 1;
        changed();
        return;
    }
    speed_ = factor;
    // Announced before play(), which returns without a notice when playback is already running.
    changed();
    play();
}

void DataPlaybackControl::drag_slider(double progress) {
    if (!longest_) return;
    touched();
    stop_ticking();
    // The fraction is of the longest lap: 0.5 with a longest_max_ of 1.6 gives 0.8 minutes.
    playback_time_ = std::clamp(progress, 0.0, 1.0) * longest_max_;
    update();
}

void DataPlaybackControl::on_marker(const MarkerEvent& event) {
    if (!longest_) return;
    if (last_interaction_ms_ && clock_.now_ms() - *last_interaction_ms_ < INTERACTION_GUARD_MS)
        return;
    stop_ticking();
    const Lap& longest = laps_[*longest_];
    // A marker of another lap, or one at row 0, stops the playing but leaves time and display
    // alone. The laps' current rows are not touched here; the next update() finds them from
    // playback_time_.
    if (event.sourceref == longest.ref && event.data_index != 0) {
        if (const auto minutes = longest.index.value_at(event.data_index)) {
            playback_time_ = *minutes;
            display_ = display_text(*minutes);
            progress_ = std::clamp(*minutes / longest_max_, 0.0, 1.0);
        }
    }
    changed();
}

// Unblocking shows the control again but does not resume the playing.
void DataPlaybackControl::set_blocked(bool blocked) {
    blocked_ = blocked;
    visible_ = !blocked;
    if (blocked) stop_ticking();
    changed();
}

std::optional<std::size_t> DataPlaybackControl::current_index(const SourceRef& lap) const {
    const Lap* known = find(lap);
    return known ? known->current : std::nullopt;
}

std::optional<SourceRef> DataPlaybackControl::longest_lap() const {
    if (!longest_) return std::nullopt;
    return laps_[*longest_].ref;
}

void DataPlaybackControl::tick() {
    const std::int64_t now = clock_.now_ms();
    // Measured time rather than TICK_MS, so late ticks do not slow the playback. At 2x, 30 ms
    // between ticks add 0.001 minutes.
    const double elapsed_minutes = static_cast<double>(now - last_tick_ms_) / 60000.0;
    last_tick_ms_ = now;
    // The end stays visible until the next tick, which rewinds; the timer keeps running, so
    // playback loops.
    if (progress_ >= 1) {
        reset();
        return;
    }
    playback_time_ += elapsed_minutes * speed_;
    update();
}

// Needs a longest lap. A shorter lap that has no row at this time gets null, while the others go
// on. The display shows the time stored in the longest lap's row, and the playback time itself
// only when there is no such row.
void DataPlaybackControl::update() {
    for (Lap& lap : laps_) set_current(lap, lap.index.first_row_at(playback_time_));
    progress_ = std::min(playback_time_ / longest_max_, 1.0);
    const Lap& longest = laps_[*longest_];
    const auto shown = longest.current ? longest.index.value_at(*longest.current) : std::nullopt;
    display_ = display_text(shown.value_or(playback_time_));
    changed();
}

// Reports real moves only, so ticks that stay within the same row do not call on_index.
void DataPlaybackControl::set_current(Lap& lap, std::optional<std::size_t> row) {
    if (lap.current == row) return;
    lap.current = row;
    if (on_index) on_index(lap.ref, row);
}

// Leaves speed_ alone, unlike pause(), so playing after a slider drag goes on at the chosen speed.
void DataPlaybackControl::stop_ticking() {
    ticker_.reset();
    if (state_ == State::play) state_ = State::pause;
}

DataPlaybackControl::Lap* DataPlaybackControl::find(const SourceRef& ref) {
    for (Lap& lap : laps_)
        if (lap.ref == ref) return &lap;
    return nullptr;
}

const DataPlaybackControl::Lap* DataPlaybackControl::find(const SourceRef& ref) const {
    for (const Lap& lap : laps_)
        if (lap.ref == ref) return &lap;
    return nullptr;
}

}  // namespace dravik
