/*
 * Runs the simulated logger from a clock interval. In logger mode a tick moves the car, hands its
 * old and new positions to the lap timer, decides on logging and then lets the links send.
 * Configuration changes are noticed by comparing revision numbers, which leads to new channels and
 * a new choice of track. A restart goes from begin_restart() through the clock to
 * finish_restart(), which clears the running state and returns to the flashed configuration. Links
 * register here and are told of ticks, log lines and restarts. The TCP callback has to be set
 * before start() to learn the first mode.
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/file_util.h"
#include "core/logging.h"
#include "sim/link_session.h"
#include "sim/sim_status.h"

namespace dravik::sim {
namespace {

// A database track is picked when its start lies within this distance.
constexpr double kDetectMetres = 2000.0;
// Counted in tick time by tick(), and only when no serial link is served: 6000 ticks of 10 ms,
// which a higher speed shortens in real time.
constexpr double kLoaderIdleMs = 60000.0;

// Rounds to whole milliseconds before splitting, so 59999.6 becomes 60000 and prints as 1:00.000,
// not as 0:60.000. 83456 gives 1, then 83 % 60 = 23, then 456: 1:23.456.
std::string lap_time_text(double ms) {
    const auto total = static_cast<long long>(std::llround(ms));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", total / 60000, (total / 1000) % 60,
                  total % 1000);
    return text;
}

// Takes the start from "st" for a track of type 1 and from "sf" otherwise. False means no usable
// start: it is missing, is not a pair of numbers, or is exactly 0, 0. The track must be a JSON
// object, as value() throws on other types.
bool start_point(const nlohmann::ordered_json& track, LatLon& out) {
    const char* key = track.value("type", 0) == 1 ? "st" : "sf";
    const auto p = track.value(key, nlohmann::ordered_json());
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return false;
    out = {p[0].get<double>(), p[1].get<double>()};
    return out.lat != 0 || out.lon != 0;
}

const char* kAlerts[] = {"Box this lap",     "Pit window open",
                         "Fuel OK?",         "Yellow flag in sector 2",
                         "Gap to P2 +1.8 s", "Push now"};

}  // namespace

SimDevice::SimDevice(Clock& clock, const CircuitLibrary& circuits, DeviceSettings settings)
    : clock_(clock),
      circuits_(circuits),
      settings_(std::move(settings)),
      config_(settings_.identity, circuits,
              settings_.circuit ? *settings_.circuit : circuits.default_circuit()),
      car_(settings_.circuit ? *settings_.circuit : circuits.default_circuit(), settings_.seed,
           settings_.car),
      bootloader_(faults_, settings_.loader_version) {
    // A file that cannot be read is passed over without a message; one that is read but refused
    // gives a warning. The options below are applied after it, so they win over what it holds.
    if (!settings_.config_file.empty()) {
        std::string error;
        if (read_file(settings_.config_file)) {
            if (config_.load_file(settings_.config_file, error)) {
                log::info("Sim: configuration read from {}", settings_.config_file);
            } else {
                log::warning("Sim: {}; starting with the defaults", error);
            }
        }
    }
    if (!settings_.streaming_key.empty())
        config_.apply("setConnCfg",
                      {{"connCfg", {{"telCfg", {{"deviceId", settings_.streaming_key}}}}}});
    if (settings_.no_cell)
        config_.apply("setConnCfg", {{"connCfg", {{"cellCfg", {{"cellEn", 0}}}}}});
    // Without this the option values would last only until the first restart, where
    // finish_restart() goes back to the flashed configuration.
    if (!settings_.streaming_key.empty() || settings_.no_cell) config_.flash();
    mode_ = settings_.start_in_bootloader ? Mode::bootloader : Mode::logger;
    bootloader_.on_run = [this](bool flashed) {
        // After the run response is out, not in the middle of reading frames.
        clock_.post([this, flashed]() { on_bootloader_run(flashed); });
    };
    log_line(6, "logger started, firmware " + settings_.identity.firmware.text());
}

SimDevice::~SimDevice() {
    for (TimerId id : timers_) clock_.cancel(id);
}

void SimDevice::start() {
    // Faster than real time: several ticks of the world per tick of the clock.
    const int speed = std::max(1, settings_.speed);
    timers_.push_back(clock_.schedule_interval(kTickMs, [this, speed]() {
        for (int i = 0; i < speed; ++i) tick();
    }));
    if (settings_.alert_every_s > 0) {
        // The period is clock time and does not follow the speed: at speed 20, alerts 10 s apart
        // are 200 s apart for the car.
        timers_.push_back(clock_.schedule_interval(settings_.alert_every_s * 1000, [this]() {
            if (mode_ != Mode::logger) return;
            // The counter is read before send_alert() raises it, so the first alert has text 0 and
            // priority 1, and two of priority 0 follow. Alerts sent by other callers move the
            // rotation on too.
            send_alert(kAlerts[alert_counter_ % 6], alert_counter_ % 3 == 0 ? 1 : 0);
        }));
    }
    if (settings_.button_every_s > 0) {
        timers_.push_back(clock_.schedule_interval(settings_.button_every_s * 1000, [this]() {
            if (mode_ != Mode::logger) return;
            send_button(1, 1);
            clock_.schedule_once(200, [this]() { send_button(1, 0); });
        }));
    }
    if (on_tcp_enabled) on_tcp_enabled(mode_ == Mode::logger);
}

void SimDevice::tick() {
    ++ticks_;
    world_ms_ += kTickMs;
    uptime_ms_ += kTickMs;
    // Copied before the car moves, because the lap timer needs both positions and the distance
    // driven between them.
    const CarState before = car_.state();
    car_.step(kTickMs / 1000.0);
    const CarState& now = car_.state();

    if (mode_ == Mode::bootloader) {
        // With no serial link nothing can reach the bootloader: like the real
        // one it starts the firmware after a while without a host.
        if (!settings_.serial_link) {
            idle_in_loader_ms_ += kTickMs;
            if (idle_in_loader_ms_ >= kLoaderIdleMs) on_bootloader_run(false);
        }
        return;
    }
    if (mode_ != Mode::logger) return;

    // Runs once per second of world time, and at once after a configuration change, since
    // choose_track() notes the revision it worked from.
    if (ticks_ % 100 == 0 || track_config_revision_ != config_.revision()) choose_track();
    for (const LapEvent& e : lap_timer_.update(before.position, now.position, uptime_ms_, kTickMs,
                                               now.odometer_m - before.odometer_m)) {
        switch (e.kind) {
            case LapEvent::Kind::lap_started:
                log_line(7, "lap " + std::to_string(e.lap) + " started");
                break;
            case LapEvent::Kind::sector:
                log_line(7, "lap " + std::to_string(e.lap) + " sector " + std::to_string(e.sector) +
                                " " + lap_time_text(e.time_ms));
                break;
            case LapEvent::Kind::lap_completed:
                log_line(6, "lap " + std::to_string(e.lap) + " " + lap_time_text(e.time_ms) +
                                " (best " + lap_time_text(lap_timer_.stats().best_lap_ms) + ")");
                log::info("Sim: lap {} completed in {}", e.lap, lap_time_text(e.time_ms));
                break;
        }
    }
    update_logging();
    if (!gps_fix_logged_ && now.gps_quality > 0) {
        gps_fix_logged_ = true;
        log_line(6, "GPS fix, " + std::to_string(now.gps_sats) + " satellites");
    }
    if (ticks_ % 500 == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "speed %.1f km/h rpm %.0f gear %d", now.speed_mps * 3.6,
                      now.rpm, now.gear);
        log_line(7, text);
    }
    if (ticks_ % 100 == 0)
        log_line(8, "tick " + std::to_string(static_cast<long long>(uptime_ms_)));

    // If on_tick() detaches a session, sessions_ changes under the loop. So the loop runs over a
    // copy, and the search skips a session that has gone, comparing its pointer without using it.
    const std::vector<LinkSession*> sessions = sessions_;
    for (LinkSession* s : sessions) {
        if (std::find(sessions_.begin(), sessions_.end(), s) != sessions_.end()) s->on_tick();
    }
}

void SimDevice::attach(LinkSession* session) { sessions_.push_back(session); }

void SimDevice::detach(LinkSession* session) {
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

void SimDevice::drop_links() {
    log::info("Sim: dropping the connection");
    const std::vector<LinkSession*> sessions = sessions_;
    for (LinkSession* s : sessions) {
        if (std::find(sessions_.begin(), sessions_.end(), s) != sessions_.end()) s->drop();
    }
}

void SimDevice::broadcast(const Json& message) {
    const std::vector<LinkSession*> sessions = sessions_;
    for (LinkSession* s : sessions) s->send_unsolicited(message);
}

void SimDevice::send_garbage(int lines) {
    const std::vector<LinkSession*> sessions = sessions_;
    for (LinkSession* s : sessions) s->send_garbage(lines);
}

void SimDevice::refresh_channels() {
    if (config_revision_seen_ == config_.revision()) return;
    config_revision_seen_ = config_.revision();
    std::vector<SimChannel> fresh = build_channels(config_);
    // A configuration write that leaves the metadata equal rebuilds the list but does not raise
    // the number, so whoever compares it does not take the channels for new.
    if (channels_meta(fresh) != channels_meta(channels_)) ++channels_revision_;
    channels_ = std::move(fresh);
    // No tick count reaches this value, so values() computes again even within the same tick; the
    // old values may not match the new list in length or order.
    values_tick_ = ~0ull;
}

const std::vector<SimChannel>& SimDevice::channels() {
    refresh_channels();
    return channels_;
}

int SimDevice::channels_revision() {
    refresh_channels();
    return channels_revision_;
}

// The first call in a tick computes the values and later ones return the same vector, so links
// that ask in one tick get the same sample. The next computation overwrites what the reference
// shows.
const std::vector<double>& SimDevice::values() {
    refresh_channels();
    if (values_tick_ == ticks_) return values_;
    const double session = logging_ ? uptime_ms_ - logging_since_ms_ : uptime_ms_;
    const ChannelInputs in{car_.state(), lap_timer_.stats(), session, utc_ms(), session};
    values_.resize(channels_.size());
    for (std::size_t i = 0; i < channels_.size(); ++i) values_[i] = channel_value(channels_[i], in);
    values_tick_ = ticks_;
    return values_;
}

// Besides reporting, this keeps the telemetry clock: it starts at the first call that finds
// streaming on and is cleared by one that finds it off. Streaming takes a model with the cell
// flag, cellEn 1, a deviceId, and either bgStream 1 or logging under way.
SimDevice::Json SimDevice::status() {
    const Json& conn = config_.section("connCfg");
    const bool streaming = identity().model.has_flag("cell") &&
                           conn["cellCfg"].value("cellEn", 0) == 1 &&
                           !conn["telCfg"].value("deviceId", "").empty() &&
                           (conn["telCfg"].value("bgStream", 0) == 1 || logging_);
    if (streaming && telemetry_since_ms_ < 0) telemetry_since_ms_ = uptime_ms_;
    if (!streaming) telemetry_since_ms_ = -1;
    StatusInputs in{identity(), config_, car_.state(), lap_timer_.stats()};
    in.uptime_ms = uptime_ms_;
    in.logging = logging_;
    in.logging_ms = logging_ ? uptime_ms_ - logging_since_ms_ : 0;
    in.telemetry_status = streaming ? 1 : 0;
    in.telemetry_ms = streaming ? uptime_ms_ - telemetry_since_ms_ : 0;
    in.track_status = track_status_;
    in.track_id = active_track_id_;
    return build_status(in);
}

// Picks by precedence: the track set by command, then the nearest database track if autoDetect is
// on, and the configured one if it is off. Without a GPS fix or a start in range, detection ends
// in searching.
void SimDevice::choose_track() {
    track_config_revision_ = config_.revision();
    const Json& tc = config_.section("trackCfg");
    const double radius = tc.value("rad", 0.0001);
    Json track;
    int status = kTrackSearching;
    if (track_source_ == TrackSource::manual) {
        track = manual_track_;
        status = kTrackManual;
    } else if (tc.value("autoDetect", 0) == 1) {
        const CarState& car = car_.state();
        if (car.gps_quality > 0) {
            const LocalProjection here(car.position);
            // Starting from the limit covers both range and nearness: with starts at 2500, 1500
            // and 900 m the first is passed over, the second taken and then replaced by the third.
            // At equal distances the earlier entry stays.
            double best = kDetectMetres;
            for (const auto& t : config_.section("trackDb").value("tracks", Json::array())) {
                LatLon start;
                if (!start_point(t, start)) continue;
                double x, y;
                here.to_xy(start, x, y);
                const double d = std::hypot(x, y);
                if (d < best) {
                    best = d;
                    track = t;
                    status = kTrackDetected;
                }
            }
        }
    } else {
        track = tc.value("track", Json());
        LatLon start;
        if (track.is_object() && start_point(track, start))
            status = kTrackFixed;
        else
            track = Json();
    }
    // The key stands for what the timer was last given. While track and radius stay the same, the
    // call made each second leaves the timer alone in the middle of a lap.
    const std::string key = track.dump() + "@" + std::to_string(radius);
    if (key != timed_track_) {
        timed_track_ = key;
        if (status == kTrackSearching) {
            lap_timer_.clear_track();
        } else {
            lap_timer_.set_track(track, radius);
            const auto id = lap_timer_.track_id();
            const Circuit* circuit = circuits_.find_by_track_id(id);
            log_line(6, "track " + (circuit ? circuit->name() : "id " + std::to_string(id)) +
                            (status == kTrackDetected ? " detected" : " set"));
        }
    }
    track_status_ = status;
    active_track_id_ = status == kTrackSearching ? 0 : lap_timer_.track_id();
}

// Watches one condition at a time: the stop condition while logging, the start condition
// otherwise. It must hold without a break for hold_s; a single tick without it starts the count
// again.
void SimDevice::update_logging() {
    const Json& ctl = config_.section("sdLogCtrlCfg");
    const CarState& car = car_.state();
    bool condition = false;
    double hold_s = 0;
    if (ctl.value("en", false)) {
        // The configured trigger: a channel above or below a threshold for a time.
        const std::string name = ctl.value("channel", "Speed");
        double v = 0;
        bool found = false;
        const auto& chans = channels();
        for (std::size_t i = 0; i < chans.size(); ++i) {
            if (chans[i].meta.value("nm", "") == name) {
                v = values()[i];
                found = true;
                break;
            }
        }
        // A name that is not among the channels may still be a sensor. If it is neither, logging
        // stays as it is and the count is left untouched.
        if (!found && !sensor_value(name, "", car, v)) return;
        const Json& side = ctl[logging_ ? "stop" : "start"];
        const double thresh = side.value("thresh", 0.0);
        condition = side.value("gt", true) ? v > thresh : v < thresh;
        hold_s = side.value("time", 0);
    } else {
        // Out of the box: logging starts when the car moves off and stops when
        // it has stood still for half a minute.
        condition = logging_ ? car.speed_mps < 1.0 : car.speed_mps > 3.0;
        hold_s = logging_ ? 30 : 1;
    }
    if (!condition) {
        condition_since_ms_ = -1;
        return;
    }
    if (condition_since_ms_ < 0) condition_since_ms_ = uptime_ms_;
    // With hold_s 1 and a condition first seen at uptime 5000, ticks up to 5990 return here and
    // the one at 6000 goes through.
    if (uptime_ms_ - condition_since_ms_ < hold_s * 1000) return;
    condition_since_ms_ = -1;
    if (logging_)
        stop_logging(false);
    else if (!auto_hold_)
        start_logging(false);
}

// A start by command lifts the hold even if logging is already on; outside logger mode nothing is
// started.
void SimDevice::start_logging(bool manual) {
    if (manual) auto_hold_ = false;
    if (logging_ || mode_ != Mode::logger) return;
    logging_ = true;
    logging_since_ms_ = uptime_ms_;
    condition_since_ms_ = -1;
    log_line(6, manual ? "logging started by command" : "logging started");
}

// A stop by command sets the hold even when nothing is being logged. Without the hold, the
// built-in rule would start logging again after a second of driving.
void SimDevice::stop_logging(bool manual) {
    if (manual) auto_hold_ = true;
    if (!logging_) return;
    logging_ = false;
    condition_since_ms_ = -1;
    log_line(6, manual ? "logging stopped by command" : "logging stopped");
}

bool SimDevice::apply_config(const std::string& request, const Json& payload) {
    const bool ok = config_.apply(request, payload);
    // An accepted track configuration ends a track set by set_active_track(), which would
    // otherwise keep precedence in choose_track().
    if (ok && request == "setTrackCfg") track_source_ = TrackSource::config;
    if (!ok) log_line(3, request + " refused");
    return ok;
}

// A file that cannot be written is only logged: the flashed copy in memory is already made and
// serves the next restart.
void SimDevice::flash_config() {
    config_.flash();
    if (!settings_.config_file.empty()) {
        std::string error;
        if (!config_.save_file(settings_.config_file, error)) log::error("Sim: {}", error);
    }
    log_line(6, "configuration saved");
}

void SimDevice::factory_reset() {
    config_.factory_reset();
    track_source_ = TrackSource::config;
    if (!settings_.config_file.empty()) {
        std::string error;
        if (!config_.save_file(settings_.config_file, error)) log::error("Sim: {}", error);
    }
    log_line(6, "factory defaults restored");
}

// The track lasts until an accepted setTrackCfg, a factory reset or a restart. One with no usable
// start is ignored and the current track stays.
void SimDevice::set_active_track(const Json& track) {
    auto normalized = ConfigStore::normalize_track(track);
    LatLon start;
    if (!normalized || !start_point(*normalized, start)) return;  // nothing to time against
    manual_track_ = *normalized;
    track_source_ = TrackSource::manual;
    choose_track();
}

void SimDevice::reset_lap_stats() {
    lap_timer_.reset();
    log_line(6, "lap statistics reset");
}

void SimDevice::calibrate_imu() {
    // Zero levels as the sensor reads them standing still.
    Json imu = Json::object();
    const int zero[] = {2049, 2046, 2458, 2048, 2047, 2050};
    for (int i = 0; i < 6; ++i) imu[std::to_string(i)] = {{"zeroVal", zero[i]}};
    config_.apply("setImuCfg", imu);
    log_line(6, "IMU calibrated");
}

void SimDevice::run_script() { log_line(6, "script restarted"); }

// Returns at once and leaves the restart to the clock, delay_ms later.
void SimDevice::request_reset(bool loader, int delay_ms) {
    log::info("Sim: reset requested{} in {} ms", loader ? " into the bootloader" : "", delay_ms);
    clock_.schedule_once(delay_ms,
                         [this, loader]() { begin_restart(loader, settings_.restart_ms); });
}

// A second request during a restart is ignored, so only one finish_restart() is pending. The mode
// changes first, so the TCP callback and the sessions already find the device restarting.
void SimDevice::begin_restart(bool loader, int duration_ms) {
    if (mode_ == Mode::restarting) return;
    log::info("Sim: restarting{}", loader ? " into the bootloader" : "");
    mode_ = Mode::restarting;
    if (on_tcp_enabled) on_tcp_enabled(false);
    const std::vector<LinkSession*> sessions = sessions_;
    for (LinkSession* s : sessions) {
        if (std::find(sessions_.begin(), sessions_.end(), s) != sessions_.end()) s->on_restart();
    }
    clock_.schedule_once(duration_ms, [this, loader]() { finish_restart(loader); });
}

// Clears what belongs to one run of the firmware. The car, ticks_ and world_ms_ are left alone, so
// the car drives on and utc_ms() does not jump back while the uptime starts from 0.
void SimDevice::finish_restart(bool loader) {
    config_.revert_to_flashed();
    logging_ = false;
    auto_hold_ = false;
    condition_since_ms_ = -1;
    telemetry_since_ms_ = -1;
    uptime_ms_ = 0;
    track_source_ = TrackSource::config;
    timed_track_.clear();
    lap_timer_.clear_track();
    track_status_ = kTrackSearching;
    active_track_id_ = 0;
    gps_fix_logged_ = false;
    // Only the entries go; log_seq_ runs on, so no sequence number is used twice.
    log_.clear();
    log_level_ = 6;
    if (loader) {
        mode_ = Mode::bootloader;
        bootloader_.reset();
        idle_in_loader_ms_ = 0;
        log::info("Sim: in the bootloader, version {}", settings_.loader_version.text());
    } else {
        mode_ = Mode::logger;
        log_line(6, "logger started, firmware " + settings_.identity.firmware.text());
        log::info("Sim: logger running, firmware {}", settings_.identity.firmware.text());
    }
    if (on_tcp_enabled) on_tcp_enabled(mode_ == Mode::logger);
}

// Comes from the clock after a run request, or from tick() when idle. The mode may have changed
// since the request, so a call outside the bootloader is ignored.
void SimDevice::on_bootloader_run(bool flashed) {
    if (mode_ != Mode::bootloader) return;
    if (flashed) {
        FirmwareVersion& fw = settings_.identity.firmware;
        if (settings_.next_firmware) {
            fw = *settings_.next_firmware;
        } else {
            // 2.12.1 comes back as 2.12.2. The change is kept in settings_, so another flash
            // counts on from there.
            ++fw.bugfix;
        }
        log::info("Sim: new firmware {} ({} words)", fw.text(), bootloader_.flash().size());
        if (!settings_.flash_dump_file.empty()) {
            const std::string error =
                write_file_atomically(settings_.flash_dump_file, bootloader_.dump());
            if (!error.empty()) log::error("Sim: {}", error);
        }
    }
    begin_restart(false, 500);
}

// Higher levels are more detailed: at the starting level 6, lines of level 7 and 8 are dropped
// before they take a sequence number. Past 500 lines the oldest go first, so back() is still the
// new line when the sessions are told.
void SimDevice::log_line(int level, const std::string& text) {
    if (level > log_level_) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%.3f] ", uptime_ms_ / 1000.0);
    log_.push_back({log_seq_++, stamp + text + "\r\n"});
    while (log_.size() > 500) log_.pop_front();
    const std::vector<LinkSession*> sessions = sessions_;
    for (LinkSession* s : sessions) s->on_log(log_.back().seq, log_.back().text);
}

void SimDevice::send_alert(const std::string& text, int priority) {
    ++alert_counter_;
    broadcast(
        {{"alertmessage", {{"id", alert_counter_}, {"message", text}, {"priority", priority}}}});
    log::info("Sim: alert {} \"{}\"", alert_counter_, text);
}

void SimDevice::send_button(int id, int state) {
    broadcast({{"button", {{"id", id}, {"state", state}}}});
}

}  // namespace dravik::sim
