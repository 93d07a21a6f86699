/*
 * Moves a start and an end offset over the data for zooming, panning and growth. A change either
 * ends in clamp() or shows the full range outright, so the two ends stay in order inside the data.
 */
#include "dash/chart_view_range.h"

#include <algorithm>
#include <cmath>

namespace dravik {

void ChartViewRange::set_full(double full) {
    if (!std::isfinite(full) || full < 0) full = 0;
    // Both flags are read before full_ changes. A view of 60 to 100 out of 100 becomes 70 to 110
    // when the data grows to 110.
    const bool followed_end = end_ >= full_;
    const bool all = showing_all();
    full_ = full;
    if (all) {
        start_ = 0;
        end_ = full_;
    } else if (followed_end) {
        const double width = span();
        end_ = full_;
        start_ = end_ - width;
    }
    clamp();
}

void ChartViewRange::show_all() {
    start_ = 0;
    end_ = full_;
}

void ChartViewRange::wheel(double steps, double fraction) {
    if (!std::isfinite(steps) || !std::isfinite(fraction) || full_ <= 0) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // With a full range of 100, one step at fraction 0.25 moves start up by 0.5 and end down by
    // 1.5.
    const double delta = WHEEL_STEP * full_ * steps;
    double start = start_ + 2 * delta * fraction;
    double end = end_ - 2 * delta * (1 - fraction);
    const double min_span = MIN_SPAN * full_;
    if (end - start < min_span) {
        // Zoomed in as far as it goes: keep the narrowest view around the marker.
        const double at = start_ + fraction * span();
        start = at - fraction * min_span;
        end = start + min_span;
    }
    start_ = start;
    end_ = end;
    clamp();
}

void ChartViewRange::pan(double by) {
    if (!std::isfinite(by)) return;
    const double width = span();
    // The width is at most full_, so the upper bound is not below 0, as std::clamp requires.
    start_ = std::clamp(start_ + by, 0.0, full_ - width);
    end_ = start_ + width;
    clamp();
}

void ChartViewRange::clamp() {
    start_ = std::clamp(start_, 0.0, full_);
    end_ = std::clamp(end_, start_, full_);
    const double min_span = MIN_SPAN * full_;
    if (end_ - start_ < min_span) {
        end_ = std::min(full_, start_ + min_span);
        start_ = std::max(0.0, end_ - min_span);
    }
}

}  // namespace dravik
