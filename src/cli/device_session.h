#pragma once
// Finds the logger for a CLI command, as the application does: the transport
// from --conn_type (else the conn_type preference) and --port, one detection
// pass, then the connected DvxApi.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/cli_command.h"
#include "core/clock.h"
#include "core/dravik_user_prefs.h"
#include "device/dvx_api.h"

namespace dravik::cli {

class DeviceSession {
  public:
    // Takes --conn_type and --port from the arguments.
    explicit DeviceSession(CliArgs& args);
    ~DeviceSession();

    // Runs one detection pass; true when a logger answered.
    bool detect();
    // Notes the outcome of every later detection pass, for wait_for_return().
    // Call it while no pass runs (after detect(), before the logger is reset);
    // the hooks stay until the session ends, so the detection worker never
    // sees them change.
    void watch_detection();
    // After the logger restarted: reconnection on, detection passes (the
    // first one started here when `start_detection`) until one finds the
    // logger or timeout_ms passes. True when it is back; version() and port()
    // then describe it. Needs watch_detection() first.
    bool wait_for_return(int timeout_ms, bool start_detection = true);
    // Runs the Qt event loop until done() returns true or timeout_ms passes.
    bool wait(const std::function<bool()>& done, int timeout_ms);

    DvxApi& api() { return *api_; }
    bool has_api() const { return api_ != nullptr; }
    // The connection type given with --conn_type, if any.
    const std::optional<std::string>& conn_type() const { return conn_type_; }
    void set_conn_type(const std::string& type) { conn_type_ = type; }
    // The port given with --port, if any.
    const std::optional<std::string>& cli_port() const { return cli_port_; }
    Clock& clock() { return clock_; }
    const VersionConfig& version() const { return version_; }
    const std::string& port() const { return port_; }
    DravikUserPrefs& prefs() { return *prefs_; }
    std::string error;  // set when the arguments are refused

  private:
    std::optional<std::string> conn_type_, cli_port_;
    QtClock clock_;
    std::unique_ptr<DravikUserPrefs> prefs_;
    std::unique_ptr<DvxApi> api_;
    VersionConfig version_;
    std::string port_;
    // What watch_detection() notes.
    std::mutex watch_mutex_;
    std::string watch_last_tried_;
    std::atomic<int> watch_outcome_{0};  // 1 found, -1 a pass found nothing
};

}  // namespace dravik::cli
