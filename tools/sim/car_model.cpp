/*
 * Drives a car round a circuit in time steps, following a speed plan drawn afresh for each lap,
 * and derives engine and sensor readings from the motion. step() moves the car first, then updates
 * the engine, then the sensors, since each stage reads what the earlier ones wrote. Crossing the
 * line records the time and plans the next lap. Lap plans draw from rng_ and sensor noise from
 * noise_, so the number of steps in a lap does not alter later plans.
 */
#include "sim/car_model.h"

#include <algorithm>
#include <cmath>

namespace dravik::sim {
namespace {

constexpr double kG = 9.80665;
constexpr double kRadToDeg = 180.0 / M_PI;
// Overall gearing in engine rpm per metre per second, first to sixth.
constexpr double kRpmPerMps[] = {290.0, 205.0, 162.0, 134.0, 116.0, 105.0};
constexpr int kGears = 6;
constexpr double kShiftUpRpm = 7300;
constexpr double kShiftDownRpm = 4300;
constexpr double kIdleRpm = 950;
// Over the first metres of a lap the new lap's plan takes over gradually.
constexpr double kBlendMetres = 200.0;

// First-order lag towards the target: with dt 0.01 and tau 0.05 it closes a fifth of the gap. The
// cap at 1 makes a step longer than tau land on the target instead of overshooting.
double approach(double value, double target, double dt, double tau) {
    return value + (target - value) * std::min(1.0, dt / tau);
}

}  // namespace

// noise_ is forked from rng_, so rng_ must stay declared before it in the class.
CarModel::CarModel(const Circuit& circuit, std::uint64_t seed, CarParams params)
    : circuit_(circuit), params_(params), rng_(seed), noise_(rng_.fork(17)) {
    state_.outline_pos_m = circuit_.length() - params_.start_behind_line_m;
    // Wraps the start when the circuit is shorter than the start distance: length 100 with 120
    // behind the line gives -20, then 80.
    if (state_.outline_pos_m < 0) state_.outline_pos_m += circuit_.length();
    state_.engine_temp_f = 125;
    state_.oil_temp_f = 110;
    state_.fuel_level_pct = 92;
    state_.intake_temp_f = 88;
    state_.rpm = kIdleRpm;
    plan_lap();
    // The first plan_lap() moved an empty profile into previous_profile_. The copy gives the blend
    // two equal plans to work with.
    previous_profile_ = profile_;
    // A dt of 0 fills in the readings but skips the filters and the rates, which would divide by
    // it.
    update_sensors(0, circuit_.at(state_.outline_pos_m), 0);
}

// Falls with the square of speed: with the default parameters 7.5 at rest, 5.625 at half the top
// speed, and 0 from the top speed upwards.
double CarModel::accel_limit(double v) const {
    const double f = v / params_.top_speed_mps;
    return std::max(0.0, params_.launch_accel * (1.0 - f * f));
}

// Builds one target speed per outline sample: first a cap from grip and top speed, then a pass
// that limits acceleration and one that limits braking. The draws from rng_ come in a fixed order,
// so adding or moving one changes the laps a seed produces.
void CarModel::plan_lap() {
    // This lap's form: grip, top speed and a little variation from corner to
    // corner (smooth along the lap, so a corner is taken a touch faster or
    // slower as a whole).
    const double grip =
        params_.lateral_grip_g * (1.0 + std::clamp(rng_.normal(), -2.5, 2.5) * 0.008);
    const double top = params_.top_speed_mps * (1.0 + std::clamp(rng_.normal(), -2.5, 2.5) * 0.004);
    double phase[3], cycles[3];
    for (int k = 0; k < 3; ++k) {
        phase[k] = rng_.uniform(0, 2 * M_PI);
        // Whole cycle counts make the wobble close on itself at the line, leaving no step between
        // the last sample and the first.
        cycles[k] = 3 + std::floor(rng_.uniform(0, 9));
    }
    const auto& pts = circuit_.samples();
    const std::size_t n = pts.size();
    const double L = circuit_.length();
    const double ds = L / static_cast<double>(n);
    std::vector<double> limit(n);
    for (std::size_t i = 0; i < n; ++i) {
        double wobble = 0;
        for (int k = 0; k < 3; ++k)
            wobble += std::sin(2 * M_PI * cycles[k] * pts[i].s / L + phase[k]);
        const double g = grip * (1.0 + 0.006 * wobble);
        // The floor avoids dividing by zero on a straight, where top then sets the limit. With
        // grip 1.45 and curvature 0.01 the cap is about 37.7 m/s.
        const double kappa = std::max(std::abs(pts[i].curvature), 1e-6);
        limit[i] = std::min(top, std::sqrt(g * kG / kappa));
    }
    // From the slowest point, accelerate forward and brake backward: both
    // passes start at a speed every neighbour can reach, so one loop each.
    const std::size_t start =
        static_cast<std::size_t>(std::min_element(limit.begin(), limit.end()) - limit.begin());
    std::vector<double> v(limit);
    for (std::size_t step = 1; step < n; ++step) {
        const std::size_t i = (start + step) % n;
        const std::size_t prev = (i + n - 1) % n;
        // Uses v² = u² + 2as with the acceleration available at the previous sample: from 30 m/s
        // over 2 m at about 6.04 m/s² it allows about 30.4 m/s.
        v[i] = std::min(v[i], std::sqrt(v[prev] * v[prev] + 2 * accel_limit(v[prev]) * ds));
    }
    const double brake = params_.brake_g * kG * (1.0 + std::clamp(rng_.normal(), -2.5, 2.5) * 0.01);
    for (std::size_t step = 1; step < n; ++step) {
        const std::size_t i = (start + n - step) % n;
        const std::size_t next = (i + 1) % n;
        // The same formula run backwards from the next sample: to reach 20 m/s within 2 m at 1.3
        // g, the car may do at most about 21.2 m/s here.
        v[i] = std::min(v[i], std::sqrt(v[next] * v[next] + 2 * brake * ds));
    }
    // The old plan must be moved out before it is replaced, because planned_speed() blends from
    // it.
    previous_profile_ = std::move(profile_);
    profile_ = std::move(v);
}

// Interpolates linearly between samples and wraps at both ends, so the last sample leads into the
// first. With a spacing of 2 m, s = 5 lies halfway between samples 2 and 3.
double CarModel::profile_speed(const std::vector<double>& profile, double s) const {
    const double L = circuit_.length();
    const double spacing = L / static_cast<double>(profile.size());
    s = std::fmod(s, L);
    if (s < 0) s += L;
    const std::size_t i = static_cast<std::size_t>(s / spacing) % profile.size();
    const std::size_t j = (i + 1) % profile.size();
    const double f = s / spacing - std::floor(s / spacing);
    return profile[i] + f * (profile[j] - profile[i]);
}

double CarModel::planned_speed(double s) const {
    const double now = profile_speed(profile_, s);
    if (s >= kBlendMetres || previous_profile_.empty()) return now;
    // At the line the old plan counts fully, so the target does not jump when plan_lap() swaps
    // plans. At 50 m the new plan has a weight of 0.25.
    const double w = s / kBlendMetres;
    return w * now + (1 - w) * profile_speed(previous_profile_, s);
}

// Expects steps short enough to move less than one lap, since the position is wrapped once and a
// single crossing is recorded.
void CarModel::step(double dt) {
    if (dt <= 0) return;
    CarState& st = state_;
    const double v = st.speed_mps;
    double target = 0;
    if (driving_ && st.time_s >= params_.idle_s) target = planned_speed(st.outline_pos_m);
    // The tenth above the nominal braking leaves room to follow a plan whose own braking varies by
    // up to 2.5 percent.
    const double max_brake = params_.brake_g * kG * 1.1;
    // The 0.5 floor matters near the top: a lap's plan may ask for up to 1 percent more than
    // top_speed_mps, where accel_limit() is already 0.
    double v_new = std::clamp(target, v - max_brake * dt, v + std::max(accel_limit(v), 0.5) * dt);
    if (!driving_) v_new = std::max(0.0, v - 4.5 * dt);  // a gentle stop in the pit lane
    v_new = std::max(0.0, v_new);

    // Averages the old and new speeds, which is exact for constant acceleration within the step.
    const double moved = 0.5 * (v + v_new) * dt;
    const double L = circuit_.length();
    const double before = st.outline_pos_m;
    st.outline_pos_m += moved;
    if (st.outline_pos_m >= L) {
        st.outline_pos_m -= L;
        const double to_line = L - before;
        // time_s is still the start of the step here, so the crossing is placed inside it by
        // distance: dt 0.01, 0.1 m to the line and 0.4 m moved give 0.0025 s into the step.
        crossings_.push_back(st.time_s + (moved > 0 ? dt * to_line / moved : dt));
        plan_lap();
    }
    st.time_s += dt;
    st.odometer_m += moved;
    st.speed_mps = v_new;
    const double accel = (v_new - v) / dt;
    const Circuit::Point p = circuit_.at(st.outline_pos_m);
    update_engine(dt, accel);
    update_sensors(dt, p, accel);
}

void CarModel::update_engine(double dt, double accel) {
    CarState& st = state_;
    const double v = st.speed_mps;
    // Gear and revs.
    if (v < 0.5) {
        st.gear = 1;
        st.rpm = kIdleRpm + 25 * noise_.normal();
    } else {
        double rpm = v * kRpmPerMps[st.gear - 1];
        // Shifts at most one gear per step, and the gap between the thresholds prevents hunting:
        // 46 m/s in third is 7452 rpm, so fourth is taken at 6164, well above the downshift point.
        if (rpm > kShiftUpRpm && st.gear < kGears)
            ++st.gear;
        else if (rpm < kShiftDownRpm && st.gear > 1)
            --st.gear;
        rpm = v * kRpmPerMps[st.gear - 1];
        st.rpm = std::max(kIdleRpm + 200, rpm) + 15 * noise_.normal();
    }
    // Pedals: full throttle when accelerating hard, a little to hold speed,
    // none when braking.
    const double resist = 1.7 * (v / params_.top_speed_mps) * (v / params_.top_speed_mps) + 0.15;
    double tps = 0;
    double brake = 0;
    if (accel > -0.8) {
        // Throttle is the share of available drive needed for this acceleration plus resistance.
        // Holding the default top speed of 68 gives 1.85 / 1.85, or 100 percent. At a steady 34 it
        // gives about 9, which the clamp below raises to 12.
        tps = 100.0 * (accel + resist) / (accel_limit(v) + resist);
        tps = std::clamp(tps, v > 0.5 ? 12.0 : 0.0, 100.0);
    } else {
        brake = std::min(1.0, -accel / (params_.brake_g * kG)) * 1100.0;
    }
    st.tps_pct = approach(st.tps_pct, tps, dt, 0.06);
    st.brake_psi = approach(st.brake_psi, brake, dt, 0.05);
    const double load = st.tps_pct / 100.0;

    // Temperatures, pressures, fuel and charging.
    st.engine_temp_f = approach(st.engine_temp_f, 188 + 12 * load, dt, 90);
    st.oil_temp_f = approach(st.oil_temp_f, 212 + 18 * load, dt, 180);
    st.intake_temp_f = approach(st.intake_temp_f, 96 - 10 * (v / params_.top_speed_mps), dt, 20);
    // Uses the rpm and oil temperature updated above: 7500 rpm at 180 degrees gives 78 psi before
    // noise, and hotter oil lowers it.
    st.oil_press_psi = std::max(
        0.0, 12 + 66 * st.rpm / 7500.0 - 0.05 * (st.oil_temp_f - 180) + 0.4 * noise_.normal());
    st.fuel_press_psi = 43.5 + 0.6 * std::sin(st.time_s * 0.7) + 0.2 * noise_.normal();
    st.fuel_level_pct = std::max(0.0, st.fuel_level_pct - (0.002 + 0.011 * load) * dt);
    st.battery_v = 14.05 + 0.08 * std::sin(st.time_s * 0.13) + 0.03 * noise_.normal();
}

void CarModel::update_sensors(double dt, const Circuit::Point& p, double accel) {
    CarState& st = state_;
    const double v = st.speed_mps;
    // Positive curvature is a left turn: 30 m/s at 0.01 gives about 0.92 g. The yaw rate below
    // takes the opposite sign, because it counts right turns as positive.
    const double lat_g = v * v * p.curvature / kG;
    const double long_g = accel / kG;
    if (dt > 0) {
        filtered_long_ = approach(filtered_long_, long_g, dt, 0.08);
        filtered_lat_ = approach(filtered_lat_, lat_g, dt, 0.08);
    }
    st.accel_long_g = filtered_long_ + 0.015 * noise_.normal();
    st.accel_lat_g = filtered_lat_ + 0.015 * noise_.normal();
    st.accel_vert_g =
        1.0 + 0.025 * noise_.normal() + (v > 5 ? 0.02 * std::sin(st.odometer_m * 0.9) : 0);
    st.yaw_rate_dps = -v * p.curvature * kRadToDeg + 0.3 * noise_.normal();
    st.steering_deg = std::atan(2.6 * p.curvature) * 15.0 * kRadToDeg;

    // Body roll and pitch follow the loads; the gyro sees their rates.
    const double slope = (circuit_.elevation_at(st.outline_pos_m + 5) -
                          circuit_.elevation_at(st.outline_pos_m - 5)) /
                         10.0;
    const double roll = 1.6 * filtered_lat_;
    const double pitch = -0.9 * filtered_long_ + std::atan(slope) * kRadToDeg;
    if (dt > 0) {
        // Needs the angles from the previous step, so roll_angle_ and pitch_angle_ are overwritten
        // only after both rates are computed.
        st.roll_rate_dps = (roll - roll_angle_) / dt * 0.2 + 0.2 * noise_.normal();
        st.pitch_rate_dps = (pitch - pitch_angle_) / dt * 0.2 + 0.2 * noise_.normal();
    }
    roll_angle_ = roll;
    pitch_angle_ = pitch;

    // GPS: a fix after a moment, a satellite count that drifts slowly and a
    // position that wanders by a few decimetres.
    const bool fix = st.time_s >= params_.gps_fix_s;
    st.gps_quality = fix ? 2 : 0;
    st.gps_sats =
        fix ? std::clamp(static_cast<int>(std::lround(12 + 2.2 * std::sin(st.time_s / 97.0) +
                                                      1.2 * std::sin(st.time_s / 23.0))),
                         7, 16)
            : 3;
    // More satellites mean a lower value: 16 give 0.70 and 10 give 1.18, before the slow ripple.
    st.gps_dop = fix ? 0.7 + 0.08 * (16 - st.gps_sats) + 0.05 * std::sin(st.time_s / 11.0) : 9.9;
    // Each step pulls the offset slightly back to zero and adds a small kick, so it wanders
    // without drifting away. The decay is per call and not scaled by dt, so another step size
    // changes how fast it wanders.
    gps_noise_x_ = 0.995 * gps_noise_x_ + 0.02 * noise_.normal();
    gps_noise_y_ = 0.995 * gps_noise_y_ + 0.02 * noise_.normal();
    st.position = circuit_.projection().to_latlon(p.x + gps_noise_x_, p.y + gps_noise_y_);
    st.altitude_m = circuit_.elevation_at(st.outline_pos_m);
    // Turns a counterclockwise angle from the x axis into a compass bearing: 0 becomes 90, and π
    // becomes -90, which the wrap below makes 270.
    double heading = 90.0 - p.heading * kRadToDeg;
    heading = std::fmod(heading, 360.0);
    if (heading < 0) heading += 360.0;
    st.heading_deg = heading;
}

}  // namespace dravik::sim
