#pragma once
// The telemetry server's samples on SQLite: each tick of a device's stream is
// stored once. A stream is one run of ticks; a connection whose first tick is
// not above the last stored one (the application started afresh) opens the
// next stream. Also keeps the alert acknowledgements and replies.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/sqlite_db.h"

namespace dravik::cloud {

class TelemetryStore {
  public:
    explicit TelemetryStore(const std::string& path);

    // The device's newest stream (0 when it has none).
    std::int64_t current_stream(std::int64_t device);
    // The highest stored tick of the stream, if any.
    std::optional<std::int64_t> last_tick(std::int64_t device, std::int64_t stream);
    // Stores a tick; false when the stream already holds it.
    bool add_sample(std::int64_t device, std::int64_t stream, std::int64_t tick,
                    const std::string& d, std::int64_t received_ms);
    void add_reply(std::int64_t device, const std::string& kind, const std::string& body,
                   std::int64_t received_ms);

    struct StreamSummary {
        std::int64_t stored = 0;
        std::optional<std::int64_t> first_tick, last_tick;
        std::vector<std::pair<std::int64_t, std::int64_t>> missing;  // [from, to] gaps
    };
    StreamSummary summary(std::int64_t device, std::int64_t stream);
    // The device whose sample came last, if any.
    std::optional<std::int64_t> latest_device();
    std::vector<std::pair<std::string, std::string>> replies(std::int64_t device);

  private:
    std::mutex mutex_;
    sql::Connection db_;
};

}  // namespace dravik::cloud
