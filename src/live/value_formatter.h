#pragma once
// The formatter a gauge uses for a channel, chosen by the channel's type in
// the system catalogue: time channels as lap times, UTC channels as times of
// day, position channels as "---", everything else as a fixed-point number.
#include <functional>
#include <optional>
#include <string>

#include "live/system_channels.h"

namespace dravik {

using ValueFormatter = std::function<std::string(std::optional<double>)>;

// Shown for a missing value by the number format, and always for position channels.
inline constexpr const char* NO_VALUE_TEXT = "---";

ValueFormatter value_formatter_for_type(int channel_type, int precision);
// A channel missing from the catalogue gets the number format.
ValueFormatter get_value_formatter(const SystemChannels& catalogue, const std::string& channel,
                                   int precision);

}  // namespace dravik
