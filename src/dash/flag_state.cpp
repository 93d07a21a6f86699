/*
 * Turns flag values into colours and a message that change with time. update() sets the look, arms
 * one fade each for border and background and starts the flash; the timers then change alpha and
 * flash_on_, which the getters combine. A Fade has at most one timer at a time, first delay, then
 * steps. The callbacks capture this object and its fades, so the destructor cancels every timer.
 */
#include "dash/flag_state.h"

#include <algorithm>

namespace dravik {

namespace {
constexpr double kOnAlpha = 0.5;  // border and background at half opacity

struct FlagLook {
    Rgba colour;
    const char* text;
};
std::optional<FlagLook> look_of(int value) {
    switch (value) {
        case 1:
            return FlagLook{{0.0, 0.88, 0.0, 1.0}, "GREEN"};
        case 2:
            return FlagLook{{1.0, 0.85, 0.0, 1.0}, "YELLOW"};
        case 3:
            return FlagLook{{0.9, 0.0, 0.0, 1.0}, "RED"};
        default:
            return std::nullopt;
    }
}
}  // namespace

FullCourseFlagState::~FullCourseFlagState() {
    stop_fade(border_);
    stop_fade(background_);
    clock_.cancel(flash_timer_);
}

void FullCourseFlagState::update(int value) {
    const bool caution = value_ == 2 || value_ == 3;
    if (value == value_) {
        // A lasting yellow or red keeps its border: its fade waits another
        // 20 s. Repeats come with every sample, so while the fade is still
        // waiting they only move its start; the waiting timer looks again.
        if (caution) {
            if (border_.delay) {
                border_.start_ms = clock_.now_ms() + BORDER_FADE_MS;
            } else {
                // The fade is already running or over, so the border and its message come back at
                // half opacity and wait anew, without a flash.
                stop_fade(border_);
                border_.alpha = kOnAlpha;
                start_fade(border_, BORDER_FADE_MS);
                changed();
            }
        }
        return;
    }
    value_ = value;
    stop_fade(border_);
    stop_fade(background_);
    if (const auto look = look_of(value)) {
        colour_ = look->colour;
        text_ = look->text;
        border_.alpha = background_.alpha = kOnAlpha;
        start_fade(background_, BACKGROUND_FADE_MS);
        start_fade(border_, BORDER_FADE_MS);
    } else {
        // colour_ is kept, so whatever is still lit fades out in the previous flag's colour,
        // starting at once from its current alpha.
        text_.clear();
        start_fade(background_, 0);
        start_fade(border_, 0);
    }
    // Every change flashes: border (with the message) and background blink.
    clock_.cancel(flash_timer_);
    // 20 steps of 250 ms blink for 5 s, starting blanked. The last step leaves the look on, so
    // from then on alpha alone decides what is drawn.
    flash_left_ = FLASH_STEPS;
    flash_on_ = false;
    flash_timer_ = clock_.schedule_interval(FLASH_INTERVAL_MS, [this] { flash_step(); });
    changed();
}

void FullCourseFlagState::flash_step() {
    if (--flash_left_ <= 0) {
        clock_.cancel(flash_timer_);
        flash_timer_ = 0;
        flash_on_ = true;
    } else {
        flash_on_ = !flash_on_;
    }
    changed();
}

void FullCourseFlagState::start_fade(Fade& fade, int delay_ms) {
    fade.start_ms = clock_.now_ms() + delay_ms;
    if (delay_ms <= 0)
        begin_fade(fade);
    else
        wait_to_fade(fade);
}

// Waits again if the start has moved. With a timer set for 20 s and repeats that moved the start
// to 35 s, it wakes at 20 s and waits 15 s more. The wait is at least 1 ms.
void FullCourseFlagState::wait_to_fade(Fade& fade) {
    const auto wait = std::max<std::int64_t>(1, fade.start_ms - clock_.now_ms());
    fade.delay = clock_.schedule_once(static_cast<int>(wait), [this, &fade] {
        fade.delay = 0;
        if (clock_.now_ms() < fade.start_ms)
            wait_to_fade(fade);  // the start moved meanwhile
        else
            begin_fade(fade);
    });
}

void FullCourseFlagState::begin_fade(Fade& fade) {
    // Fixed before the fade begins, because alpha shrinks as it runs. From 0.5 each step takes
    // 0.025, so 20 steps of 50 ms reach 0 in 1 s, and a lower starting alpha takes just as long.
    const double step = fade.alpha * FADE_STEP_MS / FADE_DURATION_MS;
    fade.steps = clock_.schedule_interval(FADE_STEP_MS, [this, &fade, step] {
        fade.alpha = std::max(0.0, fade.alpha - step);
        // The tolerance absorbs rounding left by the repeated subtraction, which could otherwise
        // cost one more step.
        if (fade.alpha <= 1e-9) {
            fade.alpha = 0;
            clock_.cancel(fade.steps);
            fade.steps = 0;
        }
        changed();
    });
}

void FullCourseFlagState::stop_fade(Fade& fade) {
    clock_.cancel(fade.delay);
    clock_.cancel(fade.steps);
    fade.delay = fade.steps = 0;
}

Rgba FullCourseFlagState::border() const {
    Rgba c = colour_;
    c.a = flash_on_ ? border_.alpha : 0;
    return c;
}

Rgba FullCourseFlagState::background() const {
    Rgba c = colour_;
    c.a = flash_on_ ? background_.alpha : 0;
    return c;
}

// Tied to the border's alpha, so the text outlasts the background and vanishes when the border has
// faded.
std::string FullCourseFlagState::message() const {
    return flash_on_ && border_.alpha > 0 ? text_ : std::string();
}

}  // namespace dravik
