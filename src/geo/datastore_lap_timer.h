#pragma once
// DatastoreLapTimer: re-times a stored session. It feeds the session's rows
// to a LapTimer in recording order and writes the timer's read-outs back
// into the session's lap columns with one statement, then derives the laps
// again. Runs on a background thread; results and progress reach the caller
// through the clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "geo/lap_timer.h"

namespace dravik {

class DataStore;

class DatastoreLapTimer {
  public:
    static constexpr double NOTIFY_INTERVAL = 0.02;  // seconds between progress notices
    // The columns a recalculation writes, in this order.
    static const std::vector<std::string> LAP_CHANNELS;
    // The columns it reads; all but the row id are required.
    static const std::vector<std::string> REQUIRED_CHANNELS;

    using ProgressCallback = std::function<void(
        const std::string& message, std::optional<double> value, std::optional<GeoPoint> point)>;
    using CompleteCallback = std::function<void(bool success)>;

    // clock: where callbacks are delivered; null runs them on the worker.
    DatastoreLapTimer(std::int64_t session_id, DataStore& datastore, Clock* clock = nullptr);
    ~DatastoreLapTimer();
    DatastoreLapTimer(const DatastoreLapTimer&) = delete;
    DatastoreLapTimer& operator=(const DatastoreLapTimer&) = delete;

    // Throws std::runtime_error("Missing {channel} channel") at once when the
    // session lacks Latitude or Longitude.
    void get_points(std::function<void(std::vector<GeoPoint>)> complete_callback);
    void get_session_location_center(
        std::function<void(std::optional<GeoPoint>)> complete_callback);
    void recalculate_laps(std::int64_t session_id, const TrackMap* track,
                          ProgressCallback progress_callback, CompleteCallback complete_callback);
    void cancel() { cancel_ = true; }
    bool cancelled() const { return cancel_; }
    // Waits for the background work to end.
    void join();

    // The recalculation itself, on the calling thread: true when written,
    // false when cancelled; throws on failure (nothing written).
    bool recalculate(const TrackMap* track, const ProgressCallback& progress);
    // Rows written by the last recalculation.
    std::size_t rows_updated() const { return rows_updated_; }

  private:
    void deliver(std::function<void()> task);
    void check_channels(const std::vector<std::string>& required) const;

    std::int64_t session_id_;
    DataStore& datastore_;
    Clock* clock_;
    std::atomic<bool> cancel_{false};
    std::size_t rows_updated_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace dravik
