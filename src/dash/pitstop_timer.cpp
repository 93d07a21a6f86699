#include "dash/pitstop_timer.h"

namespace dravik {

PitstopSettings PitstopSettings::from_prefs(const nlohmann::json& section) {
    PitstopSettings s;
    if (!section.is_object()) return s;
    const auto number = [&](const char* key, double& out) {
        const auto it = section.find(key);
        if (it != section.end() && it->is_number()) out = it->get<double>();
    };
    double enabled = s.enabled ? 1 : 0;
    if (const auto it = section.find("pitstoptimer_enabled"); it != section.end() && it->is_boolean())
        enabled = it->get<bool>() ? 1 : 0;
    number("pitstoptimer_enabled", enabled);
    s.enabled = enabled != 0;
    number("pitstoptimer_trigger_speed", s.trigger_speed);
    number("pitstoptimer_alert_speed", s.alert_speed);
    number("pitstoptimer_exit_speed", s.exit_speed);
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
    clock_.cancel(tick_timer_);
    clock_.cancel(flash_timer_);
    tick_timer_ = flash_timer_ = 0;
}

PitSpeedLevel PitstopTimer::speed_level() const {
    if (speed_ > settings_.alert_speed) return PitSpeedLevel::over_limit;
    if (speed_ > 0.85 * settings_.alert_speed) return PitSpeedLevel::near_limit;
    return PitSpeedLevel::ok;
}

}  // namespace dravik
