/*
 * Turns the stored preferences of the vehicle overview into typed settings, and works out the
 * levels, colours, grid and labels the gauge shows. Parsing takes each preference over a built-in
 * default, and the settings it yields build the list of channels to request. A sensor value takes
 * another path: it and its thresholds are scaled onto the same 0 to 1 range and compared there to
 * give a level and a colour. The functions keep no state between calls.
 */
#include "dash/overview_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "dash/gauge_prefs.h"
#include "dash/heat_gradient.h"

namespace dravik {

namespace {

constexpr const char* SECTION = "overview";
constexpr const char* PREFS = "overview_prefs";

// Defaults are text in the form the preferences take: default_overview_prefs writes them out as
// they are, and the parser falls back to them key by key. A threshold text has to be valid JSON,
// since read_thresholds does not catch the exception a bad one would throw.
struct SensorDefault {
    OverviewSensor sensor;
    const char* key;
    const char* enabled;
    const char* channel;
    const char* thresholds;
};

// Indexed by OverviewSensor.
constexpr std::array<SensorDefault, OVERVIEW_SENSOR_COUNT> SENSOR_DEFAULTS = {{
    {OverviewSensor::engine_temp, "engine_temp", "1", "EngineTemp",
     R"({"warn": 210, "alert": 230, "inverted": false})"},
    {OverviewSensor::coolant_press, "coolant_press", "0", "CoolantPres",
     R"({"warn": 10, "alert": 5, "inverted": true})"},
    {OverviewSensor::oil_temp, "oil_temp", "1", "OilTemp",
     R"({"warn": 230, "alert": 250, "inverted": false})"},
    {OverviewSensor::oil_press, "oil_press", "1", "OilPress",
     R"({"warn": 10, "alert": 5, "inverted": true})"},
    {OverviewSensor::trans_temp, "trans_temp", "0", "TransTemp",
     R"({"warn": 220, "alert": 250, "inverted": false})"},
    {OverviewSensor::diff_temp, "diff_temp", "0", "DiffTemp",
     R"({"warn": 220, "alert": 250, "inverted": false})"},
    {OverviewSensor::fuel_level, "fuel_level", "1", "FuelLevel",
     R"({"warn": 30, "alert": 10, "inverted": true})"},
    {OverviewSensor::heart_rate, "heart_rate", "0", "HeartRate",
     R"({"warn": 100, "alert": 120, "inverted": false})"},
}};

std::string text_or(const nlohmann::json& prefs, const std::string& key,
                    const std::string& fallback) {
    return pref_text(prefs, key).value_or(fallback);
}

// Three exact spellings count as true. Any other text, such as "TRUE" or "yes", reads as false and
// does not bring back the default.
bool flag(const nlohmann::json& prefs, const std::string& key, const char* fallback) {
    const std::string text = text_or(prefs, key, fallback);
    return text == "1" || text == "True" || text == "true";
}

std::optional<SensorThresholds> read_thresholds(const nlohmann::json& prefs, const std::string& key,
                                                const char* fallback) {
    std::optional<nlohmann::json> value;
    // The default stands in for a missing key only. A key that is present but unusable leaves the
    // sensor without thresholds, and read_sensor then uses the gradient's own steps.
    if (prefs.contains(key))
        value = json_pref(prefs, key);
    else
        value = nlohmann::json::parse(fallback);
    if (!value || !value->is_object()) return std::nullopt;
    const auto warn = value->find("warn");
    const auto alert = value->find("alert");
    if (warn == value->end() || alert == value->end() || !warn->is_number() || !alert->is_number())
        return std::nullopt;
    SensorThresholds t;
    t.warn = warn->get<double>();
    t.alert = alert->get<double>();
    // A non-finite limit would scale to 0 (1 when inverted) in overview_scaled_value and shift the
    // colour steps, so it voids both thresholds.
    if (!std::isfinite(t.warn) || !std::isfinite(t.alert)) return std::nullopt;
    const auto inverted = value->find("inverted");
    // Optional, unlike the two limits: when it is missing or not a JSON boolean (1, or "true" in
    // quotes) the sensor is not inverted.
    t.inverted = inverted != value->end() && inverted->is_boolean() && inverted->get<bool>();
    return t;
}

}  // namespace

const char* overview_sensor_key(OverviewSensor sensor) {
    // The enumerator's value is the row number, so a sensor added to the enum needs its row at the
    // same position in the table.
    return SENSOR_DEFAULTS[static_cast<std::size_t>(sensor)].key;
}

// Needs the corner suffixes that parse_overview_settings fills in: on a default-built
// OverviewSettings they are empty and zone 1 would give "TireTmp1" for each corner. Zones count
// from 1, and the corner index is not range-checked.
std::string OverviewSettings::tire_channel(std::size_t corner, int zone) const {
    return tire_temp_prefix + corners[corner].suffix + std::to_string(zone);
}
std::string OverviewSettings::brake_channel(std::size_t corner) const {
    return brake_temp_prefix + corners[corner].suffix;
}
std::string OverviewSettings::pressure_channel(std::size_t corner) const {
    return tire_pressure_prefix + corners[corner].suffix;
}

// Duplicates are kept, so two sensors set to one channel list it twice. The defaults give 4
// sensors, 4 pressures, no brakes and 4 x 4 = 16 tyre zones: 24 names.
std::vector<std::string> OverviewSettings::channel_list() const {
    std::vector<std::string> names;
    for (const OverviewSensor s : OVERVIEW_CHANNEL_ORDER)
        if (sensor(s).enabled) names.push_back(sensor(s).channel);
    for (std::size_t c = 0; c < corners.size(); ++c)
        if (corners[c].pressure_enabled) names.push_back(pressure_channel(c));
    for (std::size_t c = 0; c < corners.size(); ++c)
        if (corners[c].brake_enabled) names.push_back(brake_channel(c));
    for (std::size_t c = 0; c < corners.size(); ++c)
        for (int zone = 1; zone <= corners[c].tire_zones; ++zone)
            names.push_back(tire_channel(c, zone));
    return names;
}

// The prefixes repeat the member defaults of OverviewSettings, and the corner texts repeat the
// fallbacks in parse_overview_settings. Change them together, or a record that lacks a key behaves
// differently from one written from these defaults.
nlohmann::json default_overview_prefs() {
    nlohmann::json prefs = {{"tire_temp_channel_prefix", "TireTmp"},
                            {"brake_temp_channel_prefix", "BrakeTmp"},
                            {"tire_pressure_channel_prefix", "TPress"}};
    for (const char* corner : OVERVIEW_CORNER_KEYS) {
        prefs[fmt::format("tire_zones_{}", corner)] = "4";
        prefs[fmt::format("brake_temp_{}_en", corner)] = "0";
        prefs[fmt::format("tire_press_{}_en", corner)] = "1";
    }
    for (const auto& d : SENSOR_DEFAULTS) {
        prefs[fmt::format("{}_en", d.key)] = d.enabled;
        prefs[fmt::format("{}_channel", d.key)] = d.channel;
        prefs[fmt::format("{}_thresholds", d.key)] = d.thresholds;
    }
    return prefs;
}

// The settings are handed over in the last step, so the caller gets either a complete set or an
// error text, not a half-filled mix.
OverviewSettingsResult parse_overview_settings(const nlohmann::json& settings_entry) {
    const nlohmann::json& prefs = gauge_prefs_section(settings_entry, SECTION, PREFS);
    OverviewSettingsResult result;
    OverviewSettings s;
    s.tire_temp_prefix = text_or(prefs, "tire_temp_channel_prefix", s.tire_temp_prefix);
    s.brake_temp_prefix = text_or(prefs, "brake_temp_channel_prefix", s.brake_temp_prefix);
    s.tire_pressure_prefix = text_or(prefs, "tire_pressure_channel_prefix", s.tire_pressure_prefix);
    for (std::size_t c = 0; c < s.corners.size(); ++c) {
        const std::string key = OVERVIEW_CORNER_KEYS[c];
        OverviewCornerSettings& corner = s.corners[c];
        corner.suffix = OVERVIEW_CORNERS[c];
        const std::string zones_key = "tire_zones_" + key;
        // Tells a missing or null count, which becomes "4", from a stored value that has no text
        // form, which is an error. The contains() test must come first, because operator[] on a
        // const JSON object requires the key to exist.
        const bool present = prefs.contains(zones_key) && !prefs[zones_key].is_null();
        const auto zones_text = pref_text(prefs, zones_key);
        if (present && !zones_text) {
            result.error = fmt::format("Overview: {} is not a number", zones_key);
            return result;
        }
        const std::string text = zones_text.value_or("4");
        if (text == "None") {
            corner.tire_zones = 0;
        } else {
            const auto zones = parse_whole_number(text);
            // The range is tested before the cast to int below, so the cast cannot lose digits. 16
            // is still allowed, 17 ends the parse with an error.
            if (!zones || *zones < 0 || *zones > MAX_TIRE_ZONES) {
                result.error = fmt::format("Overview: {} \"{}\" is not a number from 0 to {}",
                                           zones_key, text, MAX_TIRE_ZONES);
                return result;
            }
            corner.tire_zones = static_cast<int>(*zones);
        }
        corner.brake_enabled = flag(prefs, "brake_temp_" + key + "_en", "0");
        corner.pressure_enabled = flag(prefs, "tire_press_" + key + "_en", "1");
    }
    // One index serves the defaults table and s.sensors, which is what lets
    // OverviewSettings::sensor() look up by enumerator.
    for (std::size_t i = 0; i < SENSOR_DEFAULTS.size(); ++i) {
        const SensorDefault& d = SENSOR_DEFAULTS[i];
        const std::string stem = d.key;
        OverviewSensorSettings& sensor = s.sensors[i];
        sensor.sensor = d.sensor;
        sensor.enabled = flag(prefs, stem + "_en", d.enabled);
        sensor.channel = text_or(prefs, stem + "_channel", d.channel);
        sensor.thresholds = read_thresholds(prefs, stem + "_thresholds", d.thresholds);
    }
    result.settings = std::move(s);
    return result;
}

nlohmann::json with_overview_channel_list(nlohmann::json settings_entry) {
    // Setting a key on a string, number or list would throw, so anything but an object is first
    // replaced by an empty one.
    if (!settings_entry.is_object()) settings_entry = nlohmann::json::object();
    const auto parsed = parse_overview_settings(settings_entry);
    if (!parsed.settings) return settings_entry;
    settings_entry["channel"] = parsed.settings->channel_list();
    return settings_entry;
}

// On a range of 100 to 300, 210 gives 110 / 200 = 0.55, or 0.45 inverted. A non-finite value
// counts as 0 before the inversion, so it comes out as 1 when inverted.
double overview_scaled_value(double value, double min, double max, bool inverted) {
    double scaled = 0;
    if (max > min && std::isfinite(value))
        scaled = (std::clamp(value, min, max) - min) / (max - min);
    return inverted ? 1.0 - scaled : scaled;
}

// A value equal to a step already has the next colour. When high is not above medium, yellow does
// not occur.
Rgba ThreeStepColorGradient::color_at(double scaled, double medium, double high) {
    if (scaled < medium) return GREEN;
    if (scaled < high) return YELLOW;
    return RED;
}

Rgba ThreeStepColorGradient::color_for_level(int level) {
    if (level <= 1) return GREEN;
    if (level == 2) return YELLOW;
    return RED;
}

SensorReading read_sensor(double value, double min, double max,
                          const std::optional<SensorThresholds>& thresholds) {
    const bool inverted = thresholds && thresholds->inverted;
    const double s = overview_scaled_value(value, min, max, inverted);
    double medium = ThreeStepColorGradient::DEFAULT_MEDIUM,
           high = ThreeStepColorGradient::DEFAULT_HIGH;
    if (thresholds) {
        // Limits outside the channel's range are clamped to its ends. With warn 210 and alert 230
        // on a range of 0 to 200 both steps become 1, so the sensor goes from green straight to
        // red at 200.
        medium = overview_scaled_value(thresholds->warn, min, max, inverted);
        high = overview_scaled_value(thresholds->alert, min, max, inverted);
    }
    SensorReading reading;
    // Repeats the comparisons of color_at; change both together so that level and colour agree.
    reading.level = s < medium ? 1 : s < high ? 2 : 3;
    reading.color = ThreeStepColorGradient::color_at(s, medium, high);
    return reading;
}

Rgba tire_zone_color(double value) {
    // std::clamp passes NaN through, hence the test before it. Infinity also takes the colour of
    // 0, not that of the top of the scale.
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, TIRE_TEMP_SCALE) : 0.0;
    return HeatColorGradient::color_at(v / TIRE_TEMP_SCALE);
}

Rgba brake_color(double value) {
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, BRAKE_TEMP_SCALE) : 0.0;
    return HeatColorGradient::color_at(v / BRAKE_TEMP_SCALE);
}

OverviewGrid overview_grid(std::size_t panels, bool landscape) {
    // No panels still gives a grid of one cell. From four on the row count rounds up: 5 panels
    // take (5 + 1) / 2 = 3 rows and leave one cell free.
    const std::size_t n = std::max<std::size_t>(1, panels);
    if (n >= 4) return {2, (n + 1) / 2};
    return landscape ? OverviewGrid{n, 1} : OverviewGrid{1, n};
}

std::string overview_value_label(double value, const std::string& units) {
    // The format rounds to the nearest whole number instead of cutting: 211.6 reads "212".
    if (units.empty()) return fmt::format("{:.0f}", value);
    return fmt::format("{:.0f} {}", value, units);
}

}  // namespace dravik
