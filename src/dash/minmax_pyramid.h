#pragma once
// Line-chart decimation without copying a series. A MinMaxPyramid keeps, per
// block of 16 samples (and per block of 16 blocks, and so on), the smallest
// and largest finite value and whether a null value lies in the block, so the
// minimum and maximum of any index range come from O(16 x levels) reads.
// PlotXAxis maps a sample index to its x (time or distance) through the x
// series; decimate() turns a visible x range into one column per pixel.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "live/channel_data.h"

namespace dravik {

struct MinMax {
    double min;
    double max;
    bool has_gap;  // a null value lies in the range
    bool empty() const { return min > max; }
};

class MinMaxPyramid {
  public:
    static constexpr std::size_t FANOUT = 16;

    MinMaxPyramid() = default;
    // Reads `values` (kept by the caller, never copied) and builds every level.
    explicit MinMaxPyramid(const ChannelData* values) { rebuild(values); }

    void rebuild(const ChannelData* values);
    // The series grew at its end: recomputes only the last block of each level.
    void extend();

    std::size_t size() const { return size_; }
    const ChannelData* values() const { return values_; }
    // The smallest and largest finite value over [first, last), NaN and
    // infinities skipped; empty() when there is none.
    MinMax query(std::size_t first, std::size_t last) const;
    // Bytes the levels take (what the chart adds on top of the series).
    std::size_t memory_bytes() const;

  private:
    struct Level {
        std::vector<double> min, max;  // per block; min > max when the block has no finite value
        std::vector<bool> gap;
    };
    void extend_from(std::size_t old_size);
    void add_raw(std::size_t first, std::size_t last, MinMax& acc) const;
    void add_level(std::size_t level, std::size_t first, std::size_t last, MinMax& acc) const;

    const ChannelData* values_ = nullptr;
    std::size_t size_ = 0;
    std::vector<Level> levels_;  // levels_[0] covers blocks of FANOUT samples
};

// The x of each sample: the x series' value at floor(i x r), r = x count /
// value count, less `offset` (the lap's first time in time mode).
class PlotXAxis {
  public:
    PlotXAxis() = default;
    PlotXAxis(const ChannelData* x_values, std::size_t value_count, double offset) {
        rebuild(x_values, value_count, offset);
    }
    void rebuild(const ChannelData* x_values, std::size_t value_count, double offset);
    // More values arrived (same x series, which grew as well).
    void extend(std::size_t value_count);

    std::size_t size() const { return count_; }
    // Null when the x series has no finite value there.
    std::optional<double> x_at(std::size_t index) const;
    // True while every x is finite and never decreases: searches are binary.
    bool ordered() const { return ordered_; }
    // The first sample whose x is >= x (lower) or > x (upper); size() when
    // none. Binary search while ordered, a scan otherwise.
    std::size_t first_at_or_after(double x) const;
    std::size_t first_after(double x) const;
    // The smallest and largest known x (null when there is none).
    std::optional<double> first_x() const;
    std::optional<double> last_x() const;

  private:
    void check_order(std::size_t from);

    const ChannelData* x_ = nullptr;
    std::size_t count_ = 0;
    double offset_ = 0;
    bool ordered_ = true;
    std::optional<double> min_x_, max_x_;
};

// One pixel column of a decimated line.
struct PlotColumn {
    double min = 0, max = 0;     // finite values of the samples in the column
    double first = 0, last = 0;  // where the line enters and leaves the column
    bool has_points = false;
    bool has_gap = false;  // a null value lies in the column: the line breaks there
};

// Fills `out` (one entry per pixel column) for the x range [x0, x1]: column c
// holds the samples with x in [x0 + c x w, x0 + (c + 1) x w), w = (x1 - x0) /
// columns, the last column also x1. Ordered x use the pyramid; otherwise every
// sample is scanned. Allocates nothing.
void decimate(const MinMaxPyramid& pyramid, const PlotXAxis& axis, double x0, double x1,
              std::span<PlotColumn> out);

}  // namespace dravik
