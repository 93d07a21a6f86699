#pragma once
// The number and text rules of the channel editors, without their widgets:
// the smoothing slider and the factor it stands for, the step of a channel's
// min/max spin fields, how min and max hold each other in, what a channel
// name may hold, the list items' titles and the labels of choice lists.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "config/base_channel.h"
#include "config/config_fields.h"
#include "config/sensor_channels.h"

namespace dravik {

// The smoothing slider runs over whole numbers; more is smoother.
inline constexpr int MIN_SMOOTHING_RANGE = 0;
inline constexpr int MAX_SMOOTHING_RANGE = 1000000;
inline constexpr double ALPHA_SMOOTHING_FACTOR = 1e-07;
inline constexpr double DISPLAY_SCALING = 0.01;
inline constexpr double MIN_SMOOTHING = 1.0;  // the factor of no smoothing

// A typed channel name holds at most this many characters.
inline constexpr std::size_t CHANNEL_NAME_MAX_LENGTH = 11;

// The smoothing factor of a slider value: 1.0 (none) at 0.
double smoothing_alpha(int slider);
// The slider value showing a factor: 0 for 1.0, within the slider's range.
int smoothing_slider(double alpha);
// The value label under the slider: "Min", "Max", else 0 to 100.
std::string smoothing_label(int slider);

// The step of the min and max spin fields for a channel's range.
double channel_spin_step(double min, double max, int precision);
// A min above the current max becomes the max; a max below the current min
// becomes the min.
double clamped_channel_min(double min, double current_max);
double clamped_channel_max(double max, double current_min);

// Characters a typed channel name cannot hold (anything but letters, digits,
// spaces and underscores).
bool is_non_channel_name_char(char32_t c);
// Leading and trailing spaces removed.
std::string trimmed_channel_text(const std::string& text);

// "Disabled" for 0, else "50Hz".
std::string sample_rate_label(int rate);
// The channel list item's title: "RPM (50Hz)"; "Unknown Channel" without a record.
std::string channel_item_title(const BaseChannel* channel);

// A choice list of an editor: its labels in value order, and the label a
// value shows (the list's default label for a value it does not hold).
struct ChoiceList {
    std::vector<FieldChoice> choices;  // sorted by value
    std::string default_label;

    // The index of the value's choice, else of the default label's.
    int index_of(double value) const;
    // The choice of that value, or null.
    const FieldChoice* find(double value) const;
};
// The choices of a configuration field ("timerCfg.*.mode") sorted by value,
// with the default label.
ChoiceList field_choice_list(const std::string& field_path, std::string default_label);

// The scaling plot's five points: (v, v) raw, (v, v x scaling + offset)
// linear, at v = 0, 1.25, 2.5, 3.75, 5; the map's points when mapped.
struct ScalingPlotPoint {
    double volts = 0, scaled = 0;
};
std::array<ScalingPlotPoint, SCALING_MAP_POINTS> scaling_plot_points(const AnalogChannel& channel);

}  // namespace dravik
