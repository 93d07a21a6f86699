#pragma once
// A value moved from where it is to a target over a duration, in small steps
// on the GUI clock, so animations run in tests as time is advanced and a
// picture taken after the duration shows the end state.
#include <functional>

#include "core/clock.h"

namespace dravik::ui {

class ClockTween {
  public:
    static constexpr int STEP_MS = 20;

    explicit ClockTween(std::function<void(double)> apply, double value = 0)
        : apply_(std::move(apply)), value_(value) {}
    ~ClockTween();
    ClockTween(const ClockTween&) = delete;
    ClockTween& operator=(const ClockTween&) = delete;

    // Moves to `target` over `duration_ms` (at once when 0), replacing any move under way.
    void animate_to(double target, int duration_ms);
    double value() const { return value_; }
    double target() const { return target_; }

  private:
    void step();

    std::function<void(double)> apply_;
    double value_ = 0, start_ = 0, target_ = 0;
    std::int64_t began_ms_ = 0;
    int duration_ms_ = 0;
    TimerId timer_ = 0;
};

}  // namespace dravik::ui
