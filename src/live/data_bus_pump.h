#pragma once
// DataBusPump: moves the logger's samples and metadata into the data bus. It
// learns whether the logger streams (capability "telemstream") or must be
// polled, sets the streaming rate from what the user is looking at and
// whether a session records, and asks for fresh metadata when samples stop
// fitting it.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/capabilities.h"
#include "core/event.h"
#include "device/dvx_api.h"
#include "live/data_bus.h"
#include "live/sample.h"

namespace dravik {

inline constexpr int TELEMETRY_RATE_ACTIVE_HZ = 50;
inline constexpr int TELEMETRY_RATE_IDLE_HZ = 1;
inline constexpr int SAMPLE_POLL_EXCEPTION_RECOVERY_MS = 10000;
inline constexpr int SAMPLES_TO_WAIT_FOR_META = 10;
inline constexpr const char* TELEMETRY_ACTIVE_VIEWS[] = {"dash"};

class DataBusPump {
  public:
    DataBusPump() = default;
    ~DataBusPump();
    DataBusPump(const DataBusPump&) = delete;
    DataBusPump& operator=(const DataBusPump&) = delete;

    // recording: the session recorder's recording event, when there is one.
    void start(DataBus& data_bus, DvxApi& api, Event<bool>* recording,
               bool auto_streaming_supported);
    void stop();
    bool is_running() const { return should_run_; }
    void on_view_change(const std::string& view_name);
    void on_recording(bool recording);
    void meta_is_stale();
    void request_meta();

    int current_sample_rate() const;
    bool streaming() const { return streaming_; }
    bool polling() const;

    // Message and link handlers (public for the tests that drive them directly).
    void on_sample(const Message& message);
    void on_meta(const Message& message);
    void on_connect();
    void on_disconnect();

  private:
    void internal_start();
    void internal_stop(bool link_lost);
    void stale_meta_step();
    void start_polling_worker();
    void join_polling_worker();
    void sample_worker();
    void send_rate();

    DataBus* bus_ = nullptr;
    DvxApi* api_ = nullptr;
    Subscription recording_sub_, sample_sub_, meta_sub_, connect_sub_, disconnect_sub_;

    Sample sample_;  // touched only on the receive thread
    int stale_meta_counter_ = 0;

    std::mutex state_mutex_;
    std::atomic<bool> should_run_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> starting_{false};
    std::atomic<bool> streaming_{false};
    std::atomic<bool> auto_streaming_supported_{false};
    // Read by the polling worker while the GUI thread changes them.
    std::atomic<bool> view_active_{false};
    std::atomic<bool> recording_{false};

    // The poll event: set while the pump is active.
    std::mutex poll_mutex_;
    std::condition_variable poll_cv_;
    std::atomic<bool> poll_{false};
    std::mutex worker_mutex_;  // start and join may come from different threads
    std::thread worker_;
    std::atomic<bool> polling_worker_running_{false};
};

}  // namespace dravik
