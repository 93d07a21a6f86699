#pragma once
// Channel series for tests: bare values, or a stored lap's series with its
// channel, range and source.
#include <optional>
#include <string>
#include <vector>

#include "live/channel_data.h"

namespace dravik::test {

inline ChannelData series_of(std::vector<std::optional<double>> values) {
    ChannelData d;
    d.values = std::move(values);
    return d;
}

inline ChannelData stored_series(const char* channel, std::vector<std::optional<double>> values,
                                 SourceRef source, double min = 0, double max = 100,
                                 const char* name = "") {
    ChannelData d = series_of(std::move(values));
    d.channel = channel;
    d.min = min;
    d.max = max;
    d.source = source;
    d.name = name;
    return d;
}

}  // namespace dravik::test
