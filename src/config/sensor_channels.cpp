/*
 * Moves channel records to and from JSON and checks edits of the analog scaling map. Each
 * channel's fromJson() reads the base members first, merges its own over the present values and
 * clears `stale` at the end; JSON that json_present() rejects leaves the record as it was.
 * toJson() starts from toBaseJson() and adds the channel's own keys. ScalingMap::fromJson() takes
 * volts in whatever order they come, while setVolts() holds an edit between its neighbours.
 */
#include "config/sensor_channels.h"

#include <cmath>

#include "core/logging.h"
#include "core/number_format.h"

namespace dravik {
namespace {

// Builds a converter for merge_member. The lambda keeps only the pointer `what`, so pass a string
// literal or other text that outlives it.
auto whole_int(const char* what) {
    return [what](const ConfigJson& v) { return json_int(v, what); };
}
auto number(const char* what) {
    return [what](const ConfigJson& v) { return JsonNumber::from_json(v, what); };
}

}  // namespace

// ---- ScalingMap ----

void ScalingMap::fromJson(const ConfigJson& json) {
    if (!json.is_object()) return;
    // Overwrites only the points the list has: three values replace points 0 to 2 and keep 3 and
    // 4, and of seven values the last two are ignored.
    auto copy = [](const ConfigJson& list, std::array<JsonNumber, SCALING_MAP_POINTS>& out,
                   const char* what) {
        if (!list.is_array() || list.empty()) return;
        for (std::size_t i = 0; i < list.size() && i < out.size(); ++i)
            out[i] = JsonNumber::from_json(list[i], what);
    };
    // The two lists are read independently, so JSON with only "scal" leaves the volts alone.
    if (auto it = json.find("raw"); it != json.end()) copy(*it, raw, "raw");
    if (auto it = json.find("scal"); it != json.end()) copy(*it, scaled, "scal");
}

ConfigJson ScalingMap::toJson() const {
    ConfigJson r = ConfigJson::array(), s = ConfigJson::array();
    for (const auto& v : raw) r.push_back(v.to_json());
    for (const auto& v : scaled) s.push_back(v.to_json());
    return ConfigJson{{"raw", r}, {"scal", s}};
}

// A point outside 0 to 4 throws std::out_of_range. A negative one does too, because the cast turns
// it into a huge index. getScaled() logs the error and returns 0 instead.
double ScalingMap::getVolts(int point) const { return raw.at(static_cast<std::size_t>(point)); }

double ScalingMap::getScaled(int point) const {
    if (point < 0 || point >= SCALING_MAP_POINTS) {
        log::error("ScalingMap: Index error getting scaled value");
        return 0;
    }
    return scaled[static_cast<std::size_t>(point)];
}

void ScalingMap::setVolts(int point, const ConfigJson& value) {
    if (point < 0 || point >= SCALING_MAP_POINTS)
        throw ScalingMapValidationError("Index out of range");
    double volts;
    // Turns the conversion error into the map's own type, so a caller that shows edit errors has
    // one exception to catch.
    try {
        volts = JsonNumber::from_json(value).value();
    } catch (const std::invalid_argument&) {
        throw ScalingMapValidationError("Value must be numeric");
    }
    const auto p = static_cast<std::size_t>(point);
    // Equal neighbours are allowed. With volts 0, 1, 2, 3, 5, point 2 takes anything from 1 to 3,
    // and 3.5 is refused because of point 3. The first and last points have one neighbour each.
    if (point < SCALING_MAP_POINTS - 1 && volts > raw[p + 1])
        throw ScalingMapValidationError("Must be less or equal to " + format_number(raw[p + 1]));
    if (point > 0 && volts < raw[p - 1])
        throw ScalingMapValidationError("Must be greater or equal to " + format_number(raw[p - 1]));
    // Point 0 has no previous point to hold it up, so this is its lower limit.
    if (volts < SCALING_MAP_MIN_VOLTS)
        throw ScalingMapValidationError("Must be greater than " +
                                        format_number(SCALING_MAP_MIN_VOLTS));
    // Stored after the last test, so a refused edit leaves the map unchanged.
    raw[p] = JsonNumber(volts);
}

void ScalingMap::setScaled(int point, const ConfigJson& value) {
    // Converted before the index is tested, so a value that isn't numeric throws whatever the
    // point is; a numeric value for a bad point is only logged and dropped.
    const double v = JsonNumber::from_json(value).value();
    if (point < 0 || point >= SCALING_MAP_POINTS) {
        log::error("ScalingMap: Index error setting bin");
        return;
    }
    scaled[static_cast<std::size_t>(point)] = JsonNumber(v);
}

// ---- channels ----

void AnalogChannel::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    BaseChannel::fromJson(json);
    merge_member(json, "scalMod", scalingMode, whole_int("scalMod"));
    merge_member(json, "scaling", linearScaling, number("scaling"));
    merge_member(json, "offset", linearOffset, number("offset"));
    merge_member(json, "alpha", alpha, number("alpha"));
    // Merged into the existing map, so points the JSON doesn't give keep their values.
    if (auto it = json.find("map"); it != json.end() && json_present(*it)) scalingMap.fromJson(*it);
    // Comes last: a member that fails to convert throws before this line, and the flag isn't
    // cleared here for a half-read channel.
    stale = false;
}

ConfigJson AnalogChannel::toJson() const {
    ConfigJson json = toBaseJson();
    json["scalMod"] = scalingMode;
    json["scaling"] = linearScaling.to_json();
    json["offset"] = linearOffset.to_json();
    json["alpha"] = alpha.to_json();
    json["map"] = scalingMap.toJson();
    return json;
}

void TimerChannel::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    BaseChannel::fromJson(json);
    merge_member(json, "mode", mode, whole_int("mode"));
    merge_member(json, "speed", speed, whole_int("speed"));
    merge_member(json, "ppr", pulsePerRev,
                 [](const ConfigJson& v) { return JsonNumber::from_json(v, "ppr").value(); });
    merge_member(json, "st", slowTimer, number("st"));
    merge_member(json, "alpha", alpha, number("alpha"));
    stale = false;
}

ConfigJson TimerChannel::toJson() const {
    ConfigJson json = toBaseJson();
    json["mode"] = mode;
    json["speed"] = speed;
    // pulsePerRev is a plain double and doesn't remember how it was written, so whole values go
    // out as integers: 2.0 as 2, but 0.5 as 0.5. The limit keeps the cast within long long and
    // sends infinity, which equals its own floor, to the other branch.
    if (pulsePerRev == std::floor(pulsePerRev) && std::fabs(pulsePerRev) < 1e15)
        json["ppr"] = static_cast<long long>(pulsePerRev);
    else
        json["ppr"] = pulsePerRev;
    json["st"] = slowTimer.to_json();
    json["alpha"] = alpha.to_json();
    return json;
}

void GpioChannel::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    BaseChannel::fromJson(json);
    merge_member(json, "mode", mode, whole_int("mode"));
    stale = false;
}

ConfigJson GpioChannel::toJson() const {
    ConfigJson json = toBaseJson();
    json["mode"] = mode;
    return json;
}

void PwmChannel::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    BaseChannel::fromJson(json);
    // The int members go through whole_int, so the text passed to it names the JSON key being
    // converted.
    merge_member(json, "outMode", outputMode, whole_int("outMode"));
    merge_member(json, "logMode", loggingMode, whole_int("logMode"));
    merge_member(json, "stDutyCyc", startupDutyCycle, whole_int("stDutyCyc"));
    merge_member(json, "stPeriod", startupPeriod, whole_int("stPeriod"));
    stale = false;
}

ConfigJson PwmChannel::toJson() const {
    ConfigJson json = toBaseJson();
    json["outMode"] = outputMode;
    json["logMode"] = loggingMode;
    json["stDutyCyc"] = startupDutyCycle;
    json["stPeriod"] = startupPeriod;
    return json;
}

void ImuChannel::fromJson(const ConfigJson& json) {
    if (!json_present(json)) return;
    BaseChannel::fromJson(json);
    merge_member(json, "mode", mode, whole_int("mode"));
    merge_member(json, "chan", chan, whole_int("chan"));
    // zeroValue is a long long, so it is read with json_whole rather than the int converter of its
    // neighbours.
    merge_member(json, "zeroVal", zeroValue,
                 [](const ConfigJson& v) { return json_whole(v, "zeroVal"); });
    merge_member(json, "alpha", alpha, number("alpha"));
    stale = false;
}

ConfigJson ImuChannel::toJson() const {
    ConfigJson json = toBaseJson();
    json["mode"] = mode;
    json["chan"] = chan;
    json["zeroVal"] = zeroValue;
    json["alpha"] = alpha.to_json();
    return json;
}

}  // namespace dravik
