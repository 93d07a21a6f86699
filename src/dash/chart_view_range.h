#pragma once
// The visible part of a chart's x range, as offsets from the start of the
// data: always inside [0, full] and never inverted, whatever the wheel, pan
// or new data ask for.
#include <cstddef>

namespace dravik {

class ChartViewRange {
  public:
    // Each wheel step moves the two ends by this share of the full range in total.
    static constexpr double WHEEL_STEP = 0.01;
    // The narrowest view, as a share of the full range.
    static constexpr double MIN_SPAN = 1e-06;

    double full() const { return full_; }
    double start() const { return start_; }
    double end() const { return end_; }
    double span() const { return end_ - start_; }
    bool showing_all() const { return start_ == 0 && end_ == full_; }

    // The data now covers [0, full]. A view that showed everything (or ran to
    // the end) follows the new end; otherwise it is kept and clamped.
    void set_full(double full);
    void show_all();
    // Zooms in (steps > 0) or out around the fraction of the width where the
    // marker is: the left end moves in proportion to the fraction, the right
    // end to (1 - fraction).
    void wheel(double steps, double fraction);
    // Moves the view by `by` (x units), keeping its width.
    void pan(double by);
    // The x offset at a fraction of the visible width.
    double at_fraction(double fraction) const { return start_ + fraction * span(); }

  private:
    void clamp();

    double full_ = 0, start_ = 0, end_ = 0;
};

}  // namespace dravik
