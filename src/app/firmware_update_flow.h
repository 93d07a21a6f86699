#pragma once
// The whole firmware update as the update screen and `dravik-cli flash` run
// it, on a worker thread: check the image, put the logger into its
// bootloader, find the bootloader, flash, give the new firmware time to
// start, and in every case hand the port back to the device link.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "firmware/fw_updater.h"
#include "firmware/ihex_file.h"

namespace dravik {

class DvxApi;

// Every wait of the update; tests shorten them.
struct FirmwareUpdateTiming {
    int reset_settle_ms = 5000;      // after the reset into the bootloader
    int search_attempts = 5;         // bootloader searches
    int search_pause_ms = 2000;      // after a search that found nothing
    int restart_wait_ms = 3000;      // for the new firmware to start
    int exchange_timeout_ms = 1000;  // per bootloader request
};

// What the update does to the device link. The flow is the only writer to
// the port while the bootloader holds it: reconnection stays off from the
// reset until restore().
struct FirmwareLinkControl {
    std::function<bool()> logger_connected;
    std::function<void()> disable_reconnection;
    std::function<void()> reset_into_bootloader;  // {"sysReset":{"loader":1,"delay":1000}}
    std::function<void()> close_connection;
    std::function<void()> restore;  // reconnection back on, detection started

    // The device API's own controls.
    static FirmwareLinkControl for_api(DvxApi& api);
};

struct FirmwareUpdateResult {
    enum class Outcome { done, refused, failed };
    Outcome outcome = Outcome::failed;
    std::string message;              // the failure, as shown to the user
    bool left_in_bootloader = false;  // a bootloader answered, then the update failed
    std::string port;                 // where the bootloader was found
};

class FirmwareUpdateFlow {
  public:
    FirmwareUpdateFlow(FirmwareLinkControl link, firmware::FwUpdater::Logger logger,
                       FirmwareUpdateTiming timing = {});

    // Reads and checks an image without touching the logger: it must parse,
    // hold data, and match `sha256` (hex, any case) when one is given. Throws
    // std::runtime_error naming what is wrong.
    static firmware::IHexFile check_image(const std::string& path,
                                          const std::optional<std::string>& sha256 = {});

    // Status texts ("Processing", "Progress", "Restarting", "Complete") and
    // progress in percent, on the thread that runs run().
    std::function<void(const std::string&)> on_status;
    std::function<void(double)> on_progress;
    // Ports the bootloader search tries; empty: every serial port.
    std::vector<std::string> search_ports;

    // The whole update of an image already checked. Blocks; returns when the
    // link has been handed back.
    FirmwareUpdateResult run(const firmware::IHexFile& image);
    // Checks the file first; a bad image is refused before the logger is touched.
    FirmwareUpdateResult run(const std::string& path,
                             const std::optional<std::string>& sha256 = {});

    // Ends a run between blocks (and ends its waits); thread-safe.
    void request_stop();

  private:
    bool pause(int ms);
    void status(const std::string& text);

    FirmwareLinkControl link_;
    firmware::FwUpdater::Logger logger_;
    FirmwareUpdateTiming timing_;
    std::atomic<bool> stop_{false};
};

}  // namespace dravik
