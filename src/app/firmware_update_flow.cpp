/*
 * Flashes one firmware image while the device link is kept off the port. An image given by path
 * goes through check_image() first; run() then quiets the link through the link_ callbacks,
 * searches for the bootloader with an FwUpdater, flashes, and hands the link back after success
 * and failure alike. stop_ is shared with other threads: request_stop() sets it, and the waits,
 * the search and the updater look at it.
 */
#include "app/firmware_update_flow.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "device/dvx_api.h"

namespace dravik {

using firmware::FwUpdateError;
using firmware::FwUpdater;
using firmware::IHexFile;

// The callbacks keep a reference to `api`, so it must outlive the returned control and every flow
// built from it.
FirmwareLinkControl FirmwareLinkControl::for_api(DvxApi& api) {
    FirmwareLinkControl c;
    c.logger_connected = [&api] { return api.connected(); };
    c.disable_reconnection = [&api] { api.disable_autorecover(); };
    c.reset_into_bootloader = [&api] { api.resetDevice(true, 1000); };
    c.close_connection = [&api] { api.shutdown_comms(); };
    c.restore = [&api] {
        api.enable_autorecover();
        api.run_auto_detect();
    };
    return c;
}

FirmwareUpdateFlow::FirmwareUpdateFlow(FirmwareLinkControl link, FwUpdater::Logger logger,
                                       FirmwareUpdateTiming timing)
    : link_(std::move(link)), logger_(std::move(logger)), timing_(timing) {}

IHexFile FirmwareUpdateFlow::check_image(const std::string& path,
                                         const std::optional<std::string>& sha256) {
    IHexFile file;
    try {
        file = IHexFile::read(path);
    } catch (const firmware::IHexError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    if (file.image.byte_count() == 0) throw std::runtime_error(path + ": the image holds no data");
    if (sha256) {
        std::string wanted = *sha256;
        // Lower-cased because the digest is compared as plain text below; the unsigned char
        // parameter keeps std::tolower defined for bytes above 127.
        std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (wanted.size() != 64 ||
            wanted.find_first_not_of("0123456789abcdef") != std::string::npos)
            throw std::runtime_error("--sha256 needs 64 hexadecimal digits");
        if (wanted != file.sha256)
            throw std::runtime_error(path + ": SHA-256 is " + file.sha256 + ", not " + wanted);
    }
    return file;
}

void FirmwareUpdateFlow::request_stop() { stop_ = true; }

// Sleeps in slices of at most 50 ms so that a stop ends the wait early: 120 ms becomes about 50,
// 50 and 20. False means stopped.
bool FirmwareUpdateFlow::pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min(std::chrono::milliseconds(50),
                                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 until - std::chrono::steady_clock::now())));
    return !stop_;
}

void FirmwareUpdateFlow::status(const std::string& text) {
    if (on_status) on_status(text);
}

FirmwareUpdateResult FirmwareUpdateFlow::run(const std::string& path,
                                             const std::optional<std::string>& sha256) {
    try {
        return run(check_image(path, sha256));
    } catch (const std::exception& e) {
        return {FirmwareUpdateResult::Outcome::refused, e.what(), false, {}};
    }
}

FirmwareUpdateResult FirmwareUpdateFlow::run(const IHexFile& image) {
    FirmwareUpdateResult result;
    // An image can reach this overload without check_image(), so emptiness is tested again, before
    // the link is touched and would need restoring.
    if (image.image.byte_count() == 0) {
        result.outcome = FirmwareUpdateResult::Outcome::refused;
        result.message = image.path + ": the image holds no data";
        return result;
    }
    status("Processing");
    if (logger_) logger_("FirmwareUpdateView: Disabling Dravik Communcications");
    // From here the link is ours until restore(). Each step's failure is
    // ignored on its own (a logger already in its bootloader does not
    // answer), so the port is closed even when the reset could not be sent.
    const auto attempt = [](const std::function<void()>& step) {
        try {
            if (step) step();
        } catch (const std::exception&) {
        }
    };
    attempt(link_.disable_reconnection);
    // Stays false when the query throws or is not set. Then no reset is sent and no settling wait
    // is made, but the search below still runs and can find a logger already in its bootloader.
    bool connected = false;
    attempt([&] { connected = link_.logger_connected && link_.logger_connected(); });
    if (connected) attempt(link_.reset_into_bootloader);
    attempt(link_.close_connection);
    if (connected) pause(timing_.reset_settle_ms);

    try {
        status("Progress");
        FwUpdater updater(logger_);
        updater.timeout_ms = timing_.exchange_timeout_ms;
        updater.stop_requested = &stop_;
        if (!search_ports.empty()) updater.list_ports = [ports = search_ports] { return ports; };
        if (on_progress) updater.register_progress_callback(on_progress);
        std::optional<std::string> port;
        for (int attempt = 0; attempt < timing_.search_attempts && !port && !stop_; ++attempt) {
            port = updater.scan_for_device();
            // With 5 attempts there are at most 4 pauses; none follows the last search.
            if (!port && attempt + 1 < timing_.search_attempts) pause(timing_.search_pause_ms);
        }
        // Tested before the port, so a stop during the search is reported as a stop even if a
        // bootloader was found.
        if (stop_) throw FwUpdateError("Firmware update stopped");
        if (!port) throw FwUpdateError("Unable to locate bootloader");
        result.port = *port;
        // Set before flashing and cleared only after it, so an exception from update_firmware()
        // leaves it true in the failed result.
        result.left_in_bootloader = true;
        updater.update_firmware(image.image, *port);
        result.left_in_bootloader = false;
        status("Restarting");
        // The flash is complete here, so a stop only shortens this wait and the outcome is still
        // done.
        pause(timing_.restart_wait_ms);
        result.outcome = FirmwareUpdateResult::Outcome::done;
    } catch (const std::exception& e) {
        result.outcome = FirmwareUpdateResult::Outcome::failed;
        result.message = e.what();
        if (logger_) logger_("FirmwareUpdateView: Failed to Load Firmware: " + result.message);
    }
    if (logger_) logger_("FirmwareUpdateView: Re-enabling Dravik Communications");
    if (link_.restore) link_.restore();
    status("Complete");
    return result;
}

}  // namespace dravik
