#include "config/config_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "config/can_config.h"
#include "config/channel_sections.h"
#include "config/connectivity_config.h"
#include "config/sensor_channels.h"
#include "core/number_format.h"

namespace dravik {
namespace {

constexpr int SAMPLE_RATES[] = {0, 1, 5, 10, 25, 50, 100, 200, 500, 1000};
constexpr long long CAN_EXTENDED_ID_MAX = 0x1FFFFFFF;
constexpr long long UINT32_MAX_VALUE = 4294967295LL;

std::string join_path(const std::string& path, const std::string& key) { return path + "." + key; }

std::size_t utf8_length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string shown(double v) { return format_number(v); }

// Secret members never show their value in a message.
bool is_secret_path(const std::string& path) {
    for (const char* tail : {".password", ".apnPass", ".deviceId", "btCfg.pass"}) {
        const std::string t(tail);
        if (path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0)
            return true;
    }
    return false;
}

// A value as a message shows it: secrets masked, long values cut.
std::string describe(const ConfigJson& v, const std::string& path) {
    if (is_secret_path(path)) return "(hidden)";
    std::string text = v.dump();
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

bool digits_only(char c) { return c >= '0' && c <= '9'; }

// A rule checks one value at `path`. It returns false when the value cannot
// be used at all (wrong type), so the caller drops it in Device mode.
using Rule = std::function<bool(ConfigJson& value, const std::string& path)>;

struct Field {
    const char* key;
    Rule rule;
};

class Checker {
  public:
    Checker(const Capabilities& caps, ConfigCheckMode mode) : caps_(caps), mode_(mode) {}

    ConfigCheckResult result;

    bool strict() const { return mode_ == ConfigCheckMode::File; }
    const Capabilities& caps() const { return caps_; }

    // A value of the wrong type: always a problem; dropped in Device mode.
    bool wrong_type(const std::string& path, const std::string& message) {
        result.problems.push_back({path, message});
        return false;
    }
    // A usable value outside what the logger accepts: a problem for files only.
    void out_of_range(const std::string& path, const std::string& message) {
        if (strict()) result.problems.push_back({path, message});
    }

    // ---- leaves

    // A whole number from lo to hi, held in an int unless hi needs more.
    Rule whole(long long lo, long long hi) {
        return whole_rule(
            lo, hi, hi > std::numeric_limits<int>::max() ? kLongLimit : kIntLimit,
            "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    // Any whole number the model's int (or long long) field holds, from `lo` on.
    Rule whole_int(long long lo = std::numeric_limits<int>::min()) {
        return whole_from(lo, kIntLimit);
    }
    Rule whole_long(long long lo = std::numeric_limits<long long>::min()) {
        return whole_from(lo, kLongLimit);
    }

    Rule real(double lo = -std::numeric_limits<double>::max(),
              double hi = std::numeric_limits<double>::max()) {
        return [this, lo, hi](ConfigJson& v, const std::string& path) {
            const bool bounded =
                lo > -std::numeric_limits<double>::max() || hi < std::numeric_limits<double>::max();
            const std::string wanted =
                bounded ? "expected a number from " + shown(lo) + " to " + shown(hi)
                        : "expected a number";
            double d;
            try {
                d = JsonNumber::from_json(v).value();
            } catch (const std::invalid_argument&) {
                return wrong_type(path, wanted + ", got " + describe(v, path));
            }
            if (!std::isfinite(d) || d < lo || d > hi)
                out_of_range(path, wanted + ", got " + describe(v, path));
            return true;
        };
    }

    // Text of at most max_length characters; `allowed` (when set) must accept every byte.
    Rule text(std::size_t max_length = std::numeric_limits<std::size_t>::max(),
              std::function<bool(char)> allowed = {}, const char* allowed_text = "") {
        return [this, max_length, allowed, allowed_text](ConfigJson& v, const std::string& path) {
            if (!v.is_string()) {
                // The model keeps a number or a flag as its text form; anything else is unusable.
                if (v.is_object() || v.is_array()) return wrong_type(path, "expected text");
                if (strict())
                    result.problems.push_back({path, "expected text, got " + describe(v, path)});
                else
                    result.problems.push_back(
                        {path, "expected text, kept " + describe(v, path) + " as text"});
                return true;
            }
            const std::string& s = v.get_ref<const std::string&>();
            const std::size_t length = utf8_length(s);
            if (length > max_length)
                out_of_range(path, "at most " + std::to_string(max_length) +
                                       " characters allowed, got " + std::to_string(length));
            else if (allowed && !std::all_of(s.begin(), s.end(), allowed))
                out_of_range(path, std::string("only ") + allowed_text + " allowed");
            return true;
        };
    }

    // true/false or 1/0.
    Rule flag() {
        return [this](ConfigJson& v, const std::string& path) {
            if (v.is_boolean()) return true;
            if (v.is_number()) {
                const double d = v.get<double>();
                if (d != 0 && d != 1)
                    out_of_range(path, "expected true, false, 1 or 0, got " + describe(v, path));
                return true;
            }
            if (strict() || v.is_object() || v.is_array())
                return wrong_type(path, "expected true, false, 1 or 0, got " + describe(v, path));
            return true;  // the model reads other scalars as truth values
        };
    }

    // One of the offered sample rates, not above the logger's limit.
    Rule rate(int limit) {
        return [this, limit](ConfigJson& v, const std::string& path) {
            std::string allowed;
            for (int r : SAMPLE_RATES)
                if (r <= limit) allowed += (allowed.empty() ? "" : ", ") + std::to_string(r);
            const std::string wanted = "expected a sample rate of " + allowed +
                                       " (the logger's limit is " + std::to_string(limit) + ")";
            double d;
            try {
                d = JsonNumber::from_json(v).value();
            } catch (const std::invalid_argument&) {
                return wrong_type(path, wanted + ", got " + describe(v, path));
            }
            if (!(std::fabs(d) <= std::numeric_limits<int>::max()))
                return wrong_type(path, wanted + ", got " + describe(v, path));
            const bool offered = std::any_of(std::begin(SAMPLE_RATES), std::end(SAMPLE_RATES),
                                             [d, limit](int r) { return r == d && r <= limit; });
            if (!offered) out_of_range(path, wanted + ", got " + describe(v, path));
            return true;
        };
    }

    // [latitude, longitude] in decimal degrees; a shorter list sets only what it holds.
    Rule point() {
        return [this](ConfigJson& v, const std::string& path) {
            if (!v.is_array() || v.size() > 2)
                return wrong_type(path, "expected [latitude, longitude], got " + describe(v, path));
            bool ok = v.size() < 1 || real(-90, 90)(v[0], join_path(path, "0"));
            ok = (v.size() < 2 || real(-180, 180)(v[1], join_path(path, "1"))) && ok;
            return ok || strict();
        };
    }

    // ---- containers

    // An object whose listed members are checked; other members are left alone.
    Rule object(std::vector<Field> fields,
                std::function<void(ConfigJson&, const std::string&)> after = {}) {
        return [this, fields = std::move(fields), after = std::move(after)](
                   ConfigJson& v, const std::string& path) {
            if (!v.is_object()) return wrong_type(path, "expected an object, got " + kind(v));
            for (const Field& f : fields) {
                auto it = v.find(f.key);
                if (it == v.end() || it->is_null()) continue;
                if (!f.rule(*it, join_path(path, f.key)) && !strict()) v.erase(f.key);
            }
            if (after) after(v, path);
            return true;
        };
    }

    Rule list(Rule element, std::size_t max_items = std::numeric_limits<std::size_t>::max(),
              std::string limit_reason = "") {
        return [this, element = std::move(element), max_items, limit_reason](
                   ConfigJson& v, const std::string& path) {
            if (!v.is_array()) return wrong_type(path, "expected a list, got " + kind(v));
            if (v.size() > max_items)
                out_of_range(path, "at most " + std::to_string(max_items) + " entries allowed (" +
                                       limit_reason + "), got " + std::to_string(v.size()));
            for (std::size_t i = v.size(); i-- > 0;) {
                if (!element(v[i], join_path(path, std::to_string(i))) && !strict())
                    v.erase(static_cast<std::size_t>(i));
            }
            return true;
        };
    }

    // A per-channel section: members "0" .. count-1.
    Rule channels(Rule channel, int count, const std::string& kind_name) {
        return [this, channel = std::move(channel), count, kind_name](ConfigJson& v,
                                                                      const std::string& path) {
            if (!v.is_object()) return wrong_type(path, "expected an object, got " + kind(v));
            std::vector<std::string> dropped;
            for (auto it = v.begin(); it != v.end(); ++it) {
                const std::string child = join_path(path, it.key());
                int index = -1;
                const bool numeric = !it.key().empty() && it.key().size() < 6 &&
                                     std::all_of(it.key().begin(), it.key().end(), digits_only);
                if (numeric) index = std::stoi(it.key());
                if (!numeric || std::to_string(index) != it.key()) {
                    result.warnings.push_back(child + ": not a channel number; ignored");
                    continue;
                }
                if (index >= count) {
                    out_of_range(child, "the logger has " + std::to_string(count) + " " +
                                            kind_name + " channels (0 to " +
                                            std::to_string(count - 1) + ")");
                    continue;
                }
                if (!json_present(*it)) continue;
                if (!channel(*it, child)) dropped.push_back(it.key());
            }
            if (!strict())
                for (const auto& key : dropped) v.erase(key);
            return true;
        };
    }

    static std::string kind(const ConfigJson& v) {
        switch (v.type()) {
            case ConfigJson::value_t::object:
                return "an object";
            case ConfigJson::value_t::array:
                return "a list";
            case ConfigJson::value_t::string:
                return "text";
            case ConfigJson::value_t::boolean:
                return "true/false";
            case ConfigJson::value_t::null:
                return "null";
            default:
                return "a number";
        }
    }

  private:
    static constexpr double kIntLimit = std::numeric_limits<int>::max();
    static constexpr double kLongLimit = 9.2e18;

    Rule whole_from(long long lo, double field_limit) {
        const bool bounded = lo > -field_limit;
        return whole_rule(lo, std::numeric_limits<long long>::max(), field_limit,
                          bounded ? "expected a whole number of " + std::to_string(lo) + " or more"
                                  : "expected a whole number");
    }

    Rule whole_rule(long long lo, long long hi, double field_limit, std::string wanted) {
        return [this, lo, hi, field_limit, wanted](ConfigJson& v, const std::string& path) {
            double d;
            try {
                d = JsonNumber::from_json(v).value();
            } catch (const std::invalid_argument&) {
                return wrong_type(path, wanted + ", got " + describe(v, path));
            }
            // Beyond what the record's field can hold the model refuses it: unusable in any mode.
            if (!(std::fabs(d) <= field_limit))
                return wrong_type(path, wanted + ", got " + describe(v, path));
            if (d != std::trunc(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
                out_of_range(path, wanted + ", got " + describe(v, path));
            return true;
        };
    }

    const Capabilities& caps_;
    ConfigCheckMode mode_;
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// ---- the sections
//
// Every bound below names where it comes from: the logger's capabilities, a
// range the configuration records document, or a limit of the editors that
// every value a user can pick or type meets. Anything else a logger may hold
// (a configuration read from it always writes back to it), so only the type
// and what the model's field can hold are checked.

std::vector<Field> base_channel_fields(Checker& c, int rate_limit) {
    // No length for names: names picked from the channel catalogue or the
    // OBD-II presets are longer than the 11 characters that can be typed.
    return {{"nm", c.text()},
            {"ut", c.text(CHANNEL_UNITS_MAX_LENGTH)},  // the channel editor's units field
            {"min", c.real()},
            {"max", c.real()},
            {"prec", c.whole(0, CHANNEL_PRECISION_MAX)},  // the channel editor's precision choices
            {"sr", c.rate(rate_limit)}};  // the offered rates, up to the logger's limit
}

Rule channel_rule(Checker& c, int rate_limit, std::vector<Field> own) {
    auto fields = base_channel_fields(c, rate_limit);
    for (auto& f : own) fields.push_back(std::move(f));
    return c.object(std::move(fields));
}

// A scaling map has five points whose voltages start at 0 and never decrease.
Rule scaling_map_rule(Checker& c) {
    auto points = [&c](double lo) {
        return c.list(c.real(lo), SCALING_MAP_POINTS, "a scaling map has 5 points");
    };
    return c.object({{"raw", points(0)}, {"scal", points(-std::numeric_limits<double>::max())}},
                    [&c](ConfigJson& map, const std::string& path) {
                        // Fewer points would merge with the map the logger holds, an unknown
                        // result.
                        for (const char* side : {"raw", "scal"}) {
                            auto list = map.find(side);
                            if (list != map.end() && list->is_array() && !list->empty() &&
                                list->size() != static_cast<std::size_t>(SCALING_MAP_POINTS))
                                c.out_of_range(join_path(path, side),
                                               "a scaling map has exactly 5 points, got " +
                                                   std::to_string(list->size()));
                        }
                        auto raw = map.find("raw");
                        if (raw == map.end() || !raw->is_array()) return;
                        for (std::size_t i = 1; i < raw->size(); ++i) {
                            const auto& a = (*raw)[i - 1];
                            const auto& b = (*raw)[i];
                            if (a.is_number() && b.is_number() && b.get<double>() < a.get<double>())
                                c.out_of_range(join_path(join_path(path, "raw"), std::to_string(i)),
                                               "voltages must not decrease from point to point");
                        }
                    });
}

// The CAN mapping's members sit in the channel's own object.
std::vector<Field> mapping_fields(Checker& c) {
    const int buses = std::max(c.caps().channels.can, 1);
    return {
        {"bm", c.flag()},
        {"type", c.whole(0, 3)},                  // unsigned, signed, float, sign-magnitude
        {"bus", c.whole(0, buses - 1)},           // the logger's CAN bus count
        {"id", c.whole(0, CAN_EXTENDED_ID_MAX)},  // a CAN frame's identifier has at most 29 bits
        {"subId", c.whole(-1, 99)},               // -1 (none) or a sub-identifier 0 to 99
        {"idMask", c.whole_long()},
        {"bigEndian", c.flag()},
        {"offset", c.whole(0, 63)},  // bits of an 8-byte frame (bytes 0 to 7 below)
        {"len", c.whole(1, 32)},     // 1 to 32 bits (1 to 4 bytes below)
        {"mult", c.real()},
        {"div", c.real()},
        {"add", c.real()},
        {"filtId", c.whole_int()}};
}

// Offset and length count bytes unless bit mode is on; a divider is never 0.
void check_mapping(Checker& c, ConfigJson& channel, const std::string& path) {
    auto number_at = [&channel](const char* key, double fallback) {
        auto it = channel.find(key);
        return it != channel.end() && it->is_number() ? it->get<double>() : fallback;
    };
    auto bm = channel.find("bm");
    const bool bit_mode =
        bm != channel.end() &&
        (bm->is_boolean() ? bm->get<bool>() : bm->is_number() && bm->get<double>() != 0);
    if (!bit_mode) {
        if (number_at("offset", 0) > 7)
            c.out_of_range(join_path(path, "offset"),
                           "expected a byte offset from 0 to 7 (bit mode is off)");
        if (number_at("len", 1) > 4)
            c.out_of_range(join_path(path, "len"),
                           "expected a byte length from 1 to 4 (bit mode is off)");
    }
    if (number_at("div", 1) == 0)
        c.out_of_range(join_path(path, "div"), "the divider must not be 0");
}

Rule can_channel_rule(Checker& c, int rate_limit, std::vector<Field> own = {}) {
    auto fields = base_channel_fields(c, rate_limit);
    for (auto& f : own) fields.push_back(std::move(f));
    for (auto& f : mapping_fields(c)) fields.push_back(std::move(f));
    return c.object(std::move(fields),
                    [&c](ConfigJson& v, const std::string& path) { check_mapping(c, v, path); });
}

// A track: any type other than a stage reads as a circuit, and sector points
// beyond the track's sector count are ignored, so neither is bounded.
Rule track_rule(Checker& c) {
    return c.object({{"id", c.whole_long()},
                     {"type", c.whole_int()},
                     {"sec", c.list(c.point())},
                     {"sf", c.point()},
                     {"st", c.point()},
                     {"fin", c.point()}});
}

Rule auto_control_rule(Checker& c, bool camera) {
    auto trigger = c.object({{"thresh", c.real()}, {"gt", c.flag()}, {"time", c.whole_long()}});
    std::vector<Field> fields{
        {"channel", c.text()}, {"en", c.flag()}, {"start", trigger}, {"stop", trigger}};
    if (camera) fields.push_back({"makeModel", c.whole(0, 1)});  // the two camera types
    return c.object(std::move(fields));
}

// The file's identity and capabilities are only a record (the logger's own
// stand), so they are checked for type alone.
Rule identity_rule(Checker& c) {
    return c.object({{"name", c.text()},
                     {"fname", c.text()},
                     {"serial", c.text()},
                     {"major", c.whole_int()},
                     {"minor", c.whole_int()},
                     {"bugfix", c.whole_int()},
                     {"git_info", c.text()}});
}

Rule capabilities_rule(Checker& c) {
    // Counts, rates and sizes are never below 0.
    std::vector<Field> counts;
    for (const char* key : {"analog", "imu", "gpio", "timer", "pwm", "can", "canChan"})
        counts.push_back({key, c.whole_int(0)});
    return c.object(
        {{"channels", c.object(std::move(counts))},
         {"sampleRates", c.object({{"sensor", c.whole_int(0)}, {"gps", c.whole_int(0)}})},
         {"db", c.object({{"tracks", c.whole_int(0)}, {"script", c.whole_long(0)}})},
         {"flags", c.list(c.text())}});
}

std::vector<std::pair<const char*, Rule>> section_rules(Checker& c) {
    const Capabilities& caps = c.caps();
    const int sensor = caps.sample_rates.sensor;
    const int gps = caps.sample_rates.gps;
    const std::string tracks_reason =
        "the logger holds " + std::to_string(caps.storage.tracks) + " tracks";

    std::vector<Field> lap_fields;
    for (const char* key : {"lapCount", "lapTime", "predTime", "sector", "sectorTime",
                            "elapsedTime", "sessionTime", "bestLap", "currentLap", "dist"})
        lap_fields.push_back({key, channel_rule(c, sensor, {})});

    const long long script_limit = caps.storage.script;
    const std::size_t can_buses =
        static_cast<std::size_t>(std::max(caps.channels.can, 2));  // two by default
    return {
        {"ver", identity_rule(c)},
        {"capabilities", capabilities_rule(c)},
        {"analogCfg", c.channels(channel_rule(c, sensor,
                                              {{"scalMod", c.whole(0, 2)},  // raw, linear, mapped
                                               {"scaling", c.real()},
                                               {"offset", c.real()},
                                               {"alpha", c.real(0, 1)},  // a smoothing factor
                                               {"map", scaling_map_rule(c)}}),
                                 caps.channels.analog, "analog")},
        {"timerCfg",
         c.channels(channel_rule(c, sensor,
                                 {{"mode", c.whole(0, 3)},   // RPM, frequency, two periods
                                  {"speed", c.whole(0, 2)},  // slow, medium, fast
                                  {"ppr", c.real(0, 100)},   // the timer editor's choices
                                  {"st", c.real()},
                                  {"alpha", c.real(0, 1)}}),
                    caps.channels.timer, "timer")},
        {"imuCfg", c.channels(channel_rule(c, sensor,
                                           {{"mode", c.whole(0, 2)},  // disabled, normal, inverted
                                            {"chan", c.whole(0, 5)},  // the six axes
                                            {"zeroVal", c.whole_long()},
                                            {"alpha", c.real(0, 1)}}),
                              IMU_CHANNEL_COUNT, "IMU")},
        {"lapCfg", c.object(lap_fields)},
        {"gpsCfg", c.object({{"sr", c.rate(gps)},  // the logger's GPS sample-rate limit
                             {"pos", c.flag()},
                             {"speed", c.flag()},
                             {"alt", c.flag()},
                             {"sats", c.flag()},
                             {"qual", c.flag()},
                             {"dop", c.flag()}})},
        {"gpioCfg", c.channels(channel_rule(c, sensor, {{"mode", c.whole(0, 1)}}),
                               caps.channels.gpio, "digital input/output")},  // input, output
        {"pwmCfg",
         c.channels(channel_rule(c, sensor,
                                 {{"outMode", c.whole(0, 1)},      // analog, frequency
                                  {"logMode", c.whole(0, 2)},      // period, duty cycle, volts
                                  {"stDutyCyc", c.whole(0, 100)},  // whole percent
                                  {"stPeriod", c.whole(0, 2000)}}),
                    caps.channels.pwm, "pulse/analog output")},
        // A radius of 0 or less reads as the default, so any number is a radius.
        {"trackCfg",
         c.object({{"rad", c.real()}, {"autoDetect", c.flag()}, {"track", track_rule(c)}})},
        {"connCfg",
         c.object(
             {{"btCfg", c.object({{"btEn", c.flag()},
                                  {"pass", c.text(4, digits_only, "digits")},  // a 4-digit passcode
                                  {"name", c.text(BLUETOOTH_NAME_MAX_LENGTH)}},
                                 [&c](ConfigJson& bt, const std::string& path) {
                                     auto pass = bt.find("pass");
                                     if (pass != bt.end() && pass->is_string() &&
                                         !pass->get<std::string>().empty() &&
                                         pass->get<std::string>().size() != 4)
                                         c.out_of_range(join_path(path, "pass"),
                                                        "a passcode has exactly 4 digits");
                                 })},
              {"cellCfg", c.object({{"cellEn", c.flag()},
                                    {"apnHost", c.text()},
                                    {"apnUser", c.text()},
                                    {"apnPass", c.text()}})},
              {"telCfg", c.object({{"deviceId", c.text(STREAMING_KEY_MAX_LENGTH, word_char,
                                                       "letters, digits and _")},
                                   {"bgStream", c.flag()}})}})},
        {"wifiCfg",
         c.object({{"active", c.flag()},
                   {"client",
                    c.object({{"active", c.flag()}, {"ssid", c.text()}, {"password", c.text()}})},
                   {"ap",
                    c.object({{"active", c.flag()},
                              {"ssid", c.text(WIFI_AP_TEXT_MAX_LENGTH)},
                              {"password", c.text(WIFI_AP_TEXT_MAX_LENGTH)},
                              {"channel", c.whole(1, 11)},  // the access point's radio channels
                              {"encryption", c.text()}},
                             [&c](ConfigJson& ap, const std::string& path) {
                                 auto pw = ap.find("password");
                                 if (pw == ap.end() || !pw->is_string()) return;
                                 const std::size_t n = utf8_length(pw->get<std::string>());
                                 if (n > 0 && n < WIFI_CONFIG_MINIMUM_AP_PASSWORD_LENGTH)
                                     c.out_of_range(
                                         join_path(path, "password"),
                                         "an access point password is empty or 8 to 24 characters");
                             })}})},
        // One bit rate and one termination switch per CAN bus (the logger's
        // CAN bus count); the CAN editor offers rates up to 1M.
        {"canCfg",
         c.object({{"baud", c.list(c.whole(0, 1000000), can_buses, "one bit rate per CAN bus")},
                   {"term", c.list(c.whole(0, 1), can_buses, "one setting per CAN bus")},
                   {"en", c.flag()}})},
        {"canChanCfg",
         c.object(
             {{"en", c.flag()},
              {"chans", c.list(can_channel_rule(c, sensor),
                               static_cast<std::size_t>(std::max(caps.channels.can_channel, 0)),
                               "the logger holds " + std::to_string(caps.channels.can_channel) +
                                   " CAN channels")}})},
        {"obd2Cfg",
         c.object(
             {{"en", c.flag()},
              {"pids", c.list(can_channel_rule(
                                  c, sensor,
                                  {{"pid", c.whole(0, UINT32_MAX_VALUE)},  // a 32-bit PID
                                   {"mode", c.whole(0, 255)},  // the request's one-byte service
                                   {"pass", c.flag()}}),
                              OBD2_CONFIG_MAX_PIDS, "at most 20 OBD-II PIDs")}})},
        // The logger's script storage capability; pages are numbered from 0.
        {"scriptCfg",
         c.object({{"data", c.text(static_cast<std::size_t>(std::max(script_limit, 0LL)))},
                   {"page", c.whole_long(0)}})},
        {"camCtrlCfg", auto_control_rule(c, true)},
        {"sdLogCtrlCfg", auto_control_rule(c, false)},
        // The logger's track storage capability; `size` is not read.
        {"trackDb",
         c.object({{"size", c.whole_long()},
                   {"tracks", c.list(track_rule(c),
                                     static_cast<std::size_t>(std::max(caps.storage.tracks, 0)),
                                     tracks_reason)}})},
    };
}

}  // namespace

std::string ConfigCheckResult::summary() const {
    std::string out;
    for (const auto& p : problems) out += (out.empty() ? "" : "\n") + p.text();
    return out;
}

ConfigCheckResult check_config_document(const ConfigJson& document,
                                        const Capabilities& capabilities, ConfigCheckMode mode,
                                        const std::set<std::string>& only) {
    Checker c(capabilities, mode);
    c.result.document = document;
    ConfigJson& doc = c.result.document;
    if (!doc.is_object()) {
        c.wrong_type("(document)", "expected an object holding dvxCfg, got " + Checker::kind(doc));
        return std::move(c.result);
    }
    auto dvx = doc.find("dvxCfg");
    if (dvx == doc.end() || dvx->is_null()) return std::move(c.result);
    if (!dvx->is_object()) {
        c.wrong_type("dvxCfg", "expected an object, got " + Checker::kind(*dvx));
        if (mode == ConfigCheckMode::Device) doc.erase("dvxCfg");
        return std::move(c.result);
    }
    const auto rules = section_rules(c);
    std::vector<std::string> dropped;
    for (auto it = dvx->begin(); it != dvx->end(); ++it) {
        const std::string& key = it.key();
        auto rule = std::find_if(rules.begin(), rules.end(),
                                 [&key](const auto& r) { return key == r.first; });
        if (rule == rules.end()) {
            c.result.warnings.push_back("dvxCfg." + key + ": not a configuration section; ignored");
            continue;
        }
        if (!only.empty() && !only.count(key)) continue;
        if (it->is_null()) continue;
        if (!rule->second(*it, "dvxCfg." + key)) dropped.push_back(key);
    }
    if (mode == ConfigCheckMode::Device)
        for (const auto& key : dropped) dvx->erase(key);
    return std::move(c.result);
}

}  // namespace dravik
