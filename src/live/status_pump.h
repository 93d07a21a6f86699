#pragma once
// StatusPump: asks the connected logger for its status once a second and hands
// every answer to its listeners on the GUI clock.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/event.h"
#include "device/dvx_api.h"

namespace dravik {

struct StatusPumpTiming {
    int query_interval_ms = 1000;      // STATUS_QUERY_INTERVAL_SEC
    int ready_wait_timeout_ms = 5000;  // READY_WAIT_TIMEOUT_SEC
};

class StatusPump {
  public:
    explicit StatusPump(Clock& clock, StatusPumpTiming timing = {})
        : clock_(clock), timing_(timing) {}
    ~StatusPump() { stop(); }
    StatusPump(const StatusPump&) = delete;
    StatusPump& operator=(const StatusPump&) = delete;

    // Listeners get the whole status message ({"status": {...}}) on the clock's thread.
    [[nodiscard]] Subscription add_listener(std::function<void(const Message&)> listener) {
        return listeners_.subscribe_scoped(std::move(listener));
    }
    void remove_listener(Subscription& subscription) { subscription.reset(); }
    void start(DvxApi& api);
    void stop();
    bool running() const { return running_; }

  private:
    void status_worker(DvxApi* api);

    Clock& clock_;
    const StatusPumpTiming timing_;
    Event<const Message&> listeners_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool run_ = false;
    bool ready_ = false;
    std::atomic<bool> running_{false};
    std::thread worker_;
    PostGuard guard_;  // the answers posted to the clock
};

}  // namespace dravik
