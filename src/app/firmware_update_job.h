#pragma once
// The one firmware update of the application, on a worker thread of its own.
// The update screen and the configuration's "Firmware" tab both show it and
// both start it through here, so a second update can never fight the first
// for the port. What it reports comes on the worker thread; a screen posts it
// to the GUI clock.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/firmware_update_flow.h"
#include "core/event.h"

namespace dravik {

struct FirmwareJobState {
    bool running = false;
    std::string status;  // "Processing" ... "Complete", "Failed"; "" before the first update
    double percent = 0;  // the bar; a failure leaves it where the flash stopped
};

class FirmwareUpdateJob {
  public:
    FirmwareUpdateJob() = default;
    FirmwareUpdateJob(const FirmwareUpdateJob&) = delete;
    FirmwareUpdateJob& operator=(const FirmwareUpdateJob&) = delete;
    ~FirmwareUpdateJob() { stop(); }

    // The waits and the ports of every update started from now on (tests
    // shorten the waits and name the simulator's port).
    FirmwareUpdateTiming timing;
    std::vector<std::string> search_ports;

    bool running() const;
    FirmwareJobState state() const;

    // Starts the update of a checked image; false (and nothing happens) while
    // one runs. `on_done` gets its result on the worker thread, after the
    // link was handed back.
    bool start(FirmwareLinkControl link, firmware::FwUpdater::Logger logger,
               firmware::IHexFile image, std::function<void(const FirmwareUpdateResult&)> on_done);

    // Ends a running update between blocks and waits for its worker (the
    // application quitting during a flash).
    void stop();

    // Every change of the state, on the worker thread.
    Event<const FirmwareJobState&> on_change;

  private:
    void change(const std::function<void(FirmwareJobState&)>& edit);

    mutable std::mutex mutex_;
    FirmwareJobState state_;
    std::shared_ptr<FirmwareUpdateFlow> flow_;
    std::thread worker_;
};

}  // namespace dravik
