/*
 * Reduces a long series to one minimum and maximum per plot column without reading every sample
 * each time. MinMaxPyramid stores the ranges of blocks of FANOUT entries, level upon level, and
 * PlotXAxis gives each row its x and finds rows by x. decimate joins them: it turns column edges
 * into row ranges and queries the pyramid, or scans the rows when x is not in order. Both classes
 * point at the series instead of copying it, and must be rebuilt or extended after it changes and
 * before they are queried.
 */
#include "dash/minmax_pyramid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dravik {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The starting point for merging: any finite value is below INF and above -INF, so the first one
// replaces both ends.
MinMax empty_range() { return MinMax{INF, -INF, false}; }

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

}  // namespace

void MinMaxPyramid::rebuild(const ChannelData* values) {
    values_ = values;
    size_ = 0;
    levels_.clear();
    extend_from(0);
}

// Suits a series that only grew at its end. Finished blocks are not read again, so values that
// moved or changed need rebuild.
void MinMaxPyramid::extend() { extend_from(size_); }

void MinMaxPyramid::extend_from(std::size_t old_size) {
    const std::size_t n = values_ ? values_->count() : 0;
    size_ = n;
    std::size_t below_old = old_size, below_new = n;  // entries of the level underneath
    // Levels are added until one holds a single entry: with a FANOUT of 4, 10 samples give 3
    // blocks and then 1. A series of one sample or none needs no level.
    for (std::size_t level = 0; below_new > 1; ++level) {
        const std::size_t old_blocks = ceil_div(below_old, FANOUT);
        const std::size_t new_blocks = ceil_div(below_new, FANOUT);
        if (level == levels_.size()) levels_.emplace_back();
        Level& l = levels_[level];
        l.min.resize(new_blocks);
        l.max.resize(new_blocks);
        l.gap.resize(new_blocks);
        // The last old block may have been partial: recompute it with the new ones.
        for (std::size_t b = old_blocks == 0 ? 0 : old_blocks - 1; b < new_blocks; ++b) {
            MinMax acc = empty_range();
            const std::size_t first = b * FANOUT, last = std::min(below_new, first + FANOUT);
            if (level == 0)
                add_raw(first, last, acc);
            else
                add_level(level - 1, first, last, acc);
            l.min[b] = acc.min;
            l.max[b] = acc.max;
            l.gap[b] = acc.has_gap;
        }
        below_old = old_blocks;
        below_new = new_blocks;
    }
}

// A missing value marks a gap; NaN and infinities are passed over and leave both the range and the
// gap flag alone.
void MinMaxPyramid::add_raw(std::size_t first, std::size_t last, MinMax& acc) const {
    for (std::size_t i = first; i < last; ++i) {
        const std::optional<double> v = values_->value_at(i);
        if (!v) {
            acc.has_gap = true;
        } else if (std::isfinite(*v)) {
            acc.min = std::min(acc.min, *v);
            acc.max = std::max(acc.max, *v);
        }
    }
}

void MinMaxPyramid::add_level(std::size_t level, std::size_t first, std::size_t last,
                              MinMax& acc) const {
    const Level& l = levels_[level];
    // A block without finite values still holds INF and -INF, so merging it changes nothing.
    for (std::size_t b = first; b < last; ++b) {
        acc.min = std::min(acc.min, l.min[b]);
        acc.max = std::max(acc.max, l.max[b]);
        acc.has_gap = acc.has_gap || l.gap[b];
    }
}

MinMax MinMaxPyramid::query(std::size_t first, std::size_t last) const {
    // With a FANOUT of 4 and 13 samples, the range 2 to 13 reads samples 2 and 3 raw. Samples 4 to
    // 12 are covered by blocks 1 to 3 of the first level, the last of them partial.
    MinMax acc = empty_range();
    std::size_t lo = first, hi = std::min(last, size_);
    // Level 0 is the raw samples; level k + 1 the blocks of levels_[k]. At each
    // level the loose entries at both ends are read and the whole blocks
    // between them are left to the level above. The series' last block may be
    // partial: when the range runs to the end, that block is whole for it.
    for (std::size_t level = 0; lo < hi; ++level) {
        const std::size_t entries = level == 0 ? size_ : levels_[level - 1].min.size();
        auto add = [&](std::size_t a, std::size_t b) {
            if (a >= b) return;
            if (level == 0)
                add_raw(a, b, acc);
            else
                add_level(level - 1, a, b, acc);
        };
        const std::size_t block_lo = ceil_div(lo, FANOUT);
        const std::size_t block_hi = hi == entries ? ceil_div(hi, FANOUT) : hi / FANOUT;
        // No whole block lies between the ends, or there is no higher level, so the rest is read
        // here and the climb stops.
        if (level >= levels_.size() || block_lo >= block_hi) {
            add(lo, hi);
            break;
        }
        add(lo, block_lo * FANOUT);
        if (hi != entries) add(block_hi * FANOUT, hi);
        lo = block_lo;
        hi = block_hi;
    }
    return acc;
}

std::size_t MinMaxPyramid::memory_bytes() const {
    // Counts reserved capacity, not used size. The series itself is left out because the pyramid
    // does not own it. min and max are resized together, hence the factor 2.
    std::size_t bytes = levels_.capacity() * sizeof(Level);
    for (const Level& l : levels_)
        bytes += l.min.capacity() * 2 * sizeof(double) + l.gap.capacity() / 8;
    return bytes;
}

void PlotXAxis::rebuild(const ChannelData* x_values, std::size_t value_count, double offset) {
    x_ = x_values;
    offset_ = offset;
    // A count of 0 makes extend check the order from the first row, with the flag and the limits
    // reset to match.
    count_ = 0;
    ordered_ = true;
    min_x_.reset();
    max_x_.reset();
    extend(value_count);
}

void PlotXAxis::extend(std::size_t value_count) {
    const std::size_t from = count_;
    count_ = value_count;
    check_order(from);
}

std::optional<double> PlotXAxis::x_at(std::size_t index) const {
    if (!x_ || index >= count_) return std::nullopt;
    // The x series may be shorter or longer than the values: with 100 x values for 200 rows, row
    // 51 reads x 25. The 128-bit product cannot overflow before the division.
    const std::size_t xn = x_->count();
    // floor(i x r) with r = xn / count_, in integers so that it never rounds past the end
    const std::size_t xi =
        static_cast<std::size_t>((static_cast<unsigned __int128>(index) * xn) / count_);
    const std::optional<double> x = x_->value_at(xi);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    return *x - offset_;
}

void PlotXAxis::check_order(std::size_t from) {
    double previous = -std::numeric_limits<double>::infinity();
    // Continues from the last row checked, so that a step back between old and new rows is
    // noticed.
    if (from > 0) {
        if (const auto x = x_at(from - 1)) previous = *x;
    }
    for (std::size_t i = from; i < count_; ++i) {
        const std::optional<double> x = x_at(i);
        // One row without x clears the flag until the next rebuild. The binary searches rely on
        // this: they dereference x_at unchecked, which is valid only if every row has an x.
        if (!x) {
            ordered_ = false;
            continue;
        }
        // Equal neighbours still count as ordered.
        if (*x < previous) ordered_ = false;
        previous = *x;
        if (!min_x_ || *x < *min_x_) min_x_ = x;
        if (!max_x_ || *x > *max_x_) max_x_ = x;
    }
}

std::size_t PlotXAxis::first_at_or_after(double x) const {
    // Halves the rows when x never falls; otherwise takes the first match in row order, skipping
    // rows without x. Either way count_ means that no row matches.
    if (ordered_) {
        std::size_t lo = 0, hi = count_;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (*x_at(mid) < x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    for (std::size_t i = 0; i < count_; ++i)
        if (const auto xi = x_at(i); xi && *xi >= x) return i;
    return count_;
}

std::size_t PlotXAxis::first_after(double x) const {
    // Differs from first_at_or_after on equal values: for x of 1, 2, 2, 3 and a limit of 2, that
    // one returns row 1 and this one row 3.
    if (ordered_) {
        std::size_t lo = 0, hi = count_;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (*x_at(mid) <= x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    for (std::size_t i = 0; i < count_; ++i)
        if (const auto xi = x_at(i); xi && *xi > x) return i;
    return count_;
}

// These are the smallest and largest x, which differ from those of the first and last rows when x
// goes back.
std::optional<double> PlotXAxis::first_x() const { return min_x_; }
std::optional<double> PlotXAxis::last_x() const { return max_x_; }

namespace {

// Where the line enters or leaves a column: the sample's own value when it is
// finite, else the middle of the column.
double edge_value(const ChannelData* values, std::size_t index, const PlotColumn& column) {
    const std::optional<double> v = values ? values->value_at(index) : std::nullopt;
    return v && std::isfinite(*v) ? *v : (column.min + column.max) / 2;
}

void add_sample(PlotColumn& column, std::optional<double> v) {
    if (!v) {
        column.has_gap = true;
        return;
    }
    // Ignored without marking a gap, as in add_raw, so both paths of decimate treat such values
    // alike.
    if (!std::isfinite(*v)) return;
    if (!column.has_points) {
        column.min = column.max = column.first = *v;
        column.has_points = true;
    }
    column.min = std::min(column.min, *v);
    column.max = std::max(column.max, *v);
    column.last = *v;
}

}  // namespace

void decimate(const MinMaxPyramid& pyramid, const PlotXAxis& axis, double x0, double x1,
              std::span<PlotColumn> out) {
    for (PlotColumn& c : out) c = PlotColumn{};
    const std::size_t columns = out.size();
    // Rows beyond the shorter of the two have no value or no x to plot.
    const std::size_t n = std::min(pyramid.size(), axis.size());
    // Written as a negation so that a NaN limit also returns, leaving the columns blank. Equal
    // limits are allowed and give a width of 0.
    if (columns == 0 || n == 0 || !(x1 >= x0)) return;
    const double width = (x1 - x0) / static_cast<double>(columns);
    const ChannelData* values = pyramid.values();
    if (axis.ordered()) {
        // Where one column ends the next begins, so each edge is searched once and no row lands in
        // two columns.
        std::size_t first = axis.first_at_or_after(x0);
        for (std::size_t c = 0; c < columns && first < n; ++c) {
            // Columns leave out their right edge, except the last, which includes x1. From 0 to 10
            // in 5 columns, x = 4 falls in column 2, and x = 10 stays in column 4 instead of being
            // lost.
            const std::size_t last =
                c + 1 == columns ? axis.first_after(x1)
                                 : axis.first_at_or_after(x0 + width * static_cast<double>(c + 1));
            const std::size_t end = std::min(last, n);
            if (first < end) {
                const MinMax range = pyramid.query(first, end);
                PlotColumn& column = out[c];
                column.has_gap = range.has_gap;
                if (!range.empty()) {
                    column.has_points = true;
                    column.min = range.min;
                    column.max = range.max;
                    // min and max must be set first, because edge_value falls back on their middle
                    // when the sample is missing or not finite.
                    column.first = edge_value(values, first, column);
                    column.last = edge_value(values, end - 1, column);
                }
            }
            first = std::max(first, end);
        }
        return;
    }
    // x goes back somewhere: the samples of a column are not contiguous, so scan.
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> x = axis.x_at(i);
        if (!x || *x < x0 || *x > x1) continue;
        // The division gives a first guess that the loops below correct. With a width of 0 the
        // guess is column 0 and the first loop moves the sample to the last column, where the
        // ordered path puts it too.
        std::size_t c =
            width > 0 ? std::min(static_cast<std::size_t>((*x - x0) / width), columns - 1) : 0;
        // the same column boundaries as the ordered path, whatever the division rounded to
        while (c + 1 < columns && *x >= x0 + width * static_cast<double>(c + 1)) ++c;
        while (c > 0 && *x < x0 + width * static_cast<double>(c)) --c;
        // Samples arrive in row order, so first and last are the earliest and latest finite rows
        // in the column, not its leftmost and rightmost points.
        add_sample(out[c], values ? values->value_at(i) : std::nullopt);
    }
}

}  // namespace dravik
