/*
 * Counts a series into equal bins and keeps the counts current as the series slides. rebuild finds
 * the finite range, creates the bins and counts everything; update then takes out the values that
 * left and counts the new ones. The link between the two is a queue with one bin number per
 * sample, which must stay aligned with the series. The series is held by pointer, so it must
 * outlive its use here.
 */
#include "dash/histogram.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dravik {

// Zero bins become one. counts_ takes its size from upper_, so upper_ must stay declared before
// it.
Histogram::Histogram(double min, double max, std::size_t bins)
    : min_(min), max_(max), upper_(std::max<std::size_t>(bins, 1)), counts_(upper_.size(), 0) {
    const double width = (max - min) / static_cast<double>(upper_.size());
    for (std::size_t i = 0; i < upper_.size(); ++i)
        upper_[i] = min + static_cast<double>(i + 1) * width;
    upper_.back() = max;  // exactly, whatever the sum rounded to
}

std::size_t Histogram::bin_of(double value) const {
    if (!contains(value))
        throw std::out_of_range(
            fmt::format("Histogram value out of range: {} min, max: {},{}", value, min_, max_));
    // The first bound strictly above the value is its bin. With bounds 2, 4, 6, 8, 10, the value 4
    // goes to bin 2; 10 has no bound above it and goes to bin 4.
    const auto it = std::upper_bound(upper_.begin(), upper_.end(), value);
    return it == upper_.end() ? upper_.size() - 1 : static_cast<std::size_t>(it - upper_.begin());
}

std::size_t Histogram::highest_count() const {
    return counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end());
}

void SeriesHistogram::rebuild(const ChannelData* values) {
    values_ = values;
    histogram_.reset();
    bin_of_sample_.clear();
    needs_rebuild_ = false;
    const std::size_t n = values ? values->count() : 0;
    std::optional<double> lo, hi;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> v = values->value_at(i);
        if (!v || !std::isfinite(*v)) continue;
        lo = lo ? std::min(*lo, *v) : *v;
        hi = hi ? std::max(*hi, *v) : *v;
    }
    // Without a finite value there are no bins, yet count still queues an entry per sample.
    if (lo) histogram_.emplace(*lo, *hi, bins_);
    count(0, n);
}

void SeriesHistogram::count(std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
        const std::optional<double> v = values_->value_at(i);
        std::int32_t bin = NOT_COUNTED;
        if (v && std::isfinite(*v)) {
            if (histogram_ && histogram_->contains(*v)) {
                bin = static_cast<std::int32_t>(histogram_->bin_of(*v));
                histogram_->add_to_bin(static_cast<std::size_t>(bin));
            } else {
                // The bins are not widened here; the value stays uncounted until rebuild.
                needs_rebuild_ = true;
            }
        }
        bin_of_sample_.push_back(bin);
    }
}

void SeriesHistogram::update(std::size_t appended, std::size_t removed) {
    if (!values_) return;
    // The series has already changed, so departed values are known only by their queued bins.
    for (std::size_t i = 0; i < removed && !bin_of_sample_.empty(); ++i) {
        const std::int32_t bin = bin_of_sample_.front();
        bin_of_sample_.pop_front();
        if (bin != NOT_COUNTED && histogram_)
            histogram_->remove_from_bin(static_cast<std::size_t>(bin));
    }
    const std::size_t n = values_->count();
    // What we hold must line up with the series again; if it does not, count afresh.
    if (bin_of_sample_.size() + appended != n) {
        rebuild(values_);
        return;
    }
    count(n - appended, n);
}

std::optional<std::size_t> SeriesHistogram::bin_at(std::size_t index) const {
    if (index >= bin_of_sample_.size() || bin_of_sample_[index] == NOT_COUNTED) return std::nullopt;
    return static_cast<std::size_t>(bin_of_sample_[index]);
}

}  // namespace dravik
