/*
 * Reads a series for gauges and charts in the same way whether it sits in a list or in a shared
 * view. count and value_at choose the source, and the first, last and percentage readers go
 * through them.
 */
#include "live/channel_data.h"

#include <fmt/format.h>

#include <cmath>

namespace dravik {

std::string SourceRef::to_string() const {
    if (const auto* id = std::get_if<std::int64_t>(&session)) return fmt::format("{}_{}", lap, *id);
    return fmt::format("{}_{}", lap, std::get<std::string>(session));
}

std::size_t ChannelData::count() const {
    if (view) return view->size();
    return values ? values->size() : 0;
}

std::optional<double> ChannelData::value_at(std::size_t index) const {
    if (view) return view->at(index);
    if (!values || index >= values->size()) return std::nullopt;
    return (*values)[index];
}

double ChannelData::get_last_value() const {
    const std::size_t n = count();
    return n == 0 ? 0 : value_at(n - 1).value_or(0);
}

double ChannelData::get_first_value() const { return count() == 0 ? 0 : value_at(0).value_or(0); }

// Looks at the first entry only, so a series that starts with null answers false.
bool ChannelData::has_values() const { return count() > 0 && value_at(0).has_value(); }

double ChannelData::get_value_at_percent(double pct) const {
    const std::size_t n = count();
    // pct is a fraction: with 4 values 0.5 gives index 2, while 1.0 gives index 4 and so 0. The
    // negated test also turns NaN away before the cast.
    if (n == 0 || !(pct >= 0)) return 0;
    const double index = std::floor(pct * static_cast<double>(n));
    if (index >= static_cast<double>(n)) return 0;
    return value_at(static_cast<std::size_t>(index)).value_or(0);
}

std::string ChannelData::to_string() const {
    return fmt::format("ChannelData ({}): {}({}): min/max:{}/{} prec:{}",
                       source ? source->to_string() : "None", channel.value_or("None"), units, min,
                       max, precision);
}

}  // namespace dravik
