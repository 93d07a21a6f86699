/*
 * Turns a channel's type into a function that makes display text from an optional number. The
 * look-up by channel name only finds the type in the catalogue and then takes the same route.
 */
#include "live/value_formatter.h"

#include "core/value_format.h"

namespace dravik {

ValueFormatter value_formatter_for_type(int channel_type, int precision) {
    switch (channel_type) {
        case CHANNEL_TYPE_TIME:
            return [](std::optional<double> v) { return format_laptime(v); };
        case CHANNEL_TYPE_UTC:
            return [](std::optional<double> v) { return format_utc_millis(v); };
        case CHANNEL_TYPE_GPS:
            return [](std::optional<double>) { return std::string(NO_VALUE_TEXT); };
        default:
            // The precision is captured by value, so the formatter stays usable after this call
            // has returned.
            return [precision](std::optional<double> v) {
                return v ? format_fixed(*v, precision) : std::string(NO_VALUE_TEXT);
            };
    }
}

ValueFormatter get_value_formatter(const SystemChannels& catalogue, const std::string& channel,
                                   int precision) {
    const auto* meta = catalogue.channels.find(channel);
    // A name without an entry and an entry holding a null pointer both end up as the unknown type.
    const int type = meta && *meta ? (*meta)->type : CHANNEL_TYPE_UNKNOWN;
    return value_formatter_for_type(type, precision);
}

}  // namespace dravik
