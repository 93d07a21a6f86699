/*
 * Turns GPS fixes into lap and sector times. set_active_track copies the track and builds the
 * circles; process_update then feeds one position, or several interpolated ones, to
 * location_updated, which runs the sector, finish and start checks in that order. They share
 * lap_start_time_, counted in milliseconds since the first fix, with -1 while no lap runs.
 * Distance comes by a separate path: process_incremental stores a speed and an interval,
 * update_distance integrates them, and finish_logic needs the sum before it accepts a finish.
 */
#include "geo/lap_timer.h"

#include <algorithm>

namespace dravik {

// Returns true once, for the first position outside the area after one inside it; launched then
// blocks further launches until reset. With positions inside at 1000 (speed 0), 2000 (speed 2) and
// 3000 (speed 10), and one outside at 4000, the launch comes at 4000 but start_time is 2000.
bool LaunchControl::update(const GeoPoint& p, double speed, std::int64_t time) {
    if (!is_configured() || launched) return false;
    if (start_area.contains(p)) {
        // The launch is timed from the last slow moment in the start area, or
        // from the first moment there when the vehicle never was slow.
        if (start_time < 0 || speed < LC_SPEED_THRESHOLD) start_time = time;
        return false;
    }
    if (start_time >= 0) launched = true;
    return launched;
}

void LapTimer::reset_lap_stats() {
    at_startfinish_ = false;
    at_sector_ = false;
    // Must be negative: lap_in_progress accepts 0 as a real start time.
    lap_start_time_ = -1;
    elapsed_time_ = 0;
    last_sector_timestamp_ = 0;
    sector_ = -1;
    last_sector_ = -1;
    last_lap_time_ = 0;
    last_sector_time_ = 0;
    lap_ = 0;
    lap_count_ = 0;
    distance_ = 0;
    launch_control_.reset();
}

void LapTimer::reset_track() {
    configured_ = false;
    track_status_ = TRACK_STATUS_WAITING_TO_CONFIG;
    track_.reset();
    radius_ = 0;
    start_finish_enabled_ = false;
    sectors_enabled_ = false;
}

void LapTimer::config_changed() {
    reset_lap_stats();
    reset_track();
}

// True means the track was stored, not that it can be timed: without valid start and finish points
// start_finish_enabled_ stays false and no laps run.
bool LapTimer::set_active_track(const TrackMap* track, double radius, int track_status) {
    config_changed();
    track_status_ = track_status;
    // Set before the checks below, so even after a refused track process_update goes on and the
    // elapsed time follows the uptime.
    configured_ = true;
    if (!track || radius < GEO_CIRCLE_RADIUS_MIN) return false;
    track_ = *track;
    radius_ = radius;
    const auto start = track_->get_start_finish_point();
    const auto finish = track_->get_finish_point();
    start_finish_enabled_ = GeoPoint::is_valid(start) && GeoPoint::is_valid(finish);
    if (start_finish_enabled_) {
        const auto first_sector = track_->get_sector_point(0);
        // A first sector point equal to the finish counts as having no sectors.
        sectors_enabled_ = first_sector && !(*first_sector == *finish);
    }
    const GeoPoint start_point = start.value_or(GeoPoint());
    const GeoPoint finish_point = finish.value_or(GeoPoint());
    const double trigger_radius = radius * GEO_TRIGGER_RADIUS_MULTIPLIER;
    // The start trigger begins tripped, so a vehicle already standing at the start can launch; the
    // finish trigger has to be earned by driving away. With a radius of 20 m that means getting
    // more than 40 m from the finish point.
    start_trigger_ = GeoTrigger{GeoCircle(start_point, trigger_radius), true};
    finish_trigger_ = GeoTrigger{GeoCircle(finish_point, trigger_radius), false};
    start_circle_ = GeoCircle(start_point, radius);
    finish_circle_ = GeoCircle(finish_point, radius);
    move_sector_circle(0);
    launch_control_.start_area = GeoCircle(start_point, radius);
    launch_control_.reset();
    return true;
}

void LapTimer::move_sector_circle(int index) {
    const auto point = track_ ? track_->get_sector_point(index) : std::nullopt;
    sector_circle_ = GeoCircle(point.value_or(GeoPoint()), radius_);
}

void LapTimer::process_incremental(double speed, std::int64_t interval) {
    current_speed_ = speed;
    current_interval_ = interval;
}

void LapTimer::update_distance() {
    const double mean_speed = (current_speed_ + last_speed_) / 2;
    if (mean_speed < MEASUREMENT_SPEED_MIN_KPH) return;
    if (last_distance_interval_ > 0) {
        // An interval that went backwards adds nothing.
        const std::int64_t step =
            std::max<std::int64_t>(0, current_interval_ - last_distance_interval_);
        // 3600000 is the milliseconds in an hour: a mean of 72 km/h over 100 ms adds 0.002 km.
        distance_ += mean_speed * static_cast<double>(step) / 3600000.0;
    }
    last_distance_interval_ = current_interval_;
    last_speed_ = current_speed_;
}

void LapTimer::update_elapsed_time(const GpsSnapshot& snapshot) {
    // Between laps the elapsed time shows the uptime instead.
    elapsed_time_ = lap_in_progress() ? snapshot.delta_first_fix - lap_start_time_ : uptime_;
}

void LapTimer::process_update(const GpsSnapshot& snapshot) {
    if (gps_cold_) {
        update_elapsed_time(snapshot);
        return;
    }
    if (!configured_) return;
    const std::int64_t delta = snapshot.delta_last_sample;
    // Integer division, so a step lasts 100 ms or a little more: a delta of 250 gives 2 steps of
    // 125 ms, and anything under 200 is passed on as it is.
    if (delta > MAX_INTERPOLATION_GAP_MS) return;
    // A delta of 0 or below (an interval that went backwards) is one step.
    const std::int64_t steps = std::max<std::int64_t>(1, delta / INTERPOLATION_THRESHOLD_MS);
    if (steps == 1) {
        location_updated(snapshot);
        return;
    }
    const GeoPoint& from = snapshot.previous_point;
    const GeoPoint& to = snapshot.sample.point;
    const double d_lat = (to.latitude - from.latitude) / static_cast<double>(steps);
    const double d_lon = (to.longitude - from.longitude) / static_cast<double>(steps);
    const double d_speed =
        (snapshot.sample.speed - snapshot.previous_speed) / static_cast<double>(steps);
    GpsSnapshot step = snapshot;
    step.delta_last_sample = delta / steps;
    // Steps run from the previous fix and stop one short of the new one. For a delta of 250 the
    // offsets back from the new fix are 250 and 125.
    for (std::int64_t i = 0; i < steps; ++i) {
        const double k = static_cast<double>(i);
        step.sample.point = GeoPoint(from.latitude + d_lat * k, from.longitude + d_lon * k);
        step.sample.speed = snapshot.previous_speed + d_speed * k;
        // Multiplying before dividing keeps rounding from adding up over the steps.
        const std::int64_t offset = delta - (delta * i) / steps;
        step.sample.time = snapshot.sample.time - offset;
        step.delta_first_fix = snapshot.delta_first_fix - offset;
        location_updated(step);
    }
}

void LapTimer::location_updated(const GpsSnapshot& snapshot) {
    // Both flags describe a single position, so they are cleared before the checks that may set
    // them.
    at_startfinish_ = false;
    at_sector_ = false;
    update_elapsed_time(snapshot);
    if (!start_finish_enabled_) return;
    const GeoPoint& p = snapshot.sample.point;
    start_trigger_.update(p);
    finish_trigger_.update(p);
    // The order matters. A sector must be booked before finish_logic ends the lap, and the finish
    // must come before the start so that one position on a circuit can close a lap and open the
    // next.
    sector_logic(snapshot);
    finish_logic(snapshot);
    start_logic(snapshot);
}

void LapTimer::sector_logic(const GpsSnapshot& snapshot) {
    if (!sectors_enabled_ || !lap_in_progress()) return;
    if (!sector_circle_.contains(snapshot.sample.point)) return;
    // Taken before the timestamp moves on. For a lap started at 10000 and a first sector reached
    // at 35000, this stores 25000, last_sector_ becomes 0 and sector_ becomes 1.
    last_sector_time_ = snapshot.delta_first_fix - last_sector_timestamp_;
    last_sector_timestamp_ = snapshot.delta_first_fix;
    last_sector_ = sector_;
    at_sector_ = true;
    ++sector_;
    move_sector_circle(sector_);
}

void LapTimer::finish_logic(const GpsSnapshot& snapshot) {
    if (!lap_in_progress() || !finish_trigger_.tripped) return;
    // Besides having left the finish since the lap began, the vehicle must have covered more than
    // 0.1 km.
    if (!finish_circle_.contains(snapshot.sample.point) ||
        distance_ <= FINISH_TRIGGER_MINIMUM_DISTANCE_KM)
        return;
    ++lap_count_;
    last_lap_time_ = snapshot.delta_first_fix - lap_start_time_;
    lap_start_time_ = -1;
    at_startfinish_ = true;
    launch_control_.reset();
    // On a stage the vehicle must be seen away from the start again before it can launch another
    // run. A circuit keeps this trigger tripped, which lets the next lap start at once.
    if (track_ && track_->is_stage_track()) start_trigger_.reset();
}

void LapTimer::start_logic(const GpsSnapshot& snapshot) {
    if (lap_in_progress() || !start_trigger_.tripped) return;
    const GeoPoint& p = snapshot.sample.point;
    const bool circuit = track_ && track_->is_circuit_track();
    // After a finished lap a circuit is timed from line to line, with no launch and no distance
    // carried over.
    if (circuit && lap_count_ > 0) {
        if (start_circle_.contains(p)) start_lap(snapshot.delta_first_fix, 0);
        return;
    }
    // The lap is dated back to the launch time, so it begins with the distance already covered
    // from the start point, converted from metres to km.
    if (launch_control_.update(p, snapshot.sample.speed, snapshot.delta_first_fix))
        start_lap(launch_control_.start_time, start_circle_.point.dist_pythag(p) / 1000.0);
}

void LapTimer::start_lap(std::int64_t start_time, double distance) {
    // lap_ counts started laps, while lap_count_ goes up at the finish.
    ++lap_;
    at_startfinish_ = true;
    lap_start_time_ = start_time;
    elapsed_time_ = 0;
    last_sector_timestamp_ = start_time;
    sector_ = 0;
    move_sector_circle(0);
    distance_ = distance;
    // On a circuit the vehicle is still at the finish here, so it has to leave before that line
    // can count again.
    finish_trigger_.reset();
}

}  // namespace dravik
