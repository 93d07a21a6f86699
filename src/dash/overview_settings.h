#pragma once
// The vehicle overview's settings and colour rules, without widgets: which
// sensors are shown and on which channels, the channel list the gauge asks
// for, and the green / yellow / red of a sensor against its thresholds.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dash/colors.h"

namespace dravik {

enum class OverviewSensor {
    engine_temp,
    coolant_press,
    oil_temp,
    oil_press,
    trans_temp,
    diff_temp,
    fuel_level,
    heart_rate,
};
inline constexpr std::size_t OVERVIEW_SENSOR_COUNT = 8;
// The sensors in the order their channels are requested.
inline constexpr std::array<OverviewSensor, OVERVIEW_SENSOR_COUNT> OVERVIEW_CHANNEL_ORDER = {
    OverviewSensor::engine_temp, OverviewSensor::coolant_press, OverviewSensor::oil_temp,
    OverviewSensor::oil_press,   OverviewSensor::trans_temp,    OverviewSensor::fuel_level,
    OverviewSensor::heart_rate,  OverviewSensor::diff_temp};
// The sensors whose worst alert level colours the engine block.
inline constexpr std::array<OverviewSensor, 4> ENGINE_BLOCK_SENSORS = {
    OverviewSensor::engine_temp, OverviewSensor::coolant_press, OverviewSensor::oil_temp,
    OverviewSensor::oil_press};

// "engine_temp", "oil_press", ...: the preference key stem of a sensor.
const char* overview_sensor_key(OverviewSensor sensor);

// Corner suffixes of channel names and of preference keys, in drawing order.
inline constexpr std::array<const char*, 4> OVERVIEW_CORNERS = {"LF", "RF", "LR", "RR"};
inline constexpr std::array<const char*, 4> OVERVIEW_CORNER_KEYS = {"lf", "rf", "lr", "rr"};
// A corner shows at most this many tyre temperature zones.
inline constexpr int MAX_TIRE_ZONES = 16;

struct SensorThresholds {
    double warn = 0;
    double alert = 0;
    bool inverted = false;  // low values are the bad ones (pressures, fuel)
};

struct OverviewSensorSettings {
    OverviewSensor sensor = OverviewSensor::engine_temp;
    bool enabled = false;
    std::string channel;
    std::optional<SensorThresholds> thresholds;  // none when the text is not JSON
};

struct OverviewCornerSettings {
    std::string suffix;  // "LF"
    int tire_zones = 4;  // "None" is 0
    bool brake_enabled = false;
    bool pressure_enabled = true;
};

struct OverviewSettings {
    std::string tire_temp_prefix = "TireTmp";
    std::string brake_temp_prefix = "BrakeTmp";
    std::string tire_pressure_prefix = "TPress";
    std::array<OverviewCornerSettings, 4> corners;
    std::array<OverviewSensorSettings, OVERVIEW_SENSOR_COUNT> sensors;  // indexed by OverviewSensor

    const OverviewSensorSettings& sensor(OverviewSensor s) const {
        return sensors[static_cast<std::size_t>(s)];
    }
    std::string tire_channel(std::size_t corner, int zone) const;  // "TireTmpLF1"
    std::string brake_channel(std::size_t corner) const;           // "BrakeTmpLF"
    std::string pressure_channel(std::size_t corner) const;        // "TPressLF"
    // Enabled sensors, then enabled tyre pressures, brake temperatures and
    // every corner's tyre zones, each corner in LF, RF, LR, RR order.
    std::vector<std::string> channel_list() const;
};

// Every preference with its default, as the settings panel stores them (text).
nlohmann::json default_overview_prefs();

struct OverviewSettingsResult {
    std::optional<OverviewSettings> settings;
    std::string error;  // why the settings are invalid: shown in the gauge
};

// Reads {"overview": {"overview_prefs": {...}}} from the record's "Settings"
// entry over the defaults. A zone count that is neither a whole number in
// 0..MAX_TIRE_ZONES nor "None" makes the settings invalid; a threshold text
// that is not JSON (or lacks numeric "warn" and "alert") leaves that sensor
// without thresholds.
OverviewSettingsResult parse_overview_settings(const nlohmann::json& settings_entry);

// The record's "Settings" entry with "channel" rebuilt from its preferences
// (what the settings panel does after every change). Unchanged when invalid.
nlohmann::json with_overview_channel_list(nlohmann::json settings_entry);

// The value clamped to [min, max] as a fraction of the range (0 for an empty
// range), taken from 1 when inverted.
double overview_scaled_value(double value, double min, double max, bool inverted);

// Green below the scaled warning threshold, yellow below the scaled alert
// threshold, red otherwise.
struct ThreeStepColorGradient {
    static constexpr Rgba GREEN{0.0, 0.9, 0.0, 1.0};
    static constexpr Rgba YELLOW{0.9, 0.9, 0.0, 1.0};
    static constexpr Rgba RED{0.9, 0.0, 0.0, 1.0};
    static constexpr double DEFAULT_MEDIUM = 0.333;
    static constexpr double DEFAULT_HIGH = 0.666;
    static Rgba color_at(double scaled, double medium = DEFAULT_MEDIUM, double high = DEFAULT_HIGH);
    // 1 or less green, 2 yellow, above 2 red.
    static Rgba color_for_level(int level);
};
inline constexpr Rgba OVERVIEW_DISABLED_COLOR{0.5, 0.5, 0.5, 1.0};

struct SensorReading {
    int level = 1;  // 1 normal, 2 warning, 3 alert
    Rgba color = ThreeStepColorGradient::GREEN;
};
// The alert level and colour of a value on a channel ranged min..max. Without
// thresholds the gradient's own steps (1/3 and 2/3 of the range) apply.
SensorReading read_sensor(double value, double min, double max,
                          const std::optional<SensorThresholds>& thresholds);

// Tyre tread zones: heat colour of value / 145 (clamped to 0..145).
inline constexpr double TIRE_TEMP_SCALE = 145;
// Brakes: heat colour of value / 1000 (clamped to 0..1000).
inline constexpr double BRAKE_TEMP_SCALE = 1000;
Rgba tire_zone_color(double value);
Rgba brake_color(double value);

// The panels' grid: one panel per source; 1 to 3 side by side in a landscape
// gauge (stacked in a portrait one), four or more two to a row.
struct OverviewGrid {
    std::size_t columns = 1;
    std::size_t rows = 1;
};
OverviewGrid overview_grid(std::size_t panels, bool landscape);

// "{:.0f} {}": the value and the units ("212 F"); no trailing blank without units.
std::string overview_value_label(double value, const std::string& units);

}  // namespace dravik
