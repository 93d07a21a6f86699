#pragma once
// The simulated car: drives laps of a circuit with a speed profile limited by
// grip in corners, by acceleration out of them and by braking into them, and
// derives what the logger's sensors would see (GPS, accelerometer, gyro,
// engine). Every lap draws a little variation from the seed, so lap times
// differ slightly but a given seed repeats exactly.
#include <cstdint>
#include <vector>

#include "sim/circuit.h"
#include "sim/sim_random.h"

namespace dravik::sim {

struct CarState {
    double time_s = 0;         // since the model started
    double odometer_m = 0;     // distance driven
    double outline_pos_m = 0;  // position along the circuit outline (0 = start/finish)
    LatLon position;           // as the GPS reports it (with a little noise)
    double altitude_m = 0;
    double heading_deg = 0;  // clockwise from north
    double speed_mps = 0;
    int gps_quality = 0;  // 0 no fix, 1 2D, 2 3D, 3 3D DGNSS
    int gps_sats = 0;
    double gps_dop = 0;
    double accel_lat_g = 0;   // positive: pushed to the right (a left turn)
    double accel_long_g = 0;  // positive: accelerating
    double accel_vert_g = 1;
    double yaw_rate_dps = 0;  // positive: turning right
    double pitch_rate_dps = 0;
    double roll_rate_dps = 0;
    double rpm = 0;
    int gear = 1;
    double tps_pct = 0;
    double brake_psi = 0;
    double steering_deg = 0;
    double engine_temp_f = 0;
    double oil_temp_f = 0;
    double oil_press_psi = 0;
    double fuel_press_psi = 0;
    double fuel_level_pct = 0;
    double intake_temp_f = 0;
    double battery_v = 0;
};

struct CarParams {
    double top_speed_mps = 68.0;  // about 245 km/h
    double lateral_grip_g = 1.45;
    double brake_g = 1.3;
    double launch_accel = 7.5;  // m/s^2 at low speed
    double start_behind_line_m = 120.0;
    double idle_s = 3.0;     // waits on the grid before pulling away
    double gps_fix_s = 1.5;  // time to the first GPS fix
};

class CarModel {
  public:
    CarModel(const Circuit& circuit, std::uint64_t seed, CarParams params = {});

    // Advances the model by dt seconds (the simulator uses 10 ms steps).
    void step(double dt);
    const CarState& state() const { return state_; }
    const Circuit& circuit() const { return circuit_; }

    // Stops the car where it is (false) or sends it on (true).
    void set_driving(bool drive) { driving_ = drive; }

    // Times (model seconds) at which the car crossed the start of the outline,
    // worked out from its own position: the reference for lap timing checks.
    const std::vector<double>& line_crossings() const { return crossings_; }
    // Planned speed at a distance along the current lap's profile.
    double planned_speed(double outline_pos_m) const;

  private:
    void plan_lap();
    double accel_limit(double v) const;
    double profile_speed(const std::vector<double>& profile, double s) const;
    void update_engine(double dt, double accel);
    void update_sensors(double dt, const Circuit::Point& p, double accel);

    const Circuit& circuit_;
    CarParams params_;
    SimRandom rng_;
    SimRandom noise_;
    CarState state_;
    bool driving_ = true;
    std::vector<double> profile_;
    std::vector<double> previous_profile_;
    std::vector<double> crossings_;
    double filtered_long_ = 0;
    double filtered_lat_ = 0;
    double roll_angle_ = 0;
    double pitch_angle_ = 0;
    double gps_noise_x_ = 0;
    double gps_noise_y_ = 0;
};

}  // namespace dravik::sim
