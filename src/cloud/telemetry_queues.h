#pragma once
// What the telemetry manager and its connections share: the sample queue the
// 10 Hz producer fills (it survives reconnections), the backfill queue of
// samples sent but not yet covered by a heartbeat, and the link's counters.
// One lock (`mutex`) guards all of it; it also orders sending samples against
// heartbeat and authorisation handling.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "cloud/telemetry_wire.h"

namespace dravik {

struct TelemetryCounters {
    std::int64_t sent = 0;          // samples sent for the first time
    std::int64_t acknowledged = 0;  // sent samples a heartbeat covered
    std::int64_t resent = 0;        // samples sent again after a reconnection
    std::int64_t dropped = 0;       // samples lost to a full sample queue
    std::int64_t backfill_dropped =
        0;                         // unacknowledged samples pushed out of a full backfill queue
    std::int64_t first_tick = -1;  // first and last tick sent (-1: none yet)
    std::int64_t last_tick = -1;
};

class TelemetryQueues {
  public:
    explicit TelemetryQueues(std::size_t capacity) : capacity_(capacity) {}

    // The producer's side: false (and counted) when the sample queue is full.
    bool offer(TelemetrySample sample);

    // The rest is called with `mutex` held.
    std::size_t capacity() const { return capacity_; }
    std::deque<TelemetrySample>& samples() { return samples_; }
    std::deque<TelemetrySample>& backfill() { return backfill_; }
    TelemetryCounters& counters() { return counters_; }
    // Appends a sent sample; a full backfill queue gives up its oldest (logged once per overflow).
    void add_backfill(TelemetrySample sample);
    // Forgets the backfill samples a heartbeat covered (tick <= last_tick).
    void acknowledge(std::int64_t last_tick);
    // Notes a sample going out (first send or re-send).
    void count_sent(std::int64_t tick, bool resend);

    std::mutex mutex;
    std::condition_variable changed;

  private:
    const std::size_t capacity_;
    std::deque<TelemetrySample> samples_;
    std::deque<TelemetrySample> backfill_;
    TelemetryCounters counters_;
    bool backfill_overflowing_ = false;
};

}  // namespace dravik
