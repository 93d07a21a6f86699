#pragma once
// One channel's series of values from one data source, as handed to gauges
// and charts. Values may be null (a channel without a value at an instant).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/series.h"
#include "live/source_ref.h"

namespace dravik {

class ChannelData {
  public:
    using Values = std::vector<std::optional<double>>;

    std::optional<Values> values;
    std::optional<std::string> channel;
    std::string units;
    double min = 0;
    double max = 0;
    int precision = 0;
    std::optional<SourceRef> source;
    std::string name;
    // When set, the values are read from here (the live ring) instead of `values`.
    std::shared_ptr<const SeriesValues> view;

    // The number of values and the value at an index, from the view or the list.
    std::size_t count() const;
    std::optional<double> value_at(std::size_t index) const;

    // 0 when the list is empty or absent (and for a null entry).
    double get_last_value() const;
    double get_first_value() const;
    bool has_values() const;
    // The value at index floor(pct x count); 0 past the end.
    double get_value_at_percent(double pct) const;

    // "ChannelData (3_12): Speed(mph): min/max:0/150 prec:0"
    std::string to_string() const;
};

}  // namespace dravik
