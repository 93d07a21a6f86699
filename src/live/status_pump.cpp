/*
 * Polls the device for its status on a worker thread. Each round sends a query, sits out the query
 * interval, then waits up to a further timeout for the answer. The answer comes in through a
 * listener that sets ready_ under mutex_, wakes the worker and posts the message to the clock,
 * where the pump's own listeners get it.
 */
#include "live/status_pump.h"

#include <chrono>

#include "core/logging.h"

namespace dravik {

using std::chrono::milliseconds;

void StatusPump::start(DvxApi& api) {
    if (running_) {
        log::info("StatusPump: Already running");
        return;
    }
    // A worker that has run to its end still leaves a joinable thread, and assigning a new thread
    // over it would terminate the process.
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(mutex_);
        run_ = true;
        ready_ = false;
    }
    running_ = true;
    worker_ = std::thread(&StatusPump::status_worker, this, &api);
}

void StatusPump::stop() {
    {
        std::lock_guard lock(mutex_);
        run_ = false;
        ready_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) {
        try {
            worker_.join();
        } catch (const std::exception& e) {
            log::error("StatusPump: failed to join status_worker: {}", e.what());
        }
    }
}

void StatusPump::status_worker(DvxApi* api) {
    log::info("StatusPump: status_worker starting");
    Subscription sub = api->addListener("status", [this](const Message& msg, MessageSource*) {
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        cv_.notify_all();
        clock_.post(guard_.wrap([this, msg] { listeners_.emit(msg); }));
    });
    std::unique_lock lock(mutex_);
    while (run_) {
        // Cleared before the query goes out, so an answer that arrives during the call or the
        // pause still counts and the second wait returns at once.
        ready_ = false;
        // The status listener takes mutex_ as well, so the lock is not held across the call.
        lock.unlock();
        api->get_status();
        lock.lock();
        // The pause and the wait both end early when the pump stops.
        cv_.wait_for(lock, milliseconds(timing_.query_interval_ms), [this] { return !run_; });
        if (!run_) break;
        if (!cv_.wait_for(lock, milliseconds(timing_.ready_wait_timeout_ms),
                          [this] { return ready_ || !run_; }))
            log::warning("StatusPump: timed out waiting for status response");
    }
    lock.unlock();
    api->removeListener("status", sub);
    log::info("StatusPump: status_worker exited");
    running_ = false;
}

}  // namespace dravik
