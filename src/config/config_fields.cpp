/*
 * Describes the configuration's fields in one table and answers questions about paths from it.
 * build_table runs once, on the first call of config_fields, and creates a row per dotted pattern,
 * where "*" stands for a channel number and "#" for a list position. Limits that depend on the
 * logger are stored as functions of its capabilities, so the same static table serves any logger.
 * Lookups compare a path with the patterns segment by segment and hand out pointers into the
 * table; masking secrets rests on the same lookup. Patterns and paths start below dvxCfg.
 */
#include "config/config_fields.h"

#include <algorithm>
#include <cctype>

#include "config/can_config.h"
#include "config/channel_sections.h"
#include "config/connectivity_config.h"
#include "config/sensor_channels.h"

// The table's rows name only the members they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace dravik {
namespace {

// Every bound below names where it comes from: the logger's capabilities, a
// range the configuration records document, or a limit of the editors that
// every value a user can pick or type meets. Anything else a logger may hold
// (a configuration read from it always writes back to it), so only the type
// and what the model's field can hold are checked.

constexpr long long CAN_EXTENDED_ID_MAX = 0x1FFFFFFF;  // a frame identifier has at most 29 bits
// 2^32 - 1. It lies above the largest int, so the check of a whole number bounded by it uses the
// long long limit.
constexpr double UINT32_MAX_VALUE = 4294967295.0;

// A plain comparison also works for the bytes of a multi-byte character, which may be negative as
// char; they are simply not digits.
bool digit_char(char c) { return c >= '0' && c <= '9'; }

// Gives the labels consecutive values starting at `first`: {"Raw (0-5v)", "Linear", "Mapped"}
// become 0, 1 and 2. The order of the labels therefore decides which value is stored, and a row's
// `hi` has to follow when a label is added.
std::vector<FieldChoice> numbered(std::initializer_list<const char*> labels, int first = 0) {
    std::vector<FieldChoice> out;
    for (const char* label : labels) out.push_back({first++, label});
    return out;
}

// Wraps a constant as a function of the capabilities, for a count that does not depend on the
// logger.
CapabilityLimit fixed(double value) {
    return [value](const Capabilities&) { return value; };
}
std::function<std::string(const Capabilities&)> says(std::string text) {
    return [text = std::move(text)](const Capabilities&) { return text; };
}

// False when the member is missing or is not a number; a JSON true therefore does not count as 1
// here.
bool number_is(const ConfigJson& object, const char* key, double value) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() && it->get<double>() == value;
}
// The closure keeps the bare `key` pointer, so pass a string literal or other text that outlives
// the table. The key is looked up in the object handed in, so it has to be a sibling of the field
// that carries this condition.
ShownWhen when_member(const char* key, double value) {
    return [key, value](const ConfigJson& parent, const Capabilities&) {
        return number_is(parent, key, value);
    };
}
// Affects only whether a field is shown. The document check does not read `shown`, so such a row
// still has its type and range checked.
bool never(const ConfigJson&, const Capabilities&) { return false; }

// Takes a pointer to a Capabilities query and calls it on each evaluation, so the answer follows
// the logger at hand.
ShownWhen when_caps(bool (Capabilities::*query)() const) {
    return [query](const ConfigJson&, const Capabilities& caps) { return (caps.*query)(); };
}

// Counts every byte except UTF-8 continuation bytes. "müller12" takes 9 bytes but has 8
// characters, so it reaches a minimum of 8 by its characters.
std::size_t utf8_chars(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string member_path(const std::string& path, const std::string& key) {
    return path + "." + key;
}

// Five points whose voltages never decrease; fewer points would merge with
// the map the logger holds, an unknown result.
void scaling_map_relation(
    const ConfigJson& map, const std::string& path,
    const std::function<void(const std::string&, const std::string&)>& report) {
    // A missing or empty side is accepted; a list with any other number of entries than
    // SCALING_MAP_POINTS is reported as a whole, at the path of that side.
    for (const char* side : {"raw", "scal"}) {
        auto list = map.find(side);
        if (list != map.end() && list->is_array() && !list->empty() &&
            list->size() != static_cast<std::size_t>(SCALING_MAP_POINTS))
            report(member_path(path, side),
                   "a scaling map has exactly 5 points, got " + std::to_string(list->size()));
    }
    // Only the voltages have an order to keep; the scaled values may rise and fall.
    auto raw = map.find("raw");
    if (raw == map.end() || !raw->is_array()) return;
    // Compares each point with the one before and reports the later one: in 0, 1.25, 1, 3, 5 the
    // third value is below the second, so the path ends in "raw.2". Equal neighbours pass.
    for (std::size_t i = 1; i < raw->size(); ++i) {
        const auto& a = (*raw)[i - 1];
        const auto& b = (*raw)[i];
        // A file keeps its entries of a wrong type after they have been reported, so the types are
        // tested again before the values are read.
        if (a.is_number() && b.is_number() && b.get<double>() < a.get<double>())
            report(member_path(member_path(path, "raw"), std::to_string(i)),
                   "voltages must not decrease from point to point");
    }
}

// Offset and length count bytes unless bit mode is on; a divider is never 0.
void can_mapping_relation(
    const ConfigJson& channel, const std::string& path,
    const std::function<void(const std::string&, const std::string&)>& report) {
    // The fallback stands in for a member that is missing or not a number. Callers pass one that
    // meets the rule (0 for offset, 1 for len and div), so such a member causes no second message
    // here.
    auto number_at = [&channel](const char* key, double fallback) {
        auto it = channel.find(key);
        return it != channel.end() && it->is_number() ? it->get<double>() : fallback;
    };
    auto bm = channel.find("bm");
    // The switch may be stored as true/false or as a number, where anything but 0 means on. When
    // it is missing, the byte limits apply.
    const bool bit_mode =
        bm != channel.end() &&
        (bm->is_boolean() ? bm->get<bool>() : bm->is_number() && bm->get<double>() != 0);
    // The rows themselves allow the wider bit ranges, 0 to 63 and 1 to 32. With bit mode off, an
    // offset of 12 passes its row and is caught here.
    if (!bit_mode) {
        if (number_at("offset", 0) > 7)
            report(member_path(path, "offset"),
                   "expected a byte offset from 0 to 7 (bit mode is off)");
        if (number_at("len", 1) > 4)
            report(member_path(path, "len"),
                   "expected a byte length from 1 to 4 (bit mode is off)");
    }
    if (number_at("div", 1) == 0) report(member_path(path, "div"), "the divider must not be 0");
}

void bluetooth_relation(const ConfigJson& bt, const std::string& path,
                        const std::function<void(const std::string&, const std::string&)>& report) {
    auto pass = bt.find("pass");
    // Empty text is accepted. The row already limits the passcode to 4 digits, so what this adds
    // is the refusal of 1 to 3 digits; since digits take one byte each, size() is enough.
    if (pass != bt.end() && pass->is_string() && !pass->get<std::string>().empty() &&
        pass->get<std::string>().size() != 4)
        report(member_path(path, "pass"), "a passcode has exactly 4 digits");
}

void access_point_relation(
    const ConfigJson& ap, const std::string& path,
    const std::function<void(const std::string&, const std::string&)>& report) {
    auto pw = ap.find("password");
    if (pw == ap.end() || !pw->is_string()) return;
    // Counted in characters, as the row's maximum is, so that both ends of the range use the same
    // measure.
    const std::size_t n = utf8_chars(pw->get<std::string>());
    // Only the short side is tested here; the row's max_length covers the long side. The message
    // spells out its numbers, so it has to change together with the constants.
    if (n > 0 && n < WIFI_CONFIG_MINIMUM_AP_PASSWORD_LENGTH)
        report(member_path(path, "password"),
               "an access point password is empty or 8 to 24 characters");
}

// Collects the table's rows. The helpers take a path prefix and append the rows below it, so one
// description serves several sections. Designated initializers must name the members in the order
// in which ConfigField declares them.
class TableBuilder {
  public:
    std::vector<ConfigField> rows;

    // The returned reference lasts until the next add, which may move the rows.
    ConfigField& add(ConfigField row) {
        rows.push_back(std::move(row));
        return rows.back();
    }

    // What every channel has: name, units, range, precision and rate.
    void base_channel(const std::string& p, CapabilityLimit rate_limit) {
        // No length for names: names picked from the channel catalogue or the
        // OBD-II presets are longer than the 11 characters that can be typed.
        add({.path = p + ".nm", .kind = FieldKind::text, .label = "Channel"});
        add({.path = p + ".ut",
             .kind = FieldKind::text,
             .label = "Units",
             .max_length = CHANNEL_UNITS_MAX_LENGTH});  // the channel editor's units field
        add({.path = p + ".min", .kind = FieldKind::real, .label = "Min Value"});
        add({.path = p + ".max", .kind = FieldKind::real, .label = "Max Value"});
        add({.path = p + ".prec",  // the channel editor's precision choices
             .kind = FieldKind::whole,
             .label = "Precision",
             .lo = 0,
             .hi = CHANNEL_PRECISION_MAX});
        // The limit is moved into this row, so `rate_limit` must not be used after it.
        add({.path = p + ".sr",  // the offered rates, up to the logger's limit
             .kind = FieldKind::rate,
             .label = "Sample Rate",
             .limit = std::move(rate_limit)});
    }

    void smoothing(const std::string& p) {
        add({.path = p + ".alpha",
             .kind = FieldKind::real,
             .label = "Smoothing",
             .lo = 0,
             .hi = 1,
             .precision = 7});  // a smoothing factor
    }

    // The CAN mapping's members sit in the channel's own object.
    void can_mapping(const std::string& p) {
        // Each element row that takes these members also needs can_mapping_relation: the rows
        // below hold only the widest ranges, and the relation adds the byte limits and refuses a
        // divider of 0.
        add({.path = p + ".bm", .kind = FieldKind::flag, .label = "Bit Mode"});
        add({.path = p + ".type",
             .kind = FieldKind::choice,
             .label = "Source Type",
             .lo = 0,
             .hi = 3,
             .choices = numbered({"Unsigned", "Signed", "Float", "Sign-Magnitude"})});
        // The stored value counts from 0 while the label counts from 1. With 2 buses the upper
        // bound is 1; a logger that reports 0 buses is treated as having one, so bus 0 stays valid
        // and the bound never drops below 0.
        add({.path = p + ".bus",  // the logger's CAN bus count
             .kind = FieldKind::choice,
             .label = "CAN Bus",
             .lo = 0,
             .limit = [](const Capabilities& c) { return std::max(c.channels.can, 1) - 1; },
             .choices = numbered({"1", "2"})});
        add({.path = p + ".id",
             .kind = FieldKind::whole,
             .label = "CAN ID",
             .lo = 0,
             .hi = CAN_EXTENDED_ID_MAX});
        add({.path = p + ".subId",  // -1 (none) or a sub-identifier 0 to 99
             .kind = FieldKind::whole,
             .label = "Sub ID",
             .lo = -1,
             .hi = 99});
        // Needs the wide field: a mask with the top bit of 32 set, 0x80000000, is 2147483648 and
        // would exceed the int limit.
        add({.path = p + ".idMask", .kind = FieldKind::whole, .label = "Mask", .wide = true});
        // The choices are booleans here, and find_choice also matches them with 1 and 0, because
        // same_config_value treats the two forms alike.
        add({.path = p + ".bigEndian",
             .kind = FieldKind::flag,
             .label = "Endian",
             .choices = {{true, "Big"}, {false, "Little"}}});
        // The upper bound is that of bit mode, 8 bytes of 8 bits, numbered 0 to 63.
        add({.path = p + ".offset",  // bits of an 8-byte frame (bytes 0 to 7 below)
             .kind = FieldKind::whole,
             .label = "Offset",
             .lo = 0,
             .hi = 63});
        add({.path = p + ".len",  // 1 to 32 bits (1 to 4 bytes below)
             .kind = FieldKind::whole,
             .label = "Length",
             .lo = 1,
             .hi = 32});
        add({.path = p + ".mult", .kind = FieldKind::real, .label = "Multiplier"});
        add({.path = p + ".div", .kind = FieldKind::real, .label = "Divider"});
        add({.path = p + ".add", .kind = FieldKind::real, .label = "Adder"});
        add({.path = p + ".filtId", .kind = FieldKind::whole, .label = "Units Conversion"});
    }

    // A track: any type other than a stage reads as a circuit, and sector
    // points beyond the track's sector count are ignored, so neither is bounded.
    void track(const std::string& p, std::string label) {
        // Adds the row for the track object itself too, so callers must not add one for `p`. This
        // also makes it usable for the element of a list, as in "trackDb.tracks.#".
        add({.path = p, .kind = FieldKind::object, .label = std::move(label)});
        add({.path = p + ".id", .kind = FieldKind::whole, .label = "Track ID", .wide = true});
        add({.path = p + ".type", .kind = FieldKind::whole, .label = "Track Type"});
        // Has no limit of its own; each entry is a point, checked for its latitude and longitude.
        add({.path = p + ".sec", .kind = FieldKind::list, .label = "Sectors"});
        add({.path = p + ".sec.#", .kind = FieldKind::point, .label = "Sector"});
        add({.path = p + ".sf", .kind = FieldKind::point, .label = "Start/Finish"});
        add({.path = p + ".st", .kind = FieldKind::point, .label = "Start"});
        add({.path = p + ".fin", .kind = FieldKind::point, .label = "Finish"});
    }

    // Start and stop triggers have the same shape, and the label of the object row is what tells
    // them apart.
    void trigger(const std::string& p, std::string label) {
        add({.path = p, .kind = FieldKind::object, .label = std::move(label)});
        add({.path = p + ".thresh", .kind = FieldKind::real, .label = "Threshold"});
        add({.path = p + ".gt",
             .kind = FieldKind::flag,
             .label = "Comparison",
             .choices = {{false, "Less Than"}, {true, "Greater Than"}}});
        add({.path = p + ".time",
             .kind = FieldKind::whole,
             .label = "After",
             .unit = "sec.",
             .wide = true});
    }

    void auto_control(const std::string& key, std::string label,
                      bool (Capabilities::*query)() const, bool camera) {
        // The visibility test sits on the section's own row; the rows below carry none. `label` is
        // needed again for the switch, so it is copied and not moved.
        add({.path = key, .kind = FieldKind::object, .label = label, .shown = when_caps(query)});
        add({.path = key + ".channel", .kind = FieldKind::text, .label = "Channel"});
        add({.path = key + ".en", .kind = FieldKind::flag, .label = label});
        trigger(key + ".start", "Start Trigger");
        trigger(key + ".stop", "Stop Trigger");
        // Without a camera there is no makeModel row, so the check leaves such a member alone.
        if (camera)
            add({.path = key + ".makeModel",  // the two camera types
                 .kind = FieldKind::choice,
                 .label = "Camera Type",
                 .lo = 0,
                 .hi = 1,
                 .choices = numbered({"GoPro Hero 2/3", "GoPro Hero 4/5"})});
    }

    void channels(const std::string& key, std::string label, CapabilityLimit count,
                  std::string kind_name) {
        // `limit` is the number of channels, and `reason` is a noun rather than a sentence: the
        // check builds "the logger has 8 analog channels (0 to 7)" from the two.
        add({.path = key,
             .kind = FieldKind::channels,
             .label = std::move(label),
             .limit = std::move(count),
             .reason = says(std::move(kind_name))});
        // The row for one channel. The check looks for exactly "*" below a channels row, and the
        // members that callers add hang under it.
        add({.path = key + ".*", .kind = FieldKind::object});
    }
};

// Reads the limit when it is asked for and not when the table is built, which happens once for the
// whole program.
CapabilityLimit sensor_rate() {
    return [](const Capabilities& c) { return c.sample_rates.sensor; };
}

// Row order matters to the lookups: find_config_field returns the first row that matches, and
// child_fields returns its rows in this order.
std::vector<ConfigField> build_table() {
    TableBuilder t;
    // Takes a pointer to a data member of ChannelCapabilities, so one lambda makes the limit
    // function for each counted kind of channel.
    auto channel_count = [](int ChannelCapabilities::*count) -> CapabilityLimit {
        return [count](const Capabilities& c) { return c.channels.*count; };
    };

    // The file's identity and capabilities are only a record (the logger's
    // own stand), so they are checked for type alone.
    t.add({.path = "ver", .kind = FieldKind::object, .label = "Version"});
    t.add({.path = "ver.name", .kind = FieldKind::text, .label = "Model"});
    t.add({.path = "ver.fname", .kind = FieldKind::text, .label = "Model Name"});
    t.add({.path = "ver.serial", .kind = FieldKind::text, .label = "Serial Number"});
    for (const char* key : {"major", "minor", "bugfix"})
        t.add({.path = std::string("ver.") + key, .kind = FieldKind::whole, .label = key});
    t.add({.path = "ver.git_info", .kind = FieldKind::text, .label = "Build"});

    // Counts, rates and sizes are never below 0.
    t.add({.path = "capabilities", .kind = FieldKind::object, .label = "Capabilities"});
    t.add({.path = "capabilities.channels", .kind = FieldKind::object});
    // Each key becomes both the last path segment and the label. Only a lower bound is set, so any
    // count that fits an int is accepted.
    for (const char* key : {"analog", "imu", "gpio", "timer", "pwm", "can", "canChan"})
        t.add({.path = std::string("capabilities.channels.") + key,
               .kind = FieldKind::whole,
               .label = key,
               .lo = 0});
    t.add({.path = "capabilities.sampleRates", .kind = FieldKind::object});
    for (const char* key : {"sensor", "gps"})
        t.add({.path = std::string("capabilities.sampleRates.") + key,
               .kind = FieldKind::whole,
               .label = key,
               .lo = 0});
    t.add({.path = "capabilities.db", .kind = FieldKind::object});
    t.add({.path = "capabilities.db.tracks", .kind = FieldKind::whole, .label = "tracks", .lo = 0});
    // Wide because a byte count may exceed an int, unlike the number of tracks above.
    t.add({.path = "capabilities.db.script",
           .kind = FieldKind::whole,
           .label = "script",
           .lo = 0,
           .wide = true});
    t.add({.path = "capabilities.flags", .kind = FieldKind::list, .label = "flags"});
    t.add({.path = "capabilities.flags.#", .kind = FieldKind::text});

    t.channels("analogCfg", "Analog", channel_count(&ChannelCapabilities::analog), "analog");
    t.base_channel("analogCfg.*", sensor_rate());
    // The values 1 and 2 are repeated in the `shown` conditions of the rows below, so changing the
    // order of these labels means changing those as well.
    t.add({.path = "analogCfg.*.scalMod",
           .kind = FieldKind::choice,
           .label = "Mode",
           .lo = 0,
           .hi = 2,
           .choices = numbered({"Raw (0-5v)", "Linear", "Mapped"})});
    // Shown for "Linear" only. A file's value is checked in every mode, since visibility plays no
    // part in the check.
    t.add({.path = "analogCfg.*.scaling",
           .kind = FieldKind::real,
           .label = "Scaling",
           .shown = when_member("scalMod", 1)});
    t.add({.path = "analogCfg.*.offset",
           .kind = FieldKind::real,
           .label = "Offset",
           .shown = when_member("scalMod", 1)});
    t.smoothing("analogCfg.*");
    // The relation sits on the map and not on its lists, because it has to look at both sides
    // together.
    t.add({.path = "analogCfg.*.map",
           .kind = FieldKind::custom,
           .label = "Interpolated Mapping",
           .shown = when_member("scalMod", 2),
           .relation = scaling_map_relation});
    // Both lists get the same rows except for the label and the lower bound. `side` is compared as
    // a std::string because comparing two char pointers would compare addresses and not text.
    for (const char* side : {"raw", "scal"}) {
        const std::string list = std::string("analogCfg.*.map.") + side;
        t.add({.path = list,
               .kind = FieldKind::list,
               .label = side == std::string("raw") ? "Volts" : "Scaled",
               .max_length = SCALING_MAP_POINTS,
               .reason = says("a scaling map has 5 points")});
        // Voltages start at 0.
        t.add({.path = list + ".#",
               .kind = FieldKind::real,
               .lo = side == std::string("raw") ? 0 : -FIELD_UNBOUNDED});
    }

    t.channels("timerCfg", "Timer", channel_count(&ChannelCapabilities::timer), "timer");
    t.base_channel("timerCfg.*", sensor_rate());
    t.add({.path = "timerCfg.*.mode",
           .kind = FieldKind::choice,
           .label = "Channel Mode",
           .lo = 0,
           .hi = 3,
           .choices = numbered({"RPM", "Frequency", "Period (ms)", "Period (us)"})});
    t.add({.path = "timerCfg.*.speed",
           .kind = FieldKind::choice,
           .label = "Timer Speed",
           .lo = 0,
           .hi = 2,
           .choices = numbered({"Slow", "Medium", "Fast"})});
    {
        // find_choice compares exactly, so a third is recognised as 0.33333 and not as 0.3333. A
        // value without a matching choice still passes the check when it lies from 0 to 100.
        std::vector<FieldChoice> ppr{{0.25, "1/4"}, {0.33333, "1/3"}, {0.5, "1/2"}};
        for (int i = 1; i <= 100; ++i) {
            ppr.push_back({static_cast<double>(i), std::to_string(i)});
            // Inserted right after 1, so the list stays in ascending order: 1/4, 1/3, 1/2, 1, 1
            // 1/2, 2 and on to 100.
            if (i == 1) ppr.push_back({1.5, "1 1/2"});
        }
        t.add({.path = "timerCfg.*.ppr",  // the timer editor's choices
               .kind = FieldKind::real,
               .label = "Pulse per Revolution",
               .lo = 0,
               .hi = 100,
               .choices = std::move(ppr)});
    }
    t.add({.path = "timerCfg.*.st", .kind = FieldKind::real, .label = "Start Value"});
    t.smoothing("timerCfg.*");

    // The one channel section whose count is a constant; the IMU count in the capabilities plays
    // no part in it.
    t.channels("imuCfg", "Accel/Gyro", fixed(IMU_CHANNEL_COUNT), "IMU");
    t.base_channel("imuCfg.*", sensor_rate());
    t.add({.path = "imuCfg.*.mode",  // disabled, normal, inverted
           .kind = FieldKind::choice,
           .label = "Orientation",
           .lo = 0,
           .hi = 2,
           .choices = numbered({"Disabled", "Normal", "Inverted"})});
    t.add({.path = "imuCfg.*.chan",  // the six axes
           .kind = FieldKind::choice,
           .label = "Mapping",
           .lo = 0,
           .hi = 5,
           .choices = numbered({"X", "Y", "Z", "Yaw", "Pitch", "Roll"})});
    t.add({.path = "imuCfg.*.zeroVal",
           .kind = FieldKind::whole,
           .label = "Zero Level",
           .wide = true});
    t.smoothing("imuCfg.*");

    t.add({.path = "lapCfg", .kind = FieldKind::object, .label = "Race Timing"});
    // Each statistic is a full channel with its own name, units, range, precision and rate. The
    // loop after this one then decides which of those rows are shown.
    for (const char* key : {"lapCount", "lapTime", "predTime", "sector", "sectorTime",
                            "elapsedTime", "sessionTime", "bestLap", "currentLap", "dist"}) {
        const std::string p = std::string("lapCfg.") + key;
        t.add({.path = p, .kind = FieldKind::object, .label = key});
        t.base_channel(p, sensor_rate());
    }
    // The lap statistics are the logger's own channels: only their rates and
    // the distance units are the user's; the best lap is the application's.
    for (auto& row : t.rows) {
        // The trailing dot leaves the row of the section itself out of the loop.
        if (row.path.rfind("lapCfg.", 0) != 0) continue;
        // Comes first in the chain so that the distance units get their choices and stay visible;
        // as a text row they would otherwise be hidden by the last branch.
        if (row.path == "lapCfg.dist.ut")
            row.choices = {{"km", "Metric (km)"}, {"mi", "Imperial (mi)"}};
        else if (row.path == "lapCfg.bestLap" ||
                 (row.kind != FieldKind::object && row.kind != FieldKind::rate))
            row.shown = never;
    }

    t.add({.path = "gpsCfg", .kind = FieldKind::object, .label = "GPS"});
    // Uses the GPS limit, not the sensor limit that the channel sections share, so the two may
    // offer different rates.
    t.add({.path = "gpsCfg.sr",  // the logger's GPS sample-rate limit
           .kind = FieldKind::rate,
           .label = "Sample Rate",
           .limit = [](const Capabilities& c) { return c.sample_rates.gps; }});
    t.add({.path = "gpsCfg.pos", .kind = FieldKind::flag, .label = "Position"});
    t.add({.path = "gpsCfg.speed", .kind = FieldKind::flag, .label = "Speed"});
    t.add({.path = "gpsCfg.alt", .kind = FieldKind::flag, .label = "Altitude"});
    t.add({.path = "gpsCfg.sats", .kind = FieldKind::flag, .label = "Satellites"});
    t.add({.path = "gpsCfg.qual", .kind = FieldKind::flag, .label = "GPS Fix Quality"});
    t.add({.path = "gpsCfg.dop", .kind = FieldKind::flag, .label = "Dilution of Precision (DOP)"});

    t.channels("gpioCfg", "Digital Input/Output", channel_count(&ChannelCapabilities::gpio),
               "digital input/output");
    t.base_channel("gpioCfg.*", sensor_rate());
    t.add({.path = "gpioCfg.*.mode",
           .kind = FieldKind::choice,
           .label = "Mode",
           .lo = 0,
           .hi = 1,
           .choices = numbered({"Input", "Output"})});

    t.channels("pwmCfg", "Pulse / Analog Output", channel_count(&ChannelCapabilities::pwm),
               "pulse/analog output");
    t.base_channel("pwmCfg.*", sensor_rate());
    t.add({.path = "pwmCfg.*.outMode",
           .kind = FieldKind::choice,
           .label = "Output Mode",
           .lo = 0,
           .hi = 1,
           .choices = numbered({"Analog", "Frequency"})});
    t.add({.path = "pwmCfg.*.logMode",
           .kind = FieldKind::choice,
           .label = "Logging Mode",
           .lo = 0,
           .hi = 2,
           .choices = numbered({"Period", "Duty Cycle", "Volts"})});
    t.add({.path = "pwmCfg.*.stDutyCyc",  // whole percent
           .kind = FieldKind::whole,
           .label = "Duty Cycle (0-100%)",
           .lo = 0,
           .hi = 100});
    t.add({.path = "pwmCfg.*.stPeriod",
           .kind = FieldKind::whole,
           .label = "Period (0-2000)",
           .lo = 0,
           .hi = 2000});

    // A radius of 0 or less reads as the default, so any number is a radius.
    t.add({.path = "trackCfg", .kind = FieldKind::object, .label = "Race Track"});
    t.add({.path = "trackCfg.rad", .kind = FieldKind::real, .label = "Detection Radius"});
    t.add({.path = "trackCfg.autoDetect", .kind = FieldKind::flag, .label = "Automatic Detection"});
    t.track("trackCfg.track", "Track");

    t.add({.path = "connCfg", .kind = FieldKind::object, .label = "Connectivity"});
    // The passcode rule hangs on this object and runs after the members below have been checked.
    t.add({.path = "connCfg.btCfg",
           .kind = FieldKind::object,
           .label = "Bluetooth",
           .shown = when_caps(&Capabilities::has_bluetooth),
           .relation = bluetooth_relation});
    t.add({.path = "connCfg.btCfg.btEn", .kind = FieldKind::flag, .label = "Bluetooth"});
    // Being a secret, the passcode appears as "(hidden)" in messages and masked documents. The
    // length here is only a maximum; bluetooth_relation asks for exactly 4.
    t.add({.path = "connCfg.btCfg.pass",  // a 4-digit passcode
           .kind = FieldKind::secret,
           .label = "New Passcode",
           .max_length = 4,
           .allowed = digit_char,
           .allowed_text = "digits"});
    t.add({.path = "connCfg.btCfg.name",
           .kind = FieldKind::text,
           .label = "New Name",
           .max_length = BLUETOOTH_NAME_MAX_LENGTH});
    t.add({.path = "connCfg.cellCfg",
           .kind = FieldKind::object,
           .label = "Cellular Configuration",
           .shown = when_caps(&Capabilities::has_cellular)});
    t.add({.path = "connCfg.cellCfg.cellEn",
           .kind = FieldKind::flag,
           .label = "Enable on-board cellular"});
    t.add({.path = "connCfg.cellCfg.apnHost", .kind = FieldKind::text, .label = "APN Host"});
    t.add({.path = "connCfg.cellCfg.apnUser", .kind = FieldKind::text, .label = "APN User Name"});
    t.add({.path = "connCfg.cellCfg.apnPass", .kind = FieldKind::secret, .label = "APN Password"});
    t.add({.path = "connCfg.telCfg", .kind = FieldKind::object, .label = "Telemetry"});
    // Marked as a secret although it has the form of an identifier, so it is masked wherever the
    // passwords are.
    t.add({.path = "connCfg.telCfg.deviceId",
           .kind = FieldKind::secret,
           .label = "Telemetry Streaming Key",
           .max_length = STREAMING_KEY_MAX_LENGTH,
           .allowed = is_streaming_key_char,
           .allowed_text = "letters, digits"});
    t.add({.path = "connCfg.telCfg.bgStream",
           .kind = FieldKind::flag,
           .label = "Background Streaming",
           .shown = when_caps(&Capabilities::has_cellular)});

    t.add({.path = "wifiCfg",
           .kind = FieldKind::object,
           .label = "WiFi",
           .shown = when_caps(&Capabilities::has_wifi)});
    t.add({.path = "wifiCfg.active", .kind = FieldKind::flag, .label = "WiFi Support"});
    t.add({.path = "wifiCfg.client", .kind = FieldKind::object, .label = "Client Mode"});
    t.add({.path = "wifiCfg.client.active", .kind = FieldKind::flag, .label = "Client Mode"});
    t.add({.path = "wifiCfg.client.ssid", .kind = FieldKind::text, .label = "SSID"});
    t.add({.path = "wifiCfg.client.password", .kind = FieldKind::secret, .label = "Password"});
    t.add({.path = "wifiCfg.ap",
           .kind = FieldKind::object,
           .label = "Access Point Mode",
           .relation = access_point_relation});
    t.add({.path = "wifiCfg.ap.active", .kind = FieldKind::flag, .label = "Access Point Mode"});
    // Unlike the client's network name, which has no length limit, this one is bounded, by the
    // same constant as the access point's password.
    t.add({.path = "wifiCfg.ap.ssid",
           .kind = FieldKind::text,
           .label = "SSID",
           .max_length = WIFI_AP_TEXT_MAX_LENGTH});
    t.add({.path = "wifiCfg.ap.password",
           .kind = FieldKind::secret,
           .label = "Password",
           .max_length = WIFI_AP_TEXT_MAX_LENGTH});
    {
        std::vector<FieldChoice> radio;
        for (int i = 1; i <= 11; ++i) radio.push_back({i, std::to_string(i)});
        t.add({.path = "wifiCfg.ap.channel",  // the access point's radio channels
               .kind = FieldKind::choice,
               .label = "Channel",
               .lo = 1,
               .hi = 11,
               .choices = std::move(radio)});
    }
    t.add({.path = "wifiCfg.ap.encryption", .kind = FieldKind::text, .label = "Encryption"});

    // One bit rate and one termination switch per CAN bus (the logger's CAN
    // bus count, two by default); the CAN editor offers rates up to 1M.
    const CapabilityLimit can_buses = [](const Capabilities& c) {
        // A logger that reports no bus or one bus may still hold two entries; with 3 buses the
        // lists may have 3. The bus selector of a CAN mapping has its own lower limit of one.
        return std::max(c.channels.can, 2);
    };
    t.add({.path = "canCfg", .kind = FieldKind::object, .label = "CAN Bus"});
    // For a list, `limit` is the largest number of entries, and the check puts `reason` in
    // brackets after that number.
    t.add({.path = "canCfg.baud",
           .kind = FieldKind::list,
           .label = "Baud Rate",
           .limit = can_buses,
           .reason = says("one bit rate per CAN bus")});
    {
        std::vector<FieldChoice> rates;
        for (long long r : CAN_BAUD_RATES) rates.push_back({r, std::to_string(r)});
        // The choices are what an editor can offer, not what the check demands: 333333 is not
        // refused, since any whole number from 0 to 1000000 is in range.
        t.add({.path = "canCfg.baud.#",
               .kind = FieldKind::whole,
               .label = "Baud Rate",
               .lo = 0,
               .hi = 1000000,
               .choices = std::move(rates)});
    }
    t.add({.path = "canCfg.term",
           .kind = FieldKind::list,
           .label = "Termination",
           .limit = can_buses,
           .reason = says("one setting per CAN bus"),
           .shown = when_caps(&Capabilities::has_can_term)});
    t.add({.path = "canCfg.term.#",
           .kind = FieldKind::choice,
           .label = "Termination",
           .lo = 0,
           .hi = 1,
           .choices = numbered({"Off", "On"})});
    t.add({.path = "canCfg.en", .kind = FieldKind::flag, .label = "CAN bus"});

    t.add({.path = "canChanCfg",
           .kind = FieldKind::object,
           .label = "CAN Mapping",
           .shown = when_caps(&Capabilities::has_can_channel)});
    t.add({.path = "canChanCfg.en", .kind = FieldKind::flag, .label = "CAN channels"});
    // A logger without CAN channels gives a limit of 0, so any entry in a file is one too many
    // while an empty list passes.
    t.add({.path = "canChanCfg.chans",
           .kind = FieldKind::list,
           .label = "CAN Channel",
           .limit = [](const Capabilities& c) { return std::max(c.channels.can_channel, 0); },
           .reason =
               [](const Capabilities& c) {
                   return "the logger holds " + std::to_string(c.channels.can_channel) +
                          " CAN channels";
               }});
    // The mapping's members sit directly in the entry beside the channel's own, so the relation
    // belongs to the entry and runs once for each.
    t.add({.path = "canChanCfg.chans.#",
           .kind = FieldKind::object,
           .label = "CAN Channel",
           .relation = can_mapping_relation});
    t.base_channel("canChanCfg.chans.#", sensor_rate());
    t.can_mapping("canChanCfg.chans.#");

    t.add({.path = "obd2Cfg", .kind = FieldKind::object, .label = "OBDII"});
    t.add({.path = "obd2Cfg.en", .kind = FieldKind::flag, .label = "OBDII channels"});
    t.add({.path = "obd2Cfg.pids",
           .kind = FieldKind::list,
           .label = "OBDII Channel",
           .max_length = OBD2_CONFIG_MAX_PIDS,
           .reason = says("at most 20 OBD-II PIDs")});
    t.add({.path = "obd2Cfg.pids.#",
           .kind = FieldKind::object,
           .label = "OBDII Channel",
           .relation = can_mapping_relation});
    t.base_channel("obd2Cfg.pids.#", sensor_rate());
    // Goes up to 4294967295, which an int cannot hold; the check takes the wider limit from `hi`,
    // so `wide` is not needed.
    t.add({.path = "obd2Cfg.pids.#.pid",  // a 32-bit PID
           .kind = FieldKind::whole,
           .label = "OBDII PID",
           .lo = 0,
           .hi = UINT32_MAX_VALUE});
    // The stored value is a plain number: 22h is 0x22, that is 34. Services missing from the
    // choices are accepted as long as they fit a byte.
    t.add({.path = "obd2Cfg.pids.#.mode",  // the request's one-byte service
           .kind = FieldKind::whole,
           .label = "Mode",
           .lo = 0,
           .hi = 255,
           .choices = {{1, "01h"},
                       {2, "02h"},
                       {3, "03h"},
                       {4, "04h"},
                       {5, "05h"},
                       {9, "09h"},
                       {0x22, "22h"}}});
    t.add({.path = "obd2Cfg.pids.#.pass", .kind = FieldKind::flag, .label = "Passive Mode"});
    t.can_mapping("obd2Cfg.pids.#");

    // The logger's script storage capability; pages are numbered from 0.
    t.add({.path = "scriptCfg", .kind = FieldKind::object, .label = "Scripting"});
    // The limit is compared with the number of characters, not bytes. A capability of 0 or less
    // allows only an empty script.
    t.add({.path = "scriptCfg.data",
           .kind = FieldKind::text,
           .label = "Script",
           .limit = [](const Capabilities& c) {
               return static_cast<double>(std::max(c.storage.script, 0LL));
           }});
    t.add({.path = "scriptCfg.page",
           .kind = FieldKind::whole,
           .label = "Page",
           .lo = 0,
           .wide = true});

    t.auto_control("camCtrlCfg", "Camera Control", &Capabilities::has_camera_control, true);
    t.auto_control("sdLogCtrlCfg", "Logging", &Capabilities::has_sd_logging, false);

    // The logger's track storage capability; `size` is not read.
    t.add({.path = "trackDb", .kind = FieldKind::object, .label = "Race Tracks"});
    t.add({.path = "trackDb.size",
           .kind = FieldKind::whole,
           .label = "Size",
           .wide = true,
           .shown = never});
    // The limit and its reason both come from the same capability, so the message names the count
    // that was applied.
    t.add({.path = "trackDb.tracks",
           .kind = FieldKind::list,
           .label = "Tracks",
           .limit = [](const Capabilities& c) { return std::max(c.storage.tracks, 0); },
           .reason =
               [](const Capabilities& c) {
                   return "the logger holds " + std::to_string(c.storage.tracks) + " tracks";
               }});
    // Adds the entry's own object row as well as its members, which is why no separate
    // "trackDb.tracks.#" row appears here.
    t.track("trackDb.tracks.#", "Track");
    // `rows` is a member of the builder and would be copied without the move.
    return std::move(t.rows);
}

// Cuts at every dot and keeps empty segments: "a.b" gives two, "a." gives "a" and an empty one,
// and empty text gives a single empty segment. The views point into the argument, so its text must
// outlive the result.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The <= lets the loop run once more when the path ends in a dot, which is what yields the
    // empty last segment.
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? path.size() : dot;
        out.push_back(path.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

bool is_index(std::string_view segment) {
    // The empty test is needed because all_of is true for an empty range.
    return !segment.empty() && std::all_of(segment.begin(), segment.end(), digit_char);
}

// A pattern segment ("*", "#" or a key) matches a path segment.
bool segment_matches(std::string_view pattern, std::string_view segment) {
    // A placeholder matches a number and also itself, so callers may ask with "analogCfg.3.sr" or
    // with "analogCfg.*.sr". "*" and "#" do not match each other.
    if (pattern == "*" || pattern == "#") return is_index(segment) || segment == pattern;
    return pattern == segment;
}

bool path_matches(std::string_view pattern, std::string_view path) {
    const auto p = split_path(pattern);
    const auto s = split_path(path);
    // The number of segments must agree, so "gpsCfg" does not match "gpsCfg.sr" and a row never
    // speaks for its children.
    if (p.size() != s.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!segment_matches(p[i], s[i])) return false;
    return true;
}

// Walks down the value and replaces it in place. The secret test comes before the descent, so a
// secret is replaced whole, whatever type it has. The path must be the one below dvxCfg, or no
// pattern would match.
void mask_into(ConfigJson& value, const std::string& path) {
    if (!path.empty() && is_secret_field(path)) {
        value = "(hidden)";
        return;
    }
    // At an empty root the key stands alone, since a leading dot would add an empty segment and
    // defeat the matching.
    auto child = [&path](const std::string& key) { return path.empty() ? key : path + "." + key; };
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            mask_into(it.value(), child(it.key()));
    else if (value.is_array())
        for (std::size_t i = 0; i < value.size(); ++i)
            mask_into(value[i], child(std::to_string(i)));
}

}  // namespace

std::size_t ConfigField::length_limit(const Capabilities& caps) const {
    // A capability limit takes precedence, and max_length is then not looked at.
    if (!limit) return max_length;
    const double n = limit(caps);
    // Zero and negative limits become 0, because converting a negative double to an unsigned type
    // is undefined.
    return n <= 0 ? 0 : static_cast<std::size_t>(n);
}

// The keys match the first segments of the field table, so a new section needs an entry here and
// rows in build_table. The first flag is false just for the identity and the capabilities; the
// second is true for the sections whose members are numbered channels. The array is static, so
// spans and pointers into it stay valid.
std::span<const ConfigSectionInfo> config_sections() {
    static const ConfigSectionInfo sections[] = {
        {"ver", "Version", false, false},
        {"capabilities", "Capabilities", false, false},
        {"analogCfg", "Analog Sensors", true, true},
        {"timerCfg", "Pulse/RPM Sensors", true, true},
        {"imuCfg", "Accel/Gyro", true, true},
        {"lapCfg", "Race Timing", true, false},
        {"gpsCfg", "GPS", true, false},
        {"gpioCfg", "Digital In/Out", true, true},
        {"pwmCfg", "Pulse/Analog Out", true, true},
        {"trackCfg", "Race Tracks", true, false},
        {"connCfg", "Wireless", true, false},
        {"wifiCfg", "WiFi", true, false},
        {"canCfg", "CAN Bus", true, false},
        {"canChanCfg", "CAN Mapping", true, false},
        {"obd2Cfg", "OBDII", true, false},
        {"scriptCfg", "Scripting", true, false},
        {"camCtrlCfg", "Camera Control", true, false},
        {"sdLogCtrlCfg", "Logging", true, false},
        {"trackDb", "Track Database", true, false},
    };
    return sections;
}

// Matches the bare key exactly, without a dvxCfg prefix, and returns null for an unknown section.
const ConfigSectionInfo* find_config_section(std::string_view key) {
    for (const auto& s : config_sections())
        if (key == s.key) return &s;
    return nullptr;
}

// Nothing changes the table once it is built, so pointers to its rows stay valid until the program
// ends.
const std::vector<ConfigField>& config_fields() {
    static const std::vector<ConfigField> table = build_table();
    return table;
}

// Takes a concrete path or a pattern: "obd2Cfg.pids.3.pid" finds the row "obd2Cfg.pids.#.pid". The
// search is linear and splits both texts for each row. Null means that no row describes the path.
const ConfigField* find_config_field(std::string_view path) {
    for (const auto& f : config_fields())
        if (path_matches(f.path, path)) return &f;
    return nullptr;
}

// Returns the rows exactly one level below `pattern`, which may also be a concrete path such as
// "analogCfg.0". Empty text does not list the sections, because it counts as one empty segment.
std::vector<const ConfigField*> child_fields(std::string_view pattern) {
    const std::size_t depth = split_path(pattern).size() + 1;
    std::vector<const ConfigField*> out;
    for (const auto& f : config_fields()) {
        const auto parts = split_path(f.path);
        if (parts.size() != depth) continue;
        // Drops the last segment and its dot: "gpsCfg.sr" has 9 characters, and 9 - 2 - 1 leaves
        // "gpsCfg". The subtraction cannot wrap, since the depth is at least 2 and such a row
        // contains a dot.
        const std::string_view parent(f.path.data(), f.path.size() - parts.back().size() - 1);
        if (path_matches(parent, pattern) || parent == pattern) out.push_back(&f);
    }
    return out;
}

ConfigJson::json_pointer config_pointer(const std::string& path) {
    // Turns "analogCfg.0.sr" into "/analogCfg/0/sr". An empty path has to skip split_path: its
    // single empty segment would give "/", the member with an empty name, while an empty pointer
    // means the whole document.
    std::string pointer;
    for (std::string_view segment :
         path.empty() ? std::vector<std::string_view>{} : split_path(path))
        pointer += "/" + std::string(segment);
    return ConfigJson::json_pointer(pointer);
}

// Expects the path without "dvxCfg.". A path that no row describes counts as not secret.
bool is_secret_field(std::string_view path) {
    const ConfigField* f = find_config_field(path);
    return f && f->kind == FieldKind::secret;
}

// Works on a copy. `root` is the path of `document` below dvxCfg, empty when it is the dvxCfg
// object itself; it must be right for the secrets to be found.
ConfigJson mask_secrets(const ConfigJson& document, const std::string& root) {
    ConfigJson out = document;
    mask_into(out, root);
    return out;
}

// Treats true as 1 and false as 0, so a flag sent as true and read back as 1 counts as unchanged.
// This holds for the two values themselves only: lists and objects go to the plain comparison,
// where [true] and [1] differ.
bool same_config_value(const ConfigJson& a, const ConfigJson& b) {
    auto number = [](const ConfigJson& v) {
        return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
    };
    const bool numeric_a = a.is_number() || a.is_boolean();
    const bool numeric_b = b.is_number() || b.is_boolean();
    if (numeric_a && numeric_b) return number(a) == number(b);
    return a == b;
}

// Null means that the value is not among the offered ones, which does not make it invalid. The
// pointer refers into `field` and lasts as long as that does.
const FieldChoice* find_choice(const ConfigField& field, const ConfigJson& value) {
    for (const auto& c : field.choices)
        if (same_config_value(c.value, value)) return &c;
    return nullptr;
}

// Offers the rates up to the logger's limit in the order of CONFIG_SAMPLE_RATES, the same
// selection that the check of a rate accepts.
std::vector<FieldChoice> rate_choices(int limit) {
    std::vector<FieldChoice> out;
    for (int r : CONFIG_SAMPLE_RATES)
        if (r <= limit) out.push_back({r, r == 0 ? "Disabled" : std::to_string(r) + "Hz"});
    return out;
}

}  // namespace dravik
