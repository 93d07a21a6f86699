/*
 * Turns the logger's configuration into a flat list of channels and works out a number for each of
 * them from the simulated car and the lap timer. build_channels walks the sections in a fixed
 * order, leaves out channels whose rate "sr" is 0, and stores a copy of the configuration and the
 * metadata in each SimChannel. channel_value reads that stored copy, so a list built before a
 * configuration change keeps the old settings until it is built again. channels_meta keeps the
 * order of the vector, which ties a value to its metadata by position alone.
 */
#include "sim/channel_set.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sim/text_util.h"

namespace dravik::sim {
namespace {

using Json = nlohmann::ordered_json;

// The search is case-sensitive, so callers lower-case the haystack first and pass needles in lower
// case.
bool has(const std::string& haystack, const char* needle) {
    return haystack.find(needle) != std::string::npos;
}

// Missing members get defaults here, so the metadata is complete even for a sparse entry. min and
// max are passed on as Json, which keeps an integer an integer and a fraction a fraction.
Json meta_of(const Json& ch, int type) {
    return {{"nm", ch.value("nm", "Unknown")},
            {"ut", ch.value("ut", "")},
            {"min", ch.value("min", Json(0))},
            {"max", ch.value("max", Json(100))},
            {"prec", ch.value("prec", 0)},
            {"sr", ch.value("sr", 0)},
            {"type", type}};
}

// The rate and precision come from the metadata, not from the configuration, since a GPS channel's
// configuration is the whole section. The precision is held to 0..8, which bounds the power of ten
// in round_to; the "prec" in the metadata stays as configured.
void add(std::vector<SimChannel>& out, SimChannel::Source source, const std::string& key, int index,
         const Json& config, Json meta) {
    SimChannel c;
    c.source = source;
    c.key = key;
    c.index = index;
    c.config = config;
    c.rate = meta.value("sr", 0);
    c.precision = std::clamp(meta.value("prec", 0), 0, 8);
    // Moved last, because the reads of "sr" and "prec" above still need it.
    c.meta = std::move(meta);
    out.push_back(std::move(c));
}

// Walks the keys "0", "1", "2" and so on, and stops at the first one missing: with "0", "1" and
// "3" the last is not reached. A channel with rate 0 is skipped but still uses up its number, so i
// stays the channel's index in the section.
void add_section(std::vector<SimChannel>& out, const ConfigStore& config, const char* key,
                 SimChannel::Source source, int type) {
    const Json& section = config.section(key);
    for (int i = 0;; ++i) {
        const std::string k = std::to_string(i);
        if (!section.contains(k)) break;
        const Json& ch = section[k];
        if (ch.value("sr", 0) > 0) add(out, source, "", i, ch, meta_of(ch, type));
    }
}

// The car model keeps temperatures in Fahrenheit, and units not recognised as Celsius get that
// value unchanged. "DegC" turns 212 into (212 - 32) * 5 / 9 = 100. A bare "c" must match exactly,
// since as a substring it would hit unrelated units.
double temperature(double fahrenheit, const std::string& units) {
    const std::string u = to_lower(units);
    if (u == "c" || has(u, "°c") || has(u, "degc") || has(u, "cel"))
        return (fahrenheit - 32) * 5.0 / 9.0;
    return fahrenheit;
}

// Takes psi and falls back to psi for unknown units: 100 psi is 689.4757 in kPa and 6.89476 in
// bar.
double pressure(double psi, const std::string& units) {
    const std::string u = to_lower(units);
    if (has(u, "kpa")) return psi * 6.894757;
    if (has(u, "bar")) return psi * 0.0689476;
    return psi;
}

// A scale that holds the car's top speed (about 85 m/s) in these units.
double speed_scale_max(const std::string& units) {
    // The same tests as in speed_in, so that a channel's range and its values agree on the unit.
    // Change both together.
    const std::string u = to_lower(units);
    if (has(u, "mph")) return 200;
    if (u == "m/s" || u == "mps") return 100;
    return 300;
}

// Units that are neither mph nor metres per second count as km/h: 50 m/s gives about 111.8 for
// "mph", 50 for "m/s" and 180 for anything else.
double speed_in(double mps, const std::string& units) {
    const std::string u = to_lower(units);
    if (has(u, "mph")) return mps * 2.2369363;
    if (u == "m/s" || u == "mps") return mps;
    return mps * 3.6;
}

// A scaled analog value for an input the simulator has no model of: the
// input voltage moves slowly and the channel's own scaling applies.
double analog_scaled(const Json& ch, int index, double t) {
    // Swings between 1.0 and 4.0 V with a period of about 31 s. The index shifts the phase, so
    // that neighbouring inputs do not move in step.
    const double volts = 2.5 + 1.5 * std::sin(t * 0.2 + index);
    switch (ch.value("scalMod", 0)) {
        case 1:
            // With scaling 25 and offset -12.5, 2.5 V becomes 50.
            return volts * ch.value("scaling", 1.0) + ch.value("offset", 0.0);
        case 2: {
            const Json map = ch.value("map", Json::object());
            const Json raw = map.value("raw", Json::array());
            const Json scal = map.value("scal", Json::array());
            // Interpolation needs at least two points, and a shorter scal list would be read past
            // its end. Such a map yields the plain voltage.
            if (raw.size() < 2 || scal.size() < raw.size()) return volts;
            // Below the first point the curve is held flat, as it is above the last one after the
            // loop.
            if (volts <= raw[0].get<double>()) return scal[0].get<double>();
            for (std::size_t i = 1; i < raw.size(); ++i) {
                const double a = raw[i - 1].get<double>(), b = raw[i].get<double>();
                // The first point at or above the voltage ends the segment, which relies on raw
                // rising. Between raw 1.5 and 2.5 with scal 230 and 180, 2.0 V gives f = 0.5 and
                // so 205.
                if (volts <= b) {
                    // Two equal raw points would divide by zero; f = 1 picks the later one.
                    const double f = b > a ? (volts - a) / (b - a) : 1.0;
                    return scal[i - 1].get<double>() +
                           f * (scal[i].get<double>() - scal[i - 1].get<double>());
                }
            }
            return scal[raw.size() - 1].get<double>();
        }
        default:
            return volts;
    }
}

// The axis numbers follow the order in which imu_channel in config_store.cpp names its channels:
// three accelerations, then yaw, pitch and roll. A number outside 0..5 reads 0.
double imu_axis(const CarState& car, int axis) {
    switch (axis) {
        case 0:
            return car.accel_lat_g;
        case 1:
            return car.accel_long_g;
        case 2:
            return car.accel_vert_g;
        case 3:
            return car.yaw_rate_dps;
        case 4:
            return car.pitch_rate_dps;
        case 5:
            return car.roll_rate_dps;
        default:
            return 0;
    }
}

// 12.345 at precision 1 goes through 123.45 and 123 to 12.3. A small negative such as -0.004 at
// precision 2 rounds to negative zero, which compares equal to 0 and is replaced by a plain one.
double round_to(double v, int precision) {
    const double scale = std::pow(10.0, precision);
    const double r = std::round(v * scale) / scale;
    return r == 0 ? 0.0 : r;  // no "-0"
}

}  // namespace

// The first match wins, so the order of the tests matters: "FuelPress" has to meet "fuelp" before
// the plain "fuel" that stands for the tank level. When false is returned, out is left untouched.
bool sensor_value(const std::string& name, const std::string& units, const CarState& car,
                  double& out) {
    const std::string n = to_lower(name);
    // Tested ahead of "eng", so that a name like "Engine RPM" gives the speed of the engine and
    // not its temperature.
    if (has(n, "rpm"))
        out = car.rpm;
    else if (has(n, "batt") || has(n, "volt"))
        out = car.battery_v;
    else if (has(n, "oilp") || has(n, "oil p"))
        out = pressure(car.oil_press_psi, units);
    else if (has(n, "fuelp") || has(n, "fuel p"))
        out = pressure(car.fuel_press_psi, units);
    else if (has(n, "oilt") || has(n, "oil t"))
        out = temperature(car.oil_temp_f, units);
    else if (has(n, "eng") || has(n, "cool") || has(n, "water") || has(n, "ect")) {
        out = temperature(car.engine_temp_f, units);
    } else if (has(n, "intake") || has(n, "iat") || has(n, "air")) {
        out = temperature(car.intake_temp_f, units);
    } else if (has(n, "tps") || has(n, "throttle"))
        out = car.tps_pct;
    else if (has(n, "fuel"))
        out = car.fuel_level_pct;
    else if (has(n, "brake"))
        out = pressure(car.brake_psi, units);
    else if (has(n, "steer"))
        out = car.steering_deg;
    else if (has(n, "gear"))
        out = car.gear;
    else if (has(n, "speed"))
        out = speed_in(car.speed_mps, units);
    else if (has(n, "load"))
        out = car.tps_pct * 0.9;
    else
        return false;
    return true;
}

// The configured channels are collected first and the logger's two time channels are put in front
// at the end, because their rate depends on the others.
std::vector<SimChannel> build_channels(const ConfigStore& config) {
    std::vector<SimChannel> out;
    add_section(out, config, "analogCfg", SimChannel::Source::analog, kTypeSensor);
    add_section(out, config, "imuCfg", SimChannel::Source::imu, kTypeImu);

    const Json& gps = config.section("gpsCfg");
    const int gps_rate = gps.value("sr", 0);
    // One rate serves all GPS channels, so a rate of 0 drops the whole group.
    if (gps_rate > 0) {
        const Json units = gps.value("units", Json::object());
        const std::string speed = units.value("speed", "kph");
        const std::string alt = units.value("alt", "m");
        // One row per GPS channel. Rows may share a flag: "pos" switches latitude and longitude
        // together.
        struct G {
            const char* flag;
            const char* nm;
            std::string ut;
            double min, max;
            int prec;
        };
        const G list[] = {{"pos", "Latitude", "Degrees", -180, 180, 6},
                          {"pos", "Longitude", "Degrees", -180, 180, 6},
                          {"speed", "Speed", speed, 0, speed_scale_max(speed), 2},
                          {"alt", "Altitude", alt, 0, 4000, 1},
                          {"sats", "GPSSats", "", 0, 20, 0},
                          {"qual", "GPSQual", "", 0, 5, 0},
                          {"dop", "GPSDOP", "", 0, 20, 1}};
        for (const G& g : list) {
            if (gps.value(g.flag, 0) == 0) continue;
            // All rows get the same section as their configuration, so channel_value tells them
            // apart by the key, which is the name given here.
            add(out, SimChannel::Source::gps, g.nm, 0, gps,
                {{"nm", g.nm},
                 {"ut", g.ut},
                 {"min", g.min},
                 {"max", g.max},
                 {"prec", g.prec},
                 {"sr", gps_rate},
                 {"type", kTypeGps}});
        }
    }

    const Json& lap = config.section("lapCfg");
    // The fixed list, not the order of members in the configuration, decides the order of the lap
    // channels.
    for (const char* key : {"lapCount", "lapTime", "predTime", "sector", "sectorTime",
                            "elapsedTime", "sessionTime", "bestLap", "currentLap", "dist"}) {
        if (!lap.contains(key) || lap[key].value("sr", 0) <= 0) continue;
        const std::string k = key;
        // The distance is no counter, but it is no time either, so it takes the statistics type.
        const bool count = k == "lapCount" || k == "sector" || k == "currentLap" || k == "dist";
        add(out, SimChannel::Source::lap, k, 0, lap[key],
            meta_of(lap[key], count ? kTypeStats : kTypeTime));
    }

    add_section(out, config, "timerCfg", SimChannel::Source::timer, kTypeSensor);
    add_section(out, config, "gpioCfg", SimChannel::Source::gpio, kTypeSensor);
    add_section(out, config, "pwmCfg", SimChannel::Source::pwm, kTypeSensor);

    const Json& can = config.section("canChanCfg");
    if (can.value("en", 0) == 1) {
        // Counts disabled entries too, so the index stays the position in the "chans" list.
        int i = 0;
        for (const auto& ch : can.value("chans", Json::array())) {
            if (ch.value("sr", 0) > 0)
                add(out, SimChannel::Source::can, "", i, ch, meta_of(ch, kTypeSensor));
            ++i;
        }
    }
    const Json& obd = config.section("obd2Cfg");
    if (obd.value("en", 0) == 1) {
        // As for CAN, disabled entries still advance the index.
        int i = 0;
        for (const auto& ch : obd.value("pids", Json::array())) {
            if (ch.value("sr", 0) > 0)
                add(out, SimChannel::Source::obd2, "", i, ch, meta_of(ch, kTypeSensor));
            ++i;
        }
    }

    // The logger's own time channels lead every sample, at the fastest rate.
    int fastest = 1;
    // Starts from 1, so a configuration with every channel off still yields Interval and Utc at
    // rate 1. Rates of 1, 10 and 25 give 25.
    for (const auto& c : out) fastest = std::max(fastest, c.rate);
    std::vector<SimChannel> all;
    add(all, SimChannel::Source::interval, "", 0, Json::object(),
        {{"nm", "Interval"},
         {"ut", "ms"},
         {"min", 0},
         {"max", 1000000},
         {"prec", 0},
         {"sr", fastest},
         {"type", kTypeUnknown}});
    add(all, SimChannel::Source::utc, "", 0, Json::object(),
        {{"nm", "Utc"},
         {"ut", "ms"},
         {"min", 0},
         {"max", 0},
         {"prec", 0},
         {"sr", fastest},
         {"type", kTypeUtc}});
    // Moving spares a copy of the JSON in each channel; out is not used after this.
    all.insert(all.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    return all;
}

Json channels_meta(const std::vector<SimChannel>& channels) {
    // Starts as an array, so that no channels give [] and not null.
    Json list = Json::array();
    for (const auto& c : channels) list.push_back(c.meta);
    return list;
}

double channel_value(const SimChannel& c, const ChannelInputs& in) {
    const CarState& car = in.car;
    const std::string nm = c.meta.value("nm", "");
    const std::string ut = c.meta.value("ut", "");
    // Stays 0 for a GPS or lap key that no branch below knows.
    double v = 0;
    switch (c.source) {
        case SimChannel::Source::interval:
            v = in.interval_ms;
            break;
        case SimChannel::Source::utc:
            v = in.utc_ms;
            break;
        case SimChannel::Source::analog:
            // A name the car model knows wins and bypasses the channel's own scaling, which
            // applies to other names only.
            if (!sensor_value(nm, ut, car, v)) v = analog_scaled(c.config, c.index, car.time_s);
            break;
        case SimChannel::Source::imu: {
            const int mode = c.config.value("mode", 1);
            // "chan" can point a channel at another axis, with its own index as the default. Mode
            // 0 reads 0 and mode 2 flips the sign.
            v = mode == 0 ? 0.0 : imu_axis(car, c.config.value("chan", c.index));
            if (mode == 2) v = -v;
            break;
        }
        // With a gps_quality of 0 the position reads 0, while speed and altitude still follow the
        // car.
        case SimChannel::Source::gps:
            if (c.key == "Latitude")
                v = car.gps_quality > 0 ? car.position.lat : 0;
            else if (c.key == "Longitude")
                v = car.gps_quality > 0 ? car.position.lon : 0;
            else if (c.key == "Speed")
                v = speed_in(car.speed_mps, ut);
            else if (c.key == "Altitude")
                v = to_lower(ut) == "ft" ? car.altitude_m * 3.28084 : car.altitude_m;
            else if (c.key == "GPSSats")
                v = car.gps_sats;
            else if (c.key == "GPSQual")
                v = car.gps_quality;
            else if (c.key == "GPSDOP")
                v = car.gps_dop;
            break;
        case SimChannel::Source::lap: {
            const LapStats& l = in.lap;
            // Lap times are kept in milliseconds and streamed in minutes: 90500 ms becomes 1.5083
            // at four decimals.
            const double min = 60000.0;
            if (c.key == "lapCount")
                v = l.lap_count;
            else if (c.key == "lapTime")
                v = l.last_lap_ms / min;
            else if (c.key == "predTime")
                v = l.predicted_ms / min;
            else if (c.key == "sector")
                v = l.sector;
            else if (c.key == "sectorTime")
                v = l.sector_ms / min;
            else if (c.key == "elapsedTime")
                v = l.elapsed_ms / min;
            else if (c.key == "sessionTime")
                v = in.session_ms / min;
            else if (c.key == "bestLap")
                v = l.best_lap_ms / min;
            else if (c.key == "currentLap")
                v = l.current_lap;
            else if (c.key == "dist") {
                // Before the first lap there is no lap distance, so the odometer stands in. 5000 m
                // reads 5 km, or 3.11 in miles at two decimals.
                const double metres = l.current_lap > 0 ? l.lap_distance_m : car.odometer_m;
                v = to_lower(ut) == "mi" ? metres / 1609.344 : metres / 1000.0;
            }
            break;
        }
        case SimChannel::Source::timer:
            if (!sensor_value(nm, ut, car, v)) {
                // Frequency of a wheel-speed style sensor.
                v = car.speed_mps * 8.0;
                const int mode = c.config.value("mode", 1);
                // Modes 2 and 3 turn the frequency into a period in milliseconds or microseconds:
                // 20 m/s gives 160 Hz, so 6.25 or 6250. A standing car reads 0 instead of dividing
                // by zero.
                if (mode == 2 || mode == 3) v = v > 0 ? (mode == 2 ? 1000.0 : 1e6) / v : 0;
            }
            break;
        case SimChannel::Source::gpio:
            // An input with "brake" in its name switches to 1 above 50 psi; other inputs stay at
            // 0.
            v = has(to_lower(nm), "brake") ? (car.brake_psi > 50 ? 1 : 0) : 0;
            break;
        case SimChannel::Source::pwm: {
            const int log_mode = c.config.value("logMode", 1);
            const double duty = c.config.value("stDutyCyc", 0.0);
            // The configured start values are reported, so the channel is constant. Log mode 2
            // scales the duty cycle by 0.05, making 100 % read 5; modes other than 1 and 2 give
            // the period.
            v = log_mode == 1   ? duty
                : log_mode == 2 ? duty * 0.05
                                : c.config.value("stPeriod", 0.0);
            break;
        }
        case SimChannel::Source::can:
        case SimChannel::Source::obd2:
            // A name the car model does not know reads as the constant "add" of its mapping, or 0
            // without one.
            if (!sensor_value(nm, ut, car, v)) v = c.config.value("add", 0.0);
            break;
    }
    return round_to(v, c.precision);
}

}  // namespace dravik::sim
