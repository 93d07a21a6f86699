/*
 * Lays a gauge's stored JSON settings over a channel's own range and precision and picks its
 * colour. Each setting falls back on its own, so one bad member does not discard the others. The
 * remaining functions supply complete settings for editing, a step for the value fields and a
 * value's percentage of a range.
 */
#include "dash/gauge_overrides.h"

#include <algorithm>
#include <cmath>

namespace dravik {

using nlohmann::json;

// The floor keeps the result above 0 for an empty or reversed range, so it can serve as a divisor.
double GaugeOverrides::minmax_range() const { return std::max(1e-09, maxval - minval); }

namespace {

// Checks that each level is an object before searching it, and gives null at the first that is
// missing or of another type. The result points into gauge_config, so it must not outlive or be
// used after changes to that record.
const json* override_object(const json& gauge_config, const std::string& group,
                            const std::string& channel) {
    if (!gauge_config.is_object()) return nullptr;
    const auto g = gauge_config.find(group);
    if (g == gauge_config.end() || !g->is_object()) return nullptr;
    const auto o = g->find("overrides");
    if (o == g->end() || !o->is_object()) return nullptr;
    const auto c = o->find(channel);
    return c == o->end() || !c->is_object() ? nullptr : &*c;
}

std::optional<double> finite_member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

int clamp_precision(double precision) {
    return static_cast<int>(
        std::clamp(std::trunc(precision), 0.0, static_cast<double>(MAX_OVERRIDE_PRECISION)));
}

}  // namespace

GaugeOverrides select_overrides(const json& gauge_config, const ChannelData& channel_data,
                                const std::string& channel_group_key,
                                ColorSequence& color_sequence) {
    GaugeOverrides result;
    result.minval = channel_data.min;
    result.maxval = channel_data.max;
    result.precision = channel_data.precision;
    const std::string channel = channel_data.channel.value_or("");
    if (const json* o = override_object(gauge_config, channel_group_key, channel)) {
        if (auto v = finite_member(*o, "min_value")) result.minval = *v;
        if (auto v = finite_member(*o, "max_value")) result.maxval = *v;
        if (auto v = finite_member(*o, "precision")) result.precision = clamp_precision(*v);
        if (const auto a = o->find("autoselect_color"); a != o->end() && a->is_boolean())
            result.autoselect_color = a->get<bool>();
        // A stored colour counts only when automatic choice is off; if it is missing or cannot be
        // read, the default white stays.
        if (!result.autoselect_color) {
            const auto c = o->find("base_color");
            if (c != o->end())
                if (auto color = color_from_json(*c)) result.base_color = *color;
        }
    }
    // Decided after the overrides are read, so the colour sequence is asked only for channels
    // whose colour is automatic.
    if (result.autoselect_color) result.base_color = color_sequence.get_channel_color(channel);
    return result;
}

// Only the presence of a key is tested, so stored values stay even when their type is wrong.
// Anything but an object is replaced by a fresh one.
json filled_override_object(const json& stored, const ChannelMeta* meta) {
    json o = stored.is_object() ? stored : json::object();
    if (!o.contains("min_value")) o["min_value"] = meta ? meta->min : -1000.0;
    if (!o.contains("max_value")) o["max_value"] = meta ? meta->max : 1000.0;
    if (!o.contains("precision")) o["precision"] = 2;
    if (!o.contains("autoselect_color")) o["autoselect_color"] = true;
    if (!o.contains("base_color")) o["base_color"] = json::array({1.0, 1.0, 1.0, 1.0});
    return o;
}

// A hundredth of the range, lowered to 10, 100 or 1000 once it is that large: 0 to 5000 gives 50,
// hence 10. Steps from 1 up to 10 stay as they are, so 0 to 250 gives 2.5. With precision 0 a
// smaller step becomes 1, as for 0 to 50, where 0.5 would not be a whole number.
double override_value_step(double min, double max, int precision) {
    const double step = std::fabs(max - min) / 100.0;
    if (step >= 1000) return 1000;
    if (step >= 100) return 100;
    if (step >= 10) return 10;
    if (step == 0 || !std::isfinite(step) || (step < 1 && precision == 0)) return 1;
    return step;
}

double value_to_percent(double value, double minval, double maxval) {
    double range = maxval - minval;
    if (range == 0 || !std::isfinite(range)) range = 1;
    // The bounds are sorted for std::clamp, so a reversed range works too. In -50 to 150 the value
    // 0 gives 25 percent; with equal bounds the result is 0.
    const double clamped = std::clamp(value, std::min(minval, maxval), std::max(minval, maxval));
    return (clamped - minval) / range * 100.0;
}

}  // namespace dravik
