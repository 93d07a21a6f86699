/*
 * Judges on a clock timer whether the bus values are current, by comparing the bus's sample
 * counter with the last one seen. link_lost() merely raises a flag that check() consumes, and
 * listeners hear only of changes.
 */
#include "live/data_freshness.h"

#include "live/data_bus.h"

namespace dravik {

DataFreshness::DataFreshness(Clock& clock, const DataBus& bus) : clock_(clock), bus_(bus) {
    last_count_ = bus_.samples_received();
    last_sample_ms_ = clock_.now_ms();
    timer_ = clock_.schedule_interval(DATA_FRESHNESS_CHECK_MS, [this] { check(); });
}

DataFreshness::~DataFreshness() { clock_.cancel(timer_); }

void DataFreshness::check() {
    const std::int64_t now = clock_.now_ms();
    if (link_lost_requested_.exchange(false)) {
        // Samples counted before this point belong to the lost link.
        link_lost_ = true;
        last_count_ = bus_.samples_received();
    }
    const std::uint64_t count = bus_.samples_received();
    if (count != last_count_) {
        last_count_ = count;
        last_sample_ms_ = now;
        link_lost_ = false;
        seen_data_ = true;
    }
    // The limit is strict: with the last sample noted at 1000 ms, 3500 is still fresh and 3501 is
    // stale.
    const bool stale = seen_data_ && (link_lost_ || now - last_sample_ms_ > DATA_STALE_AFTER_MS);
    if (stale == stale_) return;
    stale_ = stale;
    on_changed.emit(stale_);
}

}  // namespace dravik
