/*
 * Holds samples in two bounded queues that treat overflow differently. offer takes the lock itself
 * and refuses the new sample, while add_backfill expects the caller to hold the lock and gives up
 * the oldest one. A backfill sample stays until acknowledge covers its tick.
 */
#include "cloud/telemetry_queues.h"

#include "core/logging.h"

namespace dravik {

bool TelemetryQueues::offer(TelemetrySample sample) {
    {
        std::lock_guard lock(mutex);
        if (samples_.size() >= capacity_) {
            ++counters_.dropped;
            return false;
        }
        samples_.push_back(std::move(sample));
    }
    // Notified after the lock is released, so a woken waiter does not at once block on it.
    changed.notify_all();
    return true;
}

void TelemetryQueues::add_backfill(TelemetrySample sample) {
    if (backfill_.size() >= capacity_) {
        if (!backfill_overflowing_)
            log::warning(
                "TelemetryConnection: backfill queue full ({} samples), dropping the oldest",
                capacity_);
        backfill_overflowing_ = true;
        backfill_.pop_front();
        ++counters_.backfill_dropped;
    } else if (backfill_.size() + 1 < capacity_) {
        // Cleared only when two or more places are free: with capacity 100, a queue swinging
        // between 99 and 100 logs one warning, not one per overflow.
        backfill_overflowing_ = false;
    }
    backfill_.push_back(std::move(sample));
}

void TelemetryQueues::acknowledge(std::int64_t last_tick) {
    // Stops at the first later tick, so this relies on ticks rising from front to back.
    while (!backfill_.empty() && backfill_.front().tick <= last_tick) {
        backfill_.pop_front();
        ++counters_.acknowledged;
    }
    if (backfill_.size() + 1 < capacity_) backfill_overflowing_ = false;
}

void TelemetryQueues::count_sent(std::int64_t tick, bool resend) {
    if (resend) {
        ++counters_.resent;
    } else {
        ++counters_.sent;
        if (counters_.first_tick < 0) counters_.first_tick = tick;
    }
    if (tick > counters_.last_tick) counters_.last_tick = tick;
}

}  // namespace dravik
