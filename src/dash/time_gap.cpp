/*
 * Turns a lap's time and distance channels into a plot of its gap to a reference lap.
 * DistanceTimes::from pairs the channels, GapReference indexes one lap's pairs by distance, and
 * compute_gap_plot asks it for the reference's time at each point of another lap, then subtracts
 * and smooths. Points are dropped from both paired vectors together, so these keep equal lengths
 * and share an index.
 */
#include "dash/time_gap.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dravik {

DistanceTimes DistanceTimes::from(const ChannelData& time, const ChannelData& distance) {
    DistanceTimes out;
    const std::size_t n = time.count(), m = distance.count();
    if (n == 0 || m == 0) return out;
    const double r = static_cast<double>(m) / static_cast<double>(n);
    out.distance.reserve(n);
    out.time.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // With 4 times and 2 distances r is 0.5, so i = 3 takes j = floor(1.5) = 1. The cap at m -
        // 1 keeps rounding in r from reaching past the end.
        const auto j =
            std::min(m - 1, static_cast<std::size_t>(std::floor(static_cast<double>(i) * r)));
        const auto t = time.value_at(i);
        const auto d = distance.value_at(j);
        if (!t || !d || !std::isfinite(*t) || !std::isfinite(*d)) continue;
        out.distance.push_back(*d);
        out.time.push_back(*t);
    }
    return out;
}

GapReference::GapReference(const DistanceTimes& lap) {
    // A repeated distance keeps the later time, so neighbouring keys in the map always differ.
    for (std::size_t i = 0; i < lap.distance.size(); ++i)
        by_distance_.insert_or_assign(lap.distance[i], lap.time[i]);
    if (!lap.time.empty()) last_time_ = lap.time.back();
}

std::optional<double> GapReference::time_at(double d) const {
    if (by_distance_.empty()) return std::nullopt;
    const auto after = by_distance_.upper_bound(d);
    if (after == by_distance_.end()) return last_time_;
    if (after == by_distance_.begin()) return after->second;
    // Both neighbours exist once the two ends are handled. Between (100, 1.0) and (200, 1.5), d =
    // 150 gives f = 0.5 and a time of 1.25.
    const auto before = std::prev(after);
    const double span = after->first - before->first;
    const double f = span > 0 ? (d - before->first) / span : 0.0;
    return before->second + f * (after->second - before->second);
}

std::vector<double> smooth_gaps(const std::vector<double>& raw, std::size_t window) {
    std::vector<double> out(raw.size());
    // A window of 0 would divide by zero below; a window of 1 passes the samples through.
    if (window == 0) window = 1;
    double sum = 0, previous = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // With window 2, raw 1, 3, 4 gives the means 1 and 2, then 2 + (4 - 2) / 2 = 3.
        if (i < window) {
            sum += raw[i];
            previous = sum / static_cast<double>(i + 1);
        } else {
            previous += (raw[i] - previous) / static_cast<double>(window);
        }
        out[i] = previous;
    }
    return out;
}

GapPlot compute_gap_plot(const DistanceTimes& lap, const GapReference* reference) {
    GapPlot plot;
    plot.distance = lap.distance;
    plot.ordered = std::is_sorted(plot.distance.begin(), plot.distance.end());
    if (!reference) {
        plot.gap.assign(lap.distance.size(), 0.0);
        return plot;
    }
    std::vector<double> raw;
    raw.reserve(lap.distance.size());
    std::vector<double> kept_distance;
    kept_distance.reserve(lap.distance.size());
    for (std::size_t i = 0; i < lap.distance.size(); ++i) {
        const auto t_ref = reference->time_at(lap.distance[i]);
        // Null comes only from an empty reference, so either every point is kept or the plot ends
        // up empty.
        if (!t_ref) continue;
        // Times are in minutes, the gap in seconds.
        raw.push_back((*t_ref - lap.time[i]) * 60.0);
        kept_distance.push_back(lap.distance[i]);
    }
    plot.distance = std::move(kept_distance);
    plot.ordered = std::is_sorted(plot.distance.begin(), plot.distance.end());
    if (!raw.empty()) {
        const auto [lo, hi] = std::minmax_element(raw.begin(), raw.end());
        plot.min_gap = *lo;
        plot.max_gap = *hi;
    }
    plot.gap = smooth_gaps(raw, static_cast<std::size_t>(std::lround(1.0 / TIME_GAP_SMOOTHING)));
    return plot;
}

std::size_t GapPlot::index_after(double x) const {
    if (distance.empty()) return 0;
    std::size_t i = 0;
    if (ordered) {
        i = static_cast<std::size_t>(std::upper_bound(distance.begin(), distance.end(), x) -
                                     distance.begin());
    } else {
        while (i < distance.size() && !(distance[i] > x)) ++i;
    }
    // The empty case has returned already, so size() - 1 cannot wrap around.
    return std::min(i, distance.size() - 1);
}

}  // namespace dravik
