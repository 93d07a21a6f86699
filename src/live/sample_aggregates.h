#pragma once
// Running minimum, mean and maximum of channels, kept per lap while recording
// and importing.
#include <limits>
#include <optional>
#include <string>

#include "live/ordered_map.h"

namespace dravik {

class ChannelAggregate {
  public:
    double min_val = std::numeric_limits<double>::infinity();
    double max_val = -std::numeric_limits<double>::infinity();
    double avg_val = 0;

    // A null value counts as 0.
    void update(std::optional<double> value) {
        const double v = value.value_or(0.0);
        if (v < min_val) min_val = v;
        if (v > max_val) max_val = v;
        ++count_;
        avg_val += (v - avg_val) / static_cast<double>(count_);
    }
    // The same value seen `times` times in a row.
    void update(std::optional<double> value, long long times) {
        if (times <= 0) return;
        const double v = value.value_or(0.0);
        if (v < min_val) min_val = v;
        if (v > max_val) max_val = v;
        count_ += times;
        avg_val += (v - avg_val) * static_cast<double>(times) / static_cast<double>(count_);
    }
    long long count() const { return count_; }

  private:
    long long count_ = 0;
};

class SampleAggregates {
  public:
    OrderedMap<ChannelAggregate> samples;  // channel name -> statistics, first use first

    void update(const std::string& channel, std::optional<double> value) {
        ChannelAggregate* aggregate = samples.find(channel);
        if (!aggregate) aggregate = &samples.insert_or_assign(channel, ChannelAggregate{});
        aggregate->update(value);
    }
    template <typename Map>
    void update_all(const Map& values) {
        for (const auto& [channel, value] : values) update(channel, value);
    }
    void reset() { samples.clear(); }
};

}  // namespace dravik
