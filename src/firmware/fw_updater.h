#pragma once
// The bootloader client: finds a port on which a bootloader answers, and
// flashes an image there (blocks, verify, run). Blocking; runs on a worker
// thread, never on the GUI thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/ihex.h"
#include "firmware/plexa_endpoint.h"

namespace dravik::firmware {

// A failed update; what() is the message the user sees.
class FwUpdateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class FwUpdater {
  public:
    using Logger = std::function<void(const std::string& line)>;
    using EndpointFactory = std::function<std::unique_ptr<PLEXAEdgePoint>(const std::string& port)>;

    // Every log line is "FwUpdater: " and the text, given to `logger` (to
    // standard output without one).
    explicit FwUpdater(Logger logger = {});

    // callback(percent) from 0 to 100, on the thread that runs update_firmware.
    void register_progress_callback(std::function<void(double)> callback);

    // The port on which a bootloader answers, or nullopt.
    std::optional<std::string> scan_for_device();
    // The bootloader's version text of the last scan ("0.2.1", or "<=0.1.2").
    const std::string& bootloader_version() const { return bootloader_version_; }

    // Flashes the file; throws IHexError / std::runtime_error for an unreadable
    // image and FwUpdateError for a failed update.
    void update_firmware(const std::string& file_path, const std::string& port);
    // Flashes an image already read.
    void update_firmware(const iHex& image, const std::string& port);

    // Seams: the ports to search (the serial port list by default), the
    // endpoint per port (serial by default), and the wait per exchange.
    std::function<std::vector<std::string>()> list_ports;
    EndpointFactory make_endpoint;
    int timeout_ms = 1000;
    // Checked between blocks: when set, the run ends with FwUpdateError.
    const std::atomic<bool>* stop_requested = nullptr;

    // Blocks sent, resends included, for figures.
    std::size_t frames_sent() const { return frames_sent_; }

  private:
    void log(const std::string& text) const;
    std::unique_ptr<PLEXAEdgePoint> open_endpoint(const std::string& port);
    std::optional<PlexaMessage> ask(const std::string& port, std::uint32_t command,
                                    std::uint32_t response);
    void progress(double percent) const;
    void flash(PLEXAEdgePoint& endpoint, const iHex& image);

    Logger logger_;
    std::function<void(double)> progress_;
    std::string bootloader_version_;
    std::size_t frames_sent_ = 0;
};

}  // namespace dravik::firmware
