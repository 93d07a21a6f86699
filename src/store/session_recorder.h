#pragma once
// SessionRecorder: turns the live data into stored sessions without any
// action by the user. It follows the logger's logging state from the status
// poll; while recording, every data-bus notification becomes one row, handed
// to a worker thread through a queue and written in batches.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/event.h"
#include "live/channel_meta.h"
#include "live/data_bus.h"
#include "live/sample_aggregates.h"

namespace dravik {

class DataStore;
class DvxApi;
class DravikUserPrefs;
class TrackManager;
class StatusPump;
using Message = nlohmann::ordered_json;

inline constexpr std::size_t SAMPLE_QUEUE_MAX_SIZE = 100000;
inline constexpr double SAMPLE_QUEUE_GET_TIMEOUT = 0.5;
inline constexpr int SAMPLE_QUEUE_UNCOMMITTED_INSERT_LIMIT = 37;
inline constexpr double SAMPLE_QUEUE_BACKLOG_LOG_THRESHOLD = 0.5;
inline constexpr int SAMPLE_QUEUE_BACKLOG_LOG_INTERVAL = 1000;

struct SessionRecorderOptions {
    // A failed batch is written again after 0.25 s, 0.5 s, 1 s, ... until this
    // much time has been spent waiting; then the recording ends.
    int write_retry_limit_ms = 10000;
    int write_retry_first_delay_ms = 250;
    // The session name's prefix away from any track: today's short date.
    std::function<std::string()> short_date;
};

class SessionRecorder {
  public:
    using SampleRow = std::vector<std::pair<std::string, std::optional<double>>>;

    // api, track_manager and status_pump may be null (then the caller hands
    // over connects, disconnects and status messages itself). Results that the
    // worker reports (a recording that had to end) arrive on the clock.
    SessionRecorder(DataStore& datastore, DataBus& data_bus, DvxApi* api, DravikUserPrefs& prefs,
                    TrackManager* track_manager, StatusPump* status_pump, Clock& clock,
                    SessionRecorderOptions options = {});
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // The naming rule always applies; the argument is not used.
    void start(const std::optional<std::string>& session_name = std::nullopt);
    // Ends the recording once every queued sample is written. Safe from any
    // thread; concurrent calls end it once and all return after the drain.
    void stop(bool stop_now = false);
    void status_updated(const Message& status);

    bool recording() const { return recording_; }
    std::optional<std::int64_t> session_id() const;

    // Listener entry points (public so that tests and the CLI can drive them).
    void on_meta(const ChannelMetaMap& metas);
    void on_sample(const ChannelValueMap& values);
    void on_device_connected();
    void on_device_disconnected();

    // Samples stored (inserted and committed) and dropped in the current or
    // last recording.
    std::uint64_t rows_stored() const { return rows_stored_; }
    std::uint64_t samples_dropped() const { return samples_dropped_; }
    std::uint64_t samples_queued() const { return samples_queued_; }

    // on_recording(true) after a start, (false) after a stop.
    Event<bool> on_recording;
    // A short notice for the user ("Session recording stopped: <error>").
    Event<const std::string&> on_notice;

    std::string session_name_for_start();

  private:
    struct QueueItem {
        bool stop_marker = false;
        SampleRow sample;
    };
    // One write of a batch: a sample row, or the statistics of a finished lap.
    struct BatchEntry {
        SampleRow sample;
        std::optional<double> lap;  // set for statistics
        std::shared_ptr<SampleAggregates> aggregates;
    };

    // The transitions themselves, under transition_mutex_; true when one happened.
    bool start_locked();
    bool stop_locked();
    bool recording_allowed() const;
    void worker(std::int64_t session_id);
    void write_entry(const BatchEntry& entry, std::int64_t session_id);
    // Commits the open batch; after a failure (given, or of the commit) it
    // writes the whole batch again with back-off. False when it could not be
    // stored: the recording then ends visibly.
    bool commit_batch(std::int64_t session_id, std::optional<std::string> failure = std::nullopt);
    void ensure_columns(const SampleRow& sample, std::int64_t session_id);
    void end_after_failure(const std::string& error);

    DataStore& datastore_;
    DataBus& data_bus_;
    DvxApi* api_;
    DravikUserPrefs& prefs_;
    TrackManager* track_manager_;
    StatusPump* status_pump_;
    Clock& clock_;
    SessionRecorderOptions options_;

    // Start and stop are serialised by transition_mutex_; their event goes
    // out after it is released, so a listener may start or stop the recorder
    // itself. state_mutex_ guards the session id. Samples are
    // queued under queue_mutex_ so that none slips in behind the stop marker.
    std::mutex transition_mutex_;
    mutable std::mutex state_mutex_;
    std::atomic<bool> recording_{false};
    std::optional<std::int64_t> session_id_;
    std::thread worker_;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<QueueItem> queue_;
    bool queue_full_ = false;
    ChannelValueMap accumulator_;  // GUI thread only

    mutable std::mutex meta_mutex_;
    std::optional<ChannelMetaMap> channel_metas_;
    std::atomic<bool> connected_{false};
    std::mutex gps_mutex_;
    double gps_qual_ = 0, gps_lat_ = 0, gps_lon_ = 0;

    // Worker state.
    std::vector<BatchEntry> batch_;
    std::unordered_set<std::string> known_columns_;
    std::atomic<std::uint64_t> rows_stored_{0}, samples_dropped_{0}, samples_queued_{0};
    std::atomic<bool> worker_failed_{false};

    Subscription meta_sub_, sample_sub_, status_sub_, connect_sub_, disconnect_sub_;
    PostGuard guard_;  // the tasks the worker posts to the clock
};

}  // namespace dravik
