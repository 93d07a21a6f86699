#pragma once
// DataFreshness: whether the live values on the data bus are current. The
// bus keeps the last value of every channel after the logger falls silent, so
// without this a gauge would go on showing it as if live. The values go stale
// when the link to the logger is lost, or when no sample has come for
// DATA_STALE_AFTER_MS, and fresh again with the next sample.
#include <atomic>
#include <cstdint>

#include "core/clock.h"
#include "core/event.h"

namespace dravik {

class DataBus;

inline constexpr int DATA_STALE_AFTER_MS = 2500;
inline constexpr int DATA_FRESHNESS_CHECK_MS = 250;

class DataFreshness {
  public:
    DataFreshness(Clock& clock, const DataBus& bus);
    ~DataFreshness();
    DataFreshness(const DataFreshness&) = delete;
    DataFreshness& operator=(const DataFreshness&) = delete;

    // The link to the logger was lost (any thread): stale until the next sample.
    void link_lost() { link_lost_requested_ = true; }
    // Looks at the bus now (the clock does so every DATA_FRESHNESS_CHECK_MS).
    void check();
    bool stale() const { return stale_; }
    // Raised on the clock's thread with the new state.
    Event<bool> on_changed;

  private:
    Clock& clock_;
    const DataBus& bus_;
    TimerId timer_ = 0;
    std::atomic<bool> link_lost_requested_{false};
    bool link_lost_ = false;
    bool seen_data_ = false;  // nothing is stale before the first sample
    bool stale_ = false;
    std::uint64_t last_count_ = 0;
    std::int64_t last_sample_ms_ = 0;
};

}  // namespace dravik
