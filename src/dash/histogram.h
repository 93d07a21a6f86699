#pragma once
// Bin counts of a series between its smallest and largest value, kept equal
// to the values in the series while it grows at the end and loses values at
// the start (the live buffer).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "live/channel_data.h"

namespace dravik {

// Bin i covers [min + i x w, min + (i + 1) x w), w = (max - min) / bins; the
// maximum counts in the last bin. With min == max every value lands there.
class Histogram {
  public:
    static constexpr std::size_t DEFAULT_BINS = 20;

    Histogram(double min, double max, std::size_t bins = DEFAULT_BINS);

    double min() const { return min_; }
    double max() const { return max_; }
    bool contains(double value) const { return value >= min_ && value <= max_; }
    // Binary search over the upper bounds. Throws std::out_of_range
    // ("Histogram value out of range: ...") outside [min, max].
    std::size_t bin_of(double value) const;
    const std::vector<double>& upper_bounds() const { return upper_; }
    const std::vector<std::size_t>& counts() const { return counts_; }
    std::size_t highest_count() const;

    void add_to_bin(std::size_t bin) { ++counts_[bin]; }
    void remove_from_bin(std::size_t bin) {
        if (counts_[bin] > 0) --counts_[bin];
    }

  private:
    double min_, max_;
    std::vector<double> upper_;
    std::vector<std::size_t> counts_;
};

// The histogram of one series (read in place). Remembers the bin of every
// counted value so values that left the series can be taken out again.
class SeriesHistogram {
  public:
    explicit SeriesHistogram(std::size_t bins = Histogram::DEFAULT_BINS) : bins_(bins) {}

    // Bins between the series' smallest and largest finite value; null when it has none.
    void rebuild(const ChannelData* values);
    // The series gained `appended` values at its end and lost `removed` at its start.
    void update(std::size_t appended, std::size_t removed);
    // A new value fell outside the bins: rebuild() before drawing.
    bool needs_rebuild() const { return needs_rebuild_; }
    const std::optional<Histogram>& histogram() const { return histogram_; }
    // The bin of the value at the index, null for a missing value or no bins.
    std::optional<std::size_t> bin_at(std::size_t index) const;

  private:
    static constexpr std::int32_t NOT_COUNTED = -1;
    void count(std::size_t first, std::size_t last);

    std::size_t bins_;
    const ChannelData* values_ = nullptr;
    std::optional<Histogram> histogram_;
    std::deque<std::int32_t>
        bin_of_sample_;  // per value in the series, NOT_COUNTED for skipped ones
    bool needs_rebuild_ = false;
};

}  // namespace dravik
