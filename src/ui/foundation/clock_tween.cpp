/*
 * Moves a value linearly by elapsed clock time, not by counting ticks, so late steps do not
 * stretch the move.
 */
#include "ui/foundation/clock_tween.h"

#include <algorithm>

#include "ui/foundation/theme.h"

namespace dravik::ui {

ClockTween::~ClockTween() { ui_clock().cancel(timer_); }

void ClockTween::animate_to(double target, int duration_ms) {
    ui_clock().cancel(timer_);
    timer_ = 0;
    target_ = target;
    if (duration_ms <= 0 || value_ == target) {
        value_ = target;
        apply_(value_);
        return;
    }
    start_ = value_;
    began_ms_ = ui_clock().now_ms();
    duration_ms_ = duration_ms;
    timer_ = ui_clock().schedule_interval(STEP_MS, [this] { step(); });
}

void ClockTween::step() {
    // From 0.25 to 0.8 over 500 ms, 100 ms gives t = 0.2 and 0.36; a step at 510 ms is clamped to
    // 1.
    const double t = std::clamp(double(ui_clock().now_ms() - began_ms_) / duration_ms_, 0.0, 1.0);
    value_ = start_ + (target_ - start_) * t;
    if (t >= 1.0) {
        value_ = target_;
        ui_clock().cancel(timer_);
        timer_ = 0;
    }
    apply_(value_);
}

}  // namespace dravik::ui
