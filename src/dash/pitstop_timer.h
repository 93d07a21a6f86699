#pragma once
// The pit-stop timer without widgets. It watches "Speed" and "CurrentLap":
// a racing car that slows below the trigger speed opens the timer, which
// counts the stop, shows the pit-lane speed against its limit once the car
// moves off, and flashes the final time when the car is back above the exit
// speed. Speeds are in the units of the logger's "Speed" channel.
#include <functional>
#include <optional>

#include "core/clock.h"

namespace dravik {

class UserPrefs;

struct PitstopSettings {
    bool enabled = true;
    double trigger_speed = 5;
    double alert_speed = 25;
    double exit_speed = 55;

    // From the "dashboard_preferences" section; a value that is missing or
    // not a number keeps its default.
    static PitstopSettings from_prefs(const UserPrefs& prefs);
};

enum class PitSpeedLevel { ok, near_limit, over_limit };  // green, amber, red

class PitstopTimer {
  public:
    static constexpr int TICK_MS = 100;
    static constexpr int FLASH_INTERVAL_MS = 250;
    static constexpr int FLASH_STEPS = 20;  // ten flashes

    explicit PitstopTimer(Clock& clock) : clock_(clock) {}
    ~PitstopTimer();
    PitstopTimer(const PitstopTimer&) = delete;
    PitstopTimer& operator=(const PitstopTimer&) = delete;

    void set_settings(const PitstopSettings& settings) { settings_ = settings; }
    const PitstopSettings& settings() const { return settings_; }
    void on_speed(double speed);
    void on_lap(double lap);
    // The window's close button: closes it and stops the clock.
    void close();

    bool is_open() const { return open_; }
    bool racing() const { return racing_; }
    bool exit_panel_shown() const { return exit_panel_; }
    bool flashing() const { return flash_timer_ != 0; }
    // During the closing flash the time is blanked every other step.
    bool time_shown() const { return time_shown_; }
    // Elapsed time of the stop in minutes (the lap-time format's unit).
    double elapsed_minutes() const { return elapsed_ms_ / 60000.0; }
    double speed() const { return speed_; }
    PitSpeedLevel speed_level() const;
    // Over the limit, the exit panel's background alternates at every tick.
    bool alarm_phase() const { return alarm_phase_; }

    // Called whenever the window opens, closes or what it shows changes.
    std::function<void()> on_change;

  private:
    void evaluate();
    void tick();
    void flash_step();
    void stop_timers();
    void changed() {
        if (on_change) on_change();
    }

    Clock& clock_;
    PitstopSettings settings_;
    double speed_ = 0, lap_ = 0;
    bool racing_ = false, open_ = false, exit_panel_ = false, time_shown_ = true,
         alarm_phase_ = false;
    std::int64_t start_ms_ = 0, elapsed_ms_ = 0;
    TimerId tick_timer_ = 0, flash_timer_ = 0;
    int flash_left_ = 0;
};

}  // namespace dravik
