#pragma once
// The channels the logger streams, built from its configuration in the
// logger's channel order (its own Interval and Utc first, then analog, IMU,
// GPS, lap statistics, timer, GPIO, PWM, CAN and OBD-II channels), and the
// value of each from the car and the lap timer.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/car_model.h"
#include "sim/config_store.h"
#include "sim/lap_timing.h"

namespace dravik::sim {

// Channel type codes of the metadata.
enum ChannelType {
    kTypeUnknown = 0,
    kTypeSensor = 1,
    kTypeImu = 2,
    kTypeTime = 4,
    kTypeStats = 5,
    kTypeUtc = 6,
    kTypeGps = 7,
};

struct SimChannel {
    enum class Source { interval, utc, analog, imu, gps, lap, timer, gpio, pwm, can, obd2 };
    Source source = Source::interval;
    std::string key;                // GPS channel name or lap statistic member
    int index = 0;                  // channel index within its section
    nlohmann::ordered_json config;  // the channel's configuration object
    nlohmann::ordered_json meta;    // nm, ut, min, max, prec, sr, type
    int rate = 0;
    int precision = 0;
};

// What the values are taken from at one instant.
struct ChannelInputs {
    const CarState& car;
    const LapStats& lap;
    double interval_ms = 0;  // since logging started (or since power-on)
    double utc_ms = 0;
    double session_ms = 0;
};

// The enabled channels of a configuration, in the logger's order.
std::vector<SimChannel> build_channels(const ConfigStore& config);
// The `meta` list of the channels.
nlohmann::ordered_json channels_meta(const std::vector<SimChannel>& channels);
// A channel's value, rounded to its precision.
double channel_value(const SimChannel& channel, const ChannelInputs& in);

// A sensor's value by its name and units ("OilPress" in "PSI", "EngineTemp" in
// "C", "RPM"), or false when the name means nothing to the simulator.
bool sensor_value(const std::string& name, const std::string& units, const CarState& car,
                  double& out);

}  // namespace dravik::sim
