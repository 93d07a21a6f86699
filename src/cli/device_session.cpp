/*
 * Finds a logger and keeps the connection for the length of one command. The constructor takes the
 * options and loads the preferences, then detect() builds the transport and the DvxApi and notes
 * the version and port that answered. Waiting goes through wait(), which keeps Qt events flowing
 * while callbacks report results. For a logger that restarts, watch_detection() installs lasting
 * hooks after detect(), and wait_for_return() repeats passes until one succeeds or time runs out.
 */
#include "cli/device_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/paths.h"
#include "device/comms_exceptions.h"
#include "device/comms_factory.h"
#include "device/socket_comm.h"

namespace dravik::cli {

// A bad --conn_type only sets error and construction goes on, so callers must test error before
// detect().
DeviceSession::DeviceSession(CliArgs& args) {
    conn_type_ = args.take_option("--conn_type");
    cli_port_ = args.take_option("--port", "-p");
    if (conn_type_ && *conn_type_ != "usb" && *conn_type_ != "wifi" && *conn_type_ != "bt")
        error = "--conn_type must be one of usb, wifi, bt";
    const std::string data_dir = paths::get_default_data_dir();
    paths::ensure_dir(data_dir);
    prefs_ = std::make_unique<DravikUserPrefs>(data_dir, paths::get_default_user_files_dir());
    prefs_->load();
}

// Shutting down here, in the body, happens while the members are all alive; the watch mutex and
// strings the hooks use are destroyed before api_ itself.
DeviceSession::~DeviceSession() {
    if (api_) api_->shutdown_api();
}

bool DeviceSession::wait(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so a result that arrives in the last round still
    // counts.
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool DeviceSession::detect() {
    std::unique_ptr<Transport> transport;
    try {
        transport = comms_factory(
            cli_port_,
            conn_type_ ? conn_type_ : std::optional<std::string>(prefs_->get(prefs::kConnType)));
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // A WiFi logger is reached only by its IPv4 address; a host name or a
    // mistyped address would otherwise end as "Did not find device".
    if (cli_port_ && dynamic_cast<SocketComm*>(transport.get()) &&
        !SocketConnection::is_ipv4_address(*cli_port_)) {
        error = InvalidAddressException(*cli_port_).what();
        return false;
    }
    std::atomic<int> outcome{0};  // 1 found, -1 not found
    std::mutex mutex;
    std::string last_tried;
    api_ = std::make_unique<DvxApi>(clock_, prefs_.get());
    api_->detect_activity_callback = [&](const std::string& candidate) {
        std::lock_guard lock(mutex);
        last_tried = candidate;
    };
    api_->detect_win_callback = [&](const VersionConfig& version) {
        std::lock_guard lock(mutex);
        version_ = version;
        // The win callback brings only the version, so the port is the candidate announced last
        // before it.
        port_ = last_tried;
        // Set last, so whoever sees 1 finds version_ and port_ already filled in.
        outcome = 1;
    };
    api_->detect_fail_callback = [&] { outcome = -1; };
    api_->init_api(std::shared_ptr<Transport>(std::move(transport)));
    api_->run_auto_detect();
    // A pass takes up to a few seconds per candidate; the beacon scan adds three.
    wait([&] { return outcome != 0; }, 120000);
    // The callbacks refer to locals of this function.
    api_->detect_activity_callback = nullptr;
    api_->detect_win_callback = nullptr;
    api_->detect_fail_callback = nullptr;
    if (outcome == 1) wait([&] { return api_->connected(); }, 2000);
    return outcome == 1;
}

}  // namespace dravik::cli

namespace dravik::cli {

void DeviceSession::watch_detection() {
    if (!api_) return;
    api_->detect_activity_callback = [this](const std::string& candidate) {
        std::lock_guard lock(watch_mutex_);
        watch_last_tried_ = candidate;
    };
    api_->detect_win_callback = [this](const VersionConfig& version) {
        {
            std::lock_guard lock(watch_mutex_);
            version_ = version;
            port_ = watch_last_tried_;
        }
        watch_outcome_ = 1;
    };
    api_->detect_fail_callback = [this] { watch_outcome_ = -1; };
}

bool DeviceSession::wait_for_return(int timeout_ms, bool start_detection) {
    if (!api_) return false;
    if (start_detection) {
        // Cleared before the pass starts, or an earlier result would end the loop at once.
        watch_outcome_ = 0;
        api_->enable_autorecover();
        api_->run_auto_detect();
    }
    QElapsedTimer timer;
    timer.start();
    while (watch_outcome_ != 1 && timer.elapsed() < timeout_ms) {
        // Only the remaining time is allowed: with 30000 ms in total and 12000 gone, 18000. The
        // floor of zero covers time running out since the loop test.
        wait([&] { return watch_outcome_ != 0; },
             static_cast<int>(std::max<qint64>(0, timeout_ms - timer.elapsed())));
        if (watch_outcome_ == -1 && timer.elapsed() < timeout_ms) {
            // The logger may still be starting: look again shortly.
            wait([] { return false; }, 500);
            // Reset before the new pass starts, so that its result cannot be wiped out.
            watch_outcome_ = 0;
            api_->run_auto_detect();
        }
    }
    if (watch_outcome_ != 1) return false;
    wait([&] { return api_->connected(); }, 2000);
    return true;
}

}  // namespace dravik::cli
