/*
 * Turns speed and lap updates into the state of a pit-stop window. A changed value runs
 * evaluate(), which arms the timer at racing speed, opens it when the car slows, and later starts
 * the closing flash. Between updates the Clock drives tick() and then flash_step(), and changed()
 * tells the listener after each step.
 */
#include "dash/pitstop_timer.h"

#include "core/pref_keys.h"
#include "core/user_prefs.h"

namespace dravik {

PitstopSettings PitstopSettings::from_prefs(const UserPrefs& prefs) {
    PitstopSettings s;
    const auto number = [&](const prefs::Key& key, double fallback) {
        return prefs.get_pref_float(key.section, key.option, fallback);
    };
    s.enabled = prefs.get_pref_bool(prefs::kPitstopTimerEnabled.section,
                                    prefs::kPitstopTimerEnabled.option, true);
    s.trigger_speed = number(prefs::kPitstopTimerTriggerSpeed, s.trigger_speed);
    s.alert_speed = number(prefs::kPitstopTimerAlertSpeed, s.alert_speed);
    s.exit_speed = number(prefs::kPitstopTimerExitSpeed, s.exit_speed);
    return s;
}

PitstopTimer::~PitstopTimer() { stop_timers(); }

void PitstopTimer::on_speed(double speed) {
    if (speed == speed_) return;
    speed_ = speed;
    evaluate();
}

void PitstopTimer::on_lap(double lap) {
    if (lap == lap_) return;
    lap_ = lap;
    evaluate();
}

// racing_ arms the timer and is used up by opening it. With the defaults, a car at speed 3 opens
// it only after having been above 55 on a lap above 0, so closing the window during a stop does
// not bring it straight back.
void PitstopTimer::evaluate() {
    if (!settings_.enabled) return;
    if (speed_ > settings_.exit_speed && lap_ > 0) racing_ = true;
    if (racing_ && speed_ < settings_.trigger_speed && !open_) {
        open_ = true;
        exit_panel_ = false;
        time_shown_ = true;
        alarm_phase_ = false;
        racing_ = false;
        start_ms_ = clock_.now_ms();
        elapsed_ms_ = 0;
        tick_timer_ = clock_.schedule_interval(TICK_MS, [this] { tick(); });
        changed();
        return;
    }
    // The tick stops here, so elapsed_ms_ stays at the last tick's value during the flash;
    // flashing() keeps further speed updates from starting a second one.
    if (open_ && !flashing() && speed_ > settings_.exit_speed) {
        clock_.cancel(tick_timer_);
        tick_timer_ = 0;
        exit_panel_ = false;
        flash_left_ = FLASH_STEPS;
        flash_timer_ = clock_.schedule_interval(FLASH_INTERVAL_MS, [this] { flash_step(); });
        changed();
    }
}

void PitstopTimer::tick() {
    elapsed_ms_ = clock_.now_ms() - start_ms_;
    // Latches: slowing down again leaves the panel shown until the flash or close().
    if (speed_ > settings_.trigger_speed) exit_panel_ = true;
    alarm_phase_ = speed_level() == PitSpeedLevel::over_limit ? !alarm_phase_ : false;
    changed();
}

void PitstopTimer::flash_step() {
    time_shown_ = !time_shown_;
    if (--flash_left_ <= 0) {
        close();
        return;
    }
    changed();
}

void PitstopTimer::close() {
    stop_timers();
    open_ = false;
    exit_panel_ = false;
    time_shown_ = true;
    alarm_phase_ = false;
    changed();
}

void PitstopTimer::stop_timers() {
    // The callbacks capture this, so none may outlive the object. An id is 0 when its timer is not
    // running, and is passed on as it is.
    clock_.cancel(tick_timer_);
    clock_.cancel(flash_timer_);
    tick_timer_ = flash_timer_ = 0;
}

PitSpeedLevel PitstopTimer::speed_level() const {
    if (speed_ > settings_.alert_speed) return PitSpeedLevel::over_limit;
    // With the default alert speed of 25, amber starts above 21.25 and red above 25.
    if (speed_ > 0.85 * settings_.alert_speed) return PitSpeedLevel::near_limit;
    return PitSpeedLevel::ok;
}

}  // namespace dravik
