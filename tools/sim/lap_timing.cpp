/*
 * Times laps and sectors from the steps of a moving car. set_track() turns the track's points into
 * flat x/y targets around the start point, and update() then tests each step against the target
 * that is due. Crossing times are interpolated within the step, so they are finer than the step
 * length. start_lap() and finish_lap() keep stats_ and the distance/time traces in line with each
 * other, and the trace of the best lap feeds predicted(). Steps must be fed in time order, each
 * beginning where the last one ended.
 */
#include "sim/lap_timing.h"

#include <algorithm>
#include <cmath>

namespace dravik::sim {
namespace {

constexpr double kMetresPerDegree = 111195.0;

bool read_point(const nlohmann::ordered_json& value, LatLon& out) {
    if (!value.is_array() || value.size() < 2 || !value[0].is_number() || !value[1].is_number()) {
        return false;
    }
    out = {value[0].get<double>(), value[1].get<double>()};
    // A point at exactly 0, 0 counts as not set.
    return out.lat != 0 || out.lon != 0;
}

}  // namespace

void SimLapTimer::clear_track() {
    has_track_ = false;
    track_id_ = 0;
    sectors_.clear();
    // Comes after has_track_ is cleared, since reset() copies that flag into stats_.armed.
    reset();
}

void SimLapTimer::set_track(const nlohmann::ordered_json& track, double radius_deg) {
    // Clearing first means that each early return below leaves the timer unarmed, with no targets
    // of the old track in use.
    clear_track();
    if (!track.is_object()) return;
    // Type 1 is a stage with separate "st" and "fin" points; any other number is a circuit with
    // one "sf" point for both.
    stage_ = track.value("type", 0) == 1;
    const auto& id = track.contains("id") ? track["id"] : nlohmann::ordered_json();
    track_id_ = id.is_number() ? id.get<std::int64_t>() : 0;
    LatLon start, finish;
    if (!read_point(track.value(stage_ ? "st" : "sf", nlohmann::ordered_json()), start)) return;
    if (stage_ && !read_point(track.value("fin", nlohmann::ordered_json()), finish)) return;
    // Must be set before target() is used, as the lambda converts through projection_.
    projection_ = LocalProjection(start);
    auto target = [this](LatLon p) {
        Target t;
        projection_.to_xy(p, t.x, t.y);
        return t;
    };
    start_ = target(start);
    finish_ = stage_ ? target(finish) : start_;
    for (const auto& p : track.value("sec", nlohmann::ordered_json::array())) {
        LatLon point;
        // Unreadable points are left out, and the sectors after them move up one number.
        if (read_point(p, point)) sectors_.push_back(target(point));
    }
    // A radius of zero or less falls back to 0.0001 degrees, about 11.1 m; the result is never
    // under 1 m.
    radius_m_ = std::max(1.0, (radius_deg > 0 ? radius_deg : 0.0001) * kMetresPerDegree);
    has_track_ = true;
    reset();
}

void SimLapTimer::reset() {
    stats_ = LapStats{};
    stats_.armed = has_track_;
    next_sector_ = 0;
    trace_.clear();
    best_trace_.clear();
}

// Whether the step from a to b passes within the radius of the target, and
// where along the step it came closest (0 to 1).
bool SimLapTimer::crossed(const Target& t, double ax, double ay, double bx, double by,
                          double& fraction) const {
    // Finds the point of the step nearest to the target. For a step from (0,0) to (10,0) and a
    // target at (4,3), f is 0.4 and the distance 3. A target at (15,0) gives f = 1 and is left to
    // the next step, so one pass is not counted twice.
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    if (len2 == 0) return false;  // standing still crosses nothing
    const double f = std::clamp(((t.x - ax) * dx + (t.y - ay) * dy) / len2, 0.0, 1.0);
    const double cx = ax + f * dx - t.x, cy = ay + f * dy - t.y;
    if (cx * cx + cy * cy > radius_m_ * radius_m_) return false;
    // The step that holds the closest approach counts; while still closing in
    // the closest point is the step's end and the next step will hold it.
    fraction = f;
    return f < 1.0;
}

void SimLapTimer::start_lap(double at_ms) {
    lap_start_ms_ = at_ms;
    sector_start_ms_ = at_ms;
    next_sector_ = 0;
    // The car is on the line now, so it must move away before the line can end this lap.
    left_finish_area_ = false;
    stats_.in_lap = true;
    stats_.current_lap = stats_.lap_count + 1;
    stats_.lap_distance_m = 0;
    stats_.sector = 0;
    stats_.sector_ms = 0;
    trace_.clear();
    trace_.emplace_back(0.0, 0.0);
}

void SimLapTimer::finish_lap(double at_ms, std::vector<LapEvent>& events) {
    const double lap_ms = at_ms - lap_start_ms_;
    stats_.lap_count += 1;
    stats_.last_lap_ms = lap_ms;
    // The last sector ends at the line.
    stats_.sector = static_cast<int>(sectors_.size()) + 1;
    // Runs from the last sector point passed, or from the lap start if none was. With two sector
    // points the closing sector has number 3.
    stats_.sector_ms = at_ms - sector_start_ms_;
    events.push_back({LapEvent::Kind::sector, stats_.current_lap, stats_.sector, stats_.sector_ms});
    // A best time of 0 means that no lap has been completed yet.
    if (stats_.best_lap_ms <= 0 || lap_ms < stats_.best_lap_ms) {
        stats_.best_lap_ms = lap_ms;
        // Must be copied before start_lap() empties trace_ for the next lap.
        best_trace_ = trace_;
    }
    stats_.in_lap = false;
    events.push_back({LapEvent::Kind::lap_completed, stats_.lap_count, 0, lap_ms});
}

double SimLapTimer::predicted(double elapsed_ms, double distance_m) const {
    if (best_trace_.size() < 2 || stats_.best_lap_ms <= 0) return 0;
    // Trace entries are (distance, time) pairs. The very low time makes the search stop at the
    // first entry whose distance is not below distance_m.
    auto it = std::lower_bound(best_trace_.begin(), best_trace_.end(),
                               std::make_pair(distance_m, -1e300));
    if (it == best_trace_.end()) return elapsed_ms;  // already past the best lap's length
    double ref = it->second;
    if (it != best_trace_.begin()) {
        const auto& a = *(it - 1);
        const double span = it->first - a.first;
        // Interpolates the best lap's time at this distance. With entries (100 m, 4000 ms) and
        // (200 m, 8000 ms), 150 m gives 6000; at 6500 ms elapsed the car is 500 ms behind, so a
        // best lap of 60000 predicts 60500.
        ref = span > 0 ? a.second + (distance_m - a.first) / span * (it->second - a.second)
                       : a.second;
    }
    return std::max(elapsed_ms, stats_.best_lap_ms + (elapsed_ms - ref));
}

std::vector<LapEvent> SimLapTimer::update(LatLon from, LatLon to, double now_ms, double step_ms,
                                          double moved_m) {
    std::vector<LapEvent> events;
    if (!has_track_) return events;
    double ax, ay, bx, by;
    projection_.to_xy(from, ax, ay);
    projection_.to_xy(to, bx, by);
    const double step_start = now_ms - step_ms;
    double f = 0;

    if (stats_.in_lap) {
        stats_.lap_distance_m += moved_m;
        // Sector points count only in track order, and at most one is taken per step.
        if (next_sector_ < sectors_.size() && crossed(sectors_[next_sector_], ax, ay, bx, by, f)) {
            const double at = step_start + f * step_ms;
            ++next_sector_;
            stats_.sector = static_cast<int>(next_sector_);
            stats_.sector_ms = at - sector_start_ms_;
            sector_start_ms_ = at;
            events.push_back(
                {LapEvent::Kind::sector, stats_.current_lap, stats_.sector, stats_.sector_ms});
        }
        // The line counts again only once the car has been away from it.
        const double away = 2 * radius_m_;
        // Judged from where the step begins, before the flag is updated below, so the step that
        // first leaves the area cannot also finish the lap.
        const bool was_away =
            left_finish_area_ || std::hypot(ax - finish_.x, ay - finish_.y) > away;
        if (was_away || std::hypot(bx - finish_.x, by - finish_.y) > away) left_finish_area_ = true;
        if (was_away && crossed(finish_, ax, ay, bx, by, f)) {
            // With now_ms 1000, a step of 100 ms and f = 0.4, the crossing is at 940.
            const double at = step_start + f * step_ms;
            finish_lap(at, events);
            if (!stage_) {
                // On a circuit the same moment ends one lap and starts the next, so no time is
                // lost between them. A stage waits for its start point to be crossed again.
                start_lap(at);
                // Only the part of the step after the line belongs to the new lap: 2 m driven with
                // f = 0.25 leaves 1.5 m.
                stats_.lap_distance_m = moved_m * (1.0 - f);
                events.push_back({LapEvent::Kind::lap_started, stats_.current_lap, 0, 0});
            }
        }
    } else if (crossed(start_, ax, ay, bx, by, f)) {
        start_lap(step_start + f * step_ms);
        stats_.lap_distance_m = moved_m * (1.0 - f);
        events.push_back({LapEvent::Kind::lap_started, stats_.current_lap, 0, 0});
    }

    if (stats_.in_lap) {
        stats_.elapsed_ms = now_ms - lap_start_ms_;
        // Entries are more than 5 m apart, which limits the trace's size and keeps its distances
        // rising, as the binary search in predicted() needs.
        if (trace_.empty() || stats_.lap_distance_m > trace_.back().first + 5.0) {
            trace_.emplace_back(stats_.lap_distance_m, stats_.elapsed_ms);
        }
        stats_.predicted_ms = predicted(stats_.elapsed_ms, stats_.lap_distance_m);
    }
    return events;
}

}  // namespace dravik::sim
