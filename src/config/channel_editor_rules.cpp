/*
 * Does the arithmetic and text work behind channel editing in functions that keep no state.
 * Smoothing converts between slider position and factor in both directions, and choice lists are
 * copied from the configuration fields, sorted, then searched by value. Scaling plots come from an
 * analog channel's stored map or from evenly spaced voltages, depending on its mode.
 */
#include "config/channel_editor_rules.h"

#include <QChar>
#include <algorithm>
#include <cmath>

namespace dravik {

double smoothing_alpha(int slider) {
    // Position 0 stands apart from the linear part, where the formula would give 0.1 instead of
    // 1.0. Position 500000 gives 0.05 and the top end gives 0.
    if (slider <= MIN_SMOOTHING_RANGE) return MIN_SMOOTHING;
    return (MAX_SMOOTHING_RANGE - std::min(slider, MAX_SMOOTHING_RANGE)) * ALPHA_SMOOTHING_FACTOR;
}

int smoothing_slider(double alpha) {
    if (alpha == MIN_SMOOTHING) return MIN_SMOOTHING_RANGE;
    // Inverts the linear formula: 0.05 gives 500000. The result is rounded, as the inexact factor
    // can land just below a whole number and a plain cast would lose one.
    const double slider = MAX_SMOOTHING_RANGE - alpha / ALPHA_SMOOTHING_FACTOR;
    // A factor above 0.1 lies beyond the slider's range: it shows at its end.
    return static_cast<int>(
        std::llround(std::clamp(slider, static_cast<double>(MIN_SMOOTHING_RANGE),
                                static_cast<double>(MAX_SMOOTHING_RANGE))));
}

std::string smoothing_label(int slider) {
    if (slider <= MIN_SMOOTHING_RANGE) return "Min";
    if (slider >= MAX_SMOOTHING_RANGE) return "Max";
    // Integer division drops the remainder: 9999 shows "0" and 999999 shows "99".
    return std::to_string(slider / 10000);
}

double channel_spin_step(double min, double max, int precision) {
    // A hundredth of the range, lowered to 10, 100 or 1000 once it reaches them: a range of 5000
    // gives 50, then 10. Steps from 1 up to 10 stay as computed.
    double step = (max - min) / 100;
    if (step >= 1000)
        step = 1000;
    else if (step >= 100)
        step = 100;
    else if (step >= 10)
        step = 10;
    // Without decimals a step below 1 could not be shown, so a range of 5 steps by 1 at precision
    // 0 but by 0.05 at precision 2. An empty range also gets 1.
    if ((step < 1 && precision == 0) || step == 0) step = 1;
    return step;
}

double clamped_channel_min(double min, double current_max) { return std::min(min, current_max); }

double clamped_channel_max(double max, double current_min) { return std::max(max, current_min); }

bool is_non_channel_name_char(char32_t c) {
    return !(QChar::isLetterOrNumber(c) || c == U' ' || c == U'_');
}

std::string trimmed_channel_text(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    // Text of spaces alone must leave here, since substr throws when its start is npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string sample_rate_label(int rate) {
    return rate == 0 ? "Disabled" : std::to_string(rate) + "Hz";
}

std::string channel_item_title(const BaseChannel* channel) {
    if (!channel) return "Unknown Channel";
    return channel->name + " (" + sample_rate_label(channel->sampleRate) + ")";
}

const FieldChoice* ChoiceList::find(double value) const {
    for (const FieldChoice& c : choices)
        if (same_config_value(c.value, value)) return &c;
    return nullptr;
}

int ChoiceList::index_of(double value) const {
    // find returns a pointer into this same vector, so the subtraction yields the index.
    if (const FieldChoice* c = find(value)) return static_cast<int>(c - choices.data());
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].label == default_label) return static_cast<int>(i);
    // Also the result for an empty list, so 0 does not prove that an entry exists.
    return 0;
}

ChoiceList field_choice_list(const std::string& field_path, std::string default_label) {
    ChoiceList list{{}, std::move(default_label)};
    if (const ConfigField* field = find_config_field(field_path)) list.choices = field->choices;
    // Sorts the copy, leaving the field table alone. Equal values keep their declared order, so
    // find returns the first declared. Choice values must be numeric, or get throws.
    std::stable_sort(list.choices.begin(), list.choices.end(),
                     [](const FieldChoice& a, const FieldChoice& b) {
                         return a.value.get<double>() < b.value.get<double>();
                     });
    return list;
}

std::array<ScalingPlotPoint, SCALING_MAP_POINTS> scaling_plot_points(const AnalogChannel& channel) {
    std::array<ScalingPlotPoint, SCALING_MAP_POINTS> points;
    for (int i = 0; i < SCALING_MAP_POINTS; ++i) {
        ScalingPlotPoint& p = points[static_cast<std::size_t>(i)];
        if (channel.scalingMode == ANALOG_SCALING_MODE_MAP) {
            p = {channel.scalingMap.getVolts(i), channel.scalingMap.getScaled(i)};
            continue;
        }
        // Starting with 5.0 keeps the division in floating point: i = 1 gives 1.25, where integers
        // would give 1.
        p.volts = 5.0 * i / (SCALING_MAP_POINTS - 1);
        p.scaled = channel.scalingMode == ANALOG_SCALING_MODE_LINEAR
                       ? p.volts * channel.linearScaling + channel.linearOffset
                       : p.volts;
    }
    return points;
}

}  // namespace dravik
