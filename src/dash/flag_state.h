#pragma once
// The full-course flag indicator's state ("FCFlag": 0 unknown, 1 green,
// 2 yellow, 3 red, 4 finish) without widgets: the colours of its border and
// background, the message, the flash after a change and the fades, all timed
// on a clock so a test can step through them.
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "dash/colors.h"

namespace dravik {

class FullCourseFlagState {
  public:
    static constexpr const char* CHANNEL = "FCFlag";
    static constexpr int BACKGROUND_FADE_MS = 10000;
    static constexpr int BORDER_FADE_MS = 20000;
    static constexpr int FADE_DURATION_MS = 1000;
    static constexpr int FADE_STEP_MS = 50;
    static constexpr int FLASH_INTERVAL_MS = 250;
    static constexpr int FLASH_STEPS = 20;

    explicit FullCourseFlagState(Clock& clock) : clock_(clock) {}
    ~FullCourseFlagState();
    FullCourseFlagState(const FullCourseFlagState&) = delete;
    FullCourseFlagState& operator=(const FullCourseFlagState&) = delete;

    // The channel's last value, at every index update.
    void update(int value);

    int value() const { return value_; }
    // What to draw now: colours with their current alpha (0 when faded or
    // blanked by the flash), and the message ("" when none or blanked).
    Rgba border() const;
    Rgba background() const;
    std::string message() const;
    bool flashing() const { return flash_timer_ != 0; }

    // Called whenever what is drawn changes.
    std::function<void()> on_change;

  private:
    struct Fade {
        double alpha = 0;           // the colour's current alpha
        std::int64_t start_ms = 0;  // when the fade is to start, on the clock
        TimerId delay = 0;          // waiting for the start
        TimerId steps = 0;          // the fade itself
    };
    void start_fade(Fade& fade, int delay_ms);
    void wait_to_fade(Fade& fade);
    void begin_fade(Fade& fade);
    void stop_fade(Fade& fade);
    void flash_step();
    void changed() {
        if (on_change) on_change();
    }

    Clock& clock_;
    int value_ = 0;
    Rgba colour_{0, 0, 0, 0};
    std::string text_;
    Fade border_, background_;
    TimerId flash_timer_ = 0;
    int flash_left_ = 0;
    bool flash_on_ = true;
};

}  // namespace dravik
