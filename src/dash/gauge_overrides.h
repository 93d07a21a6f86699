#pragma once
// The effective range, precision and colour of one channel in one gauge: the
// gauge record's per-channel override object where it has a value, else the
// channel's own metadata. Also the defaults the channel preferences dialog
// fills in, and the step of its value fields.
#include <nlohmann/json.hpp>
#include <string>

#include "dash/colors.h"
#include "live/channel_data.h"
#include "live/channel_meta.h"

namespace dravik {

struct GaugeOverrides {
    double minval = 0;
    double maxval = 100;
    int precision = 0;
    bool autoselect_color = true;
    Rgba base_color{1, 1, 1, 1};

    bool is_plus_minus_gauge() const { return minval < 0 && 0 < maxval; }
    double minmax_range() const;
};

inline constexpr int MAX_OVERRIDE_PRECISION = 6;

// gauge_config[channel_group_key]["overrides"][channel] over the series' own
// min, max and precision. Values of the wrong type are ignored (the series'
// value stands); precision is truncated to a whole number and kept in 0..6.
GaugeOverrides select_overrides(const nlohmann::json& gauge_config, const ChannelData& channel_data,
                                const std::string& channel_group_key,
                                ColorSequence& color_sequence);

// The override object the channel preferences dialog edits: the stored one
// with missing keys filled in (min and max from the channel's metadata, or
// -1000 and 1000 without any; precision 2; auto colour; white).
nlohmann::json filled_override_object(const nlohmann::json& stored, const ChannelMeta* meta);

// The step of the dialog's min and max fields for a range and a precision.
double override_value_step(double min, double max, int precision);

// The value clamped to [minval, maxval] as a percentage of the range (a zero
// range counts as 1).
double value_to_percent(double value, double minval, double maxval);

}  // namespace dravik
