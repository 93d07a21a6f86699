#pragma once
// The simulated logger as a whole: identity, configuration, the car and the
// lap timer, logging, the logger's own log, its restart and bootloader modes.
// Everything runs on one thread, driven by a clock that ticks every 10 ms;
// time is the count of ticks, so a run with a ManualClock repeats exactly.
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "sim/bootloader.h"
#include "sim/car_model.h"
#include "sim/channel_set.h"
#include "sim/circuit.h"
#include "sim/config_store.h"
#include "sim/device_models.h"
#include "sim/fault_switches.h"
#include "sim/lap_timing.h"

namespace dravik::sim {

class LinkSession;

struct DeviceSettings {
    Identity identity;
    const Circuit* circuit = nullptr;  // where the car drives
    std::uint64_t seed = 1;
    std::string config_file;    // flashed configuration; empty: none
    std::string streaming_key;  // put into telCfg at start; empty: keep the configuration's
    bool no_cell = false;       // switch the cellular module off at start
    std::int64_t utc_start_ms = 1700000000000;
    bool start_in_bootloader = false;
    bool serial_link = false;  // a pty is served (the bootloader's only link)
    FirmwareVersion loader_version{0, 2, 1};
    std::optional<FirmwareVersion> next_firmware;  // reported after a flash
    int restart_ms = 2000;
    std::string flash_dump_file;  // the flashed image is written here on run
    int alert_every_s = 0;        // scheduled pit-to-car alerts
    int button_every_s = 0;       // scheduled button presses
    int speed = 1;                // ticks of world time per real tick
    CarParams car;
};

class SimDevice {
  public:
    static constexpr int kTickMs = 10;
    enum class Mode { logger, restarting, bootloader };
    using Json = nlohmann::ordered_json;

    SimDevice(Clock& clock, const CircuitLibrary& circuits, DeviceSettings settings);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Starts the tick and the schedules.
    void start();

    Mode mode() const { return mode_; }
    Clock& clock() { return clock_; }
    const Identity& identity() const { return settings_.identity; }
    const DeviceSettings& settings() const { return settings_; }
    ConfigStore& config() { return config_; }
    CarModel& car() { return car_; }
    const SimLapTimer& lap_timer() const { return lap_timer_; }
    FaultSwitches& faults() { return faults_; }
    BootloaderSim& bootloader() { return bootloader_; }

    double uptime_ms() const { return uptime_ms_; }
    double utc_ms() const { return static_cast<double>(settings_.utc_start_ms) + world_ms_; }
    // Advances the world by one tick (the clock calls it every 10 ms).
    void tick();

    // Links. Sessions register themselves; `on_tcp_enabled` is told when the
    // TCP side must listen (logger mode) or close (restart, bootloader).
    void attach(LinkSession* session);
    void detach(LinkSession* session);
    std::function<void(bool listen)> on_tcp_enabled;
    // Hangs up every link (the "drop" fault).
    void drop_links();
    // Sends an unsolicited message on every link.
    void broadcast(const Json& message);
    // Sends lines that are not JSON on every link (a fault).
    void send_garbage(int lines);
    std::size_t link_count() const { return sessions_.size(); }

    // Channels and samples.
    const std::vector<SimChannel>& channels();
    // Grows when the channel metadata changes.
    int channels_revision();
    // The value of every channel now (cached per tick).
    const std::vector<double>& values();
    Json status();

    // Requests.
    void request_reset(bool loader, int delay_ms);
    void factory_reset();
    void flash_config();
    void set_active_track(const Json& track);
    void reset_lap_stats();
    void calibrate_imu();
    void run_script();
    bool logging() const { return logging_; }
    void start_logging(bool manual);
    void stop_logging(bool manual);
    // Applies a configuration write; false when refused.
    bool apply_config(const std::string& request, const Json& payload);

    // The logger's own log (levels 3 error, 6 info, 7 debug, 8 trace).
    void log_line(int level, const std::string& text);
    int log_level() const { return log_level_; }
    void set_log_level(int level) { log_level_ = level; }
    struct LogEntry {
        std::uint64_t seq;
        std::string text;
    };
    const std::deque<LogEntry>& log_entries() const { return log_; }
    std::uint64_t log_next_seq() const { return log_seq_; }

    // Track status for the status message.
    int track_status() const { return track_status_; }
    std::int64_t active_track_id() const { return active_track_id_; }

    void send_alert(const std::string& text, int priority);
    // Version to report after the next flash.
    void set_next_firmware(FirmwareVersion v) { settings_.next_firmware = v; }
    void send_button(int id, int state);

  private:
    void begin_restart(bool loader, int duration_ms);
    void finish_restart(bool loader);
    void choose_track();
    void update_logging();
    void on_bootloader_run(bool flashed);
    void refresh_channels();

    Clock& clock_;
    const CircuitLibrary& circuits_;
    DeviceSettings settings_;
    FaultSwitches faults_;
    ConfigStore config_;
    CarModel car_;
    SimLapTimer lap_timer_;
    BootloaderSim bootloader_;
    std::vector<LinkSession*> sessions_;
    std::vector<TimerId> timers_;
    Mode mode_ = Mode::logger;

    double uptime_ms_ = 0;
    double world_ms_ = 0;
    std::uint64_t ticks_ = 0;
    double idle_in_loader_ms_ = 0;

    // Channels, rebuilt when the configuration changes.
    int config_revision_seen_ = -1;
    int channels_revision_ = 0;
    std::vector<SimChannel> channels_;
    std::vector<double> values_;
    std::uint64_t values_tick_ = ~0ull;

    // Logging.
    bool logging_ = false;
    double logging_since_ms_ = 0;
    bool auto_hold_ = false;  // stopped by command: no automatic start
    double condition_since_ms_ = -1;
    double telemetry_since_ms_ = -1;

    // Track.
    enum class TrackSource { config, manual } track_source_ = TrackSource::config;
    Json manual_track_;
    int track_status_ = 0;
    std::int64_t active_track_id_ = 0;
    std::string timed_track_;  // the targets the timer holds, as text
    int track_config_revision_ = -1;

    // Log.
    std::deque<LogEntry> log_;
    std::uint64_t log_seq_ = 0;
    int log_level_ = 6;
    bool gps_fix_logged_ = false;
    int alert_counter_ = 0;
};

}  // namespace dravik::sim
