/*
 * Records live samples into a stored session while the device reports that it is logging. Status
 * messages start and stop it; a changed channel set or a lost link stops it too. on_sample() only
 * merges values and queues a row, and one worker thread per session takes the rows, gathers lap
 * statistics and writes both in batches, which are kept until committed so that they can be
 * written again. transition_mutex_ keeps starts and stops apart, queue_mutex_ guards the hand-over
 * to the worker, and stop() waits until the worker has ended.
 */
#include "store/session_recorder.h"

#include <chrono>
#include <ctime>
#include <set>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "device/dvx_api.h"
#include "library/track_manager.h"
#include "live/sample_aggregates.h"
#include "live/status_pump.h"
#include "store/datastore.h"

namespace dravik {
namespace {

std::string local_short_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%x", &local);
    return std::string(text, n);
}

std::set<std::string> channel_names(const ChannelMetaMap& metas) {
    std::set<std::string> names;
    for (const auto& [name, meta] : metas) names.insert(name);
    return names;
}

// A key that is absent or null counts as 0. A value of another type throws, which status_updated()
// logs before dropping the rest of that message.
double number_or_zero(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    if (!it->is_number()) throw std::invalid_argument(std::string(key) + " is not a number");
    return it->get<double>();
}

}  // namespace

SessionRecorder::SessionRecorder(DataStore& datastore, DataBus& data_bus, DvxApi* api,
                                 DravikUserPrefs& prefs, TrackManager* track_manager,
                                 StatusPump* status_pump, Clock& clock,
                                 SessionRecorderOptions options)
    : datastore_(datastore),
      data_bus_(data_bus),
      api_(api),
      prefs_(prefs),
      track_manager_(track_manager),
      status_pump_(status_pump),
      clock_(clock),
      options_(std::move(options)) {
    if (!options_.short_date) options_.short_date = local_short_date;
    if (status_pump_)
        status_sub_ = status_pump_->add_listener([this](const Message& m) { status_updated(m); });
    if (api_) {
        connect_sub_ = api_->add_connect_listener([this] { on_device_connected(); });
        disconnect_sub_ = api_->add_disconnect_listener([this] { on_device_disconnected(); });
        // Read after the listeners are in place, so a link that came up before them is noticed
        // too.
        connected_ = api_->connected();
    }
    meta_sub_ = data_bus_.addMetaListener([this](const ChannelMetaMap& metas) { on_meta(metas); });
    sample_sub_ =
        data_bus_.add_sample_listener([this](const ChannelValueMap& values) { on_sample(values); });
    // Picks up metadata already on the bus, without which recording_allowed() would refuse until
    // the next change. Getting the same channels twice does no harm, as on_meta() acts on changed
    // names only.
    const ChannelMetaMap current = data_bus_.meta_snapshot();
    if (!current.empty()) on_meta(current);
}

SessionRecorder::~SessionRecorder() {
    // Nothing may reach the recorder while it stops.
    for (Subscription* sub :
         {&meta_sub_, &sample_sub_, &status_sub_, &connect_sub_, &disconnect_sub_})
        sub->reset();
    // A failure handler posted by the worker captures this object, so its guard is closed before
    // the members go.
    guard_.close();
    stop();
}

std::optional<std::int64_t> SessionRecorder::session_id() const {
    std::lock_guard lock(state_mutex_);
    return session_id_;
}

void SessionRecorder::status_updated(const Message& message) {
    try {
        const auto& status = message.at("status");
        const auto logging = status.find("logging");
        // A message without logging details leaves the recording as it is; it does not count as
        // "not logging".
        if (logging != status.end() && logging->is_object() && !logging->empty()) {
            const bool logger_logging = number_or_zero(*logging, "status") != 0;
            // The state is compared at each status, not only when it changes. After a stop caused
            // by new channels, the next status that still reports logging therefore starts a new
            // session.
            if (logger_logging && !recording_ && recording_allowed())
                start();
            else if (!logger_logging && recording_)
                stop();
        }
        const auto gps = status.find("GPS");
        if (gps != status.end() && gps->is_object() && !gps->empty()) {
            // The three values are read before any is stored, so a malformed one leaves the
            // previous position whole.
            const double qual = number_or_zero(*gps, "qual");
            const double lat = number_or_zero(*gps, "lat");
            const double lon = number_or_zero(*gps, "lon");
            std::lock_guard lock(gps_mutex_);
            gps_qual_ = qual;
            gps_lat_ = lat;
            gps_lon_ = lon;
        }
    } catch (const std::exception& e) {
        log::error("SessionRecorder: error updating status: {}", e.what());
    }
}

bool SessionRecorder::recording_allowed() const {
    // Recording is on unless the preference is "0"; a preference that was never set counts as "1".
    if (prefs_.get(prefs::kRecordSession, "1") == "0") return false;
    if (!connected_) return false;
    std::lock_guard lock(meta_mutex_);
    // The session's columns come from the channel metadata, so there is nothing to create a
    // session with until some has arrived.
    return channel_metas_ && !channel_metas_->empty();
}

std::string SessionRecorder::session_name_for_start() {
    std::string prefix;
    if (track_manager_) {
        GeoPoint point;
        {
            // The position is copied so that the lock is not held during the track search.
            std::lock_guard lock(gps_mutex_);
            point = GeoPoint(gps_lat_, gps_lon_);
        }
        if (point.valid()) {
            const auto nearby = track_manager_->find_nearby_tracks(point);
            if (!nearby.empty()) prefix = nearby.front()->name;
        }
    }
    // The date stands in when there is no track manager, no valid position or no track near it.
    if (prefix.empty()) prefix = options_.short_date();
    std::set<std::string> taken;
    for (const auto& session : datastore_.get_sessions()) taken.insert(session.name);
    // Takes the lowest free number: with "Lake - 1" and "Lake - 3" stored, the new session is
    // "Lake - 2".
    for (long long n = 1;; ++n) {
        std::string name = prefix + " - " + std::to_string(n);
        if (!taken.count(name)) return name;
    }
}

void SessionRecorder::start(const std::optional<std::string>&) {
    {
        std::lock_guard transition(transition_mutex_);
        if (!start_locked()) return;
    }
    // After the lock: a listener may stop the recorder again (its send may
    // fail and lose the link), which must not wait on this transition.
    on_recording.emit(true);
}

// The caller holds transition_mutex_. The session is created before any recording state changes,
// so a failure there leaves the recorder idle; recording_ is set only once the counters and the
// queue are reset.
bool SessionRecorder::start_locked() {
    if (recording_) return false;
    ChannelMetaMap metas;
    {
        std::lock_guard meta_lock(meta_mutex_);
        if (channel_metas_) metas = *channel_metas_;
    }
    log::info("SessionRecorder: starting new session");
    std::int64_t id = 0;
    try {
        id = datastore_.init_session(session_name_for_start(), &metas);
    } catch (const std::exception& e) {
        // Back to idle: the next status that reports logging tries again.
        log::error("SessionRecorder: could not create the session: {}", e.what());
        return false;
    }
    {
        std::lock_guard lock(state_mutex_);
        session_id_ = id;
    }
    // stop_locked() has joined the previous worker, so nothing else uses the batch and the columns
    // here.
    batch_.clear();
    known_columns_.clear();
    for (const auto& [name, meta] : metas) known_columns_.insert(name);
    rows_stored_ = 0;
    samples_dropped_ = 0;
    samples_queued_ = 0;
    worker_failed_ = false;
    accumulator_.clear();
    {
        // on_sample() checks recording_ under this same lock, so no new sample can slip in ahead
        // of the clear and be lost.
        std::lock_guard queue_lock(queue_mutex_);
        queue_.clear();
        queue_full_ = false;
        recording_ = true;
    }
    // Assigning to a thread that is still joinable would end the program; the join in
    // stop_locked() rules that out.
    worker_ = std::thread([this, id] { worker(id); });
    return true;
}

void SessionRecorder::stop(bool) {
    {
        std::lock_guard transition(transition_mutex_);
        // Of two callers stopping at once, the second waits for the first and then finds nothing
        // to stop, so listeners hear of it once.
        if (!stop_locked()) return;
    }
    on_recording.emit(false);
}

// The caller holds transition_mutex_ and must not be the worker, which cannot join itself. The
// marker is queued even when the queue is full, and the worker writes the samples ahead of it
// first, so this may block for as long as those writes and their retries take.
bool SessionRecorder::stop_locked() {
    if (!recording_) return false;
    {
        // Under the queue lock: every sample queued before this point lies
        // ahead of the marker, and none can follow it.
        std::lock_guard queue_lock(queue_mutex_);
        recording_ = false;
        queue_.push_back(QueueItem{true, {}});
    }
    queue_cv_.notify_one();
    log::info("SessionRecorder: stopping session");
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(state_mutex_);
        session_id_.reset();
    }
    return true;
}

void SessionRecorder::on_meta(const ChannelMetaMap& metas) {
    bool changed = false;
    {
        // The lock is released before stop(), which waits for the worker: ensure_columns() and
        // commit_batch() take the same lock there, and holding it would deadlock.
        std::lock_guard lock(meta_mutex_);
        // Only the names count. New units or limits for the same channels are stored below without
        // ending the session.
        changed = !channel_metas_ || channel_names(*channel_metas_) != channel_names(metas);
    }
    if (changed) {
        log::info("SessionRecorder: ChannelMeta changed - stop recording");
        stop();
    }
    std::lock_guard lock(meta_mutex_);
    // Replaced after the stop, so the old session's last rows are still written with the old
    // channel details.
    channel_metas_ = metas;
}

void SessionRecorder::on_sample(const ChannelValueMap& values) {
    if (!recording_ || worker_failed_) return;
    // A sample may carry only the channels that changed, so the last known values are kept: after
    // {RPM 3000, Speed 50}, a sample {RPM 3100} is stored as RPM 3100, Speed 50.
    for (const auto& [name, value] : values) accumulator_.insert_or_assign(name, value);
    SampleRow row;
    row.reserve(accumulator_.size());
    for (const auto& [name, value] : accumulator_) row.emplace_back(name, value);
    {
        std::lock_guard lock(queue_mutex_);
        // The check at the top ran without the lock. A stop since then has already queued its
        // marker, and a row behind it would never be written.
        if (!recording_) return;
        // When the worker falls behind, the newest sample is dropped rather than making the caller
        // wait. The warning comes once per run of drops, since queue_full_ is cleared only when a
        // sample fits again.
        if (queue_.size() >= SAMPLE_QUEUE_MAX_SIZE) {
            ++samples_dropped_;
            if (!queue_full_) log::warning("SessionRecorder: dropping sample; queue full");
            queue_full_ = true;
            return;
        }
        queue_.push_back(QueueItem{false, std::move(row)});
        queue_full_ = false;
        ++samples_queued_;
    }
    queue_cv_.notify_one();
}

void SessionRecorder::on_device_connected() { connected_ = true; }

void SessionRecorder::on_device_disconnected() {
    // Cleared before the stop, so that a status arriving meanwhile cannot start a new session on a
    // lost link.
    connected_ = false;
    stop();
}

// Adds columns for channels that turn up in a sample without having been in the metadata at the
// start. A channel with no metadata gets empty units and zero limits and rate. The columns belong
// to the open transaction, so a rollback takes them away again.
void SessionRecorder::ensure_columns(const SampleRow& sample, std::int64_t session_id) {
    std::vector<DatalogChannel> missing;
    for (const auto& [name, value] : sample)
        if (!known_columns_.count(name)) missing.push_back(DatalogChannel{name, "", 0, 0, 0});
    if (missing.empty()) return;
    {
        std::lock_guard lock(meta_mutex_);
        if (channel_metas_)
            for (auto& channel : missing)
                if (const ChannelMeta* meta = channel_metas_->find(channel.name)) {
                    channel.units = meta->units;
                    channel.min = meta->min;
                    channel.max = meta->max;
                    channel.sample_rate = meta->sampleRate;
                }
    }
    datastore_.add_session_channels_nocommit(session_id, missing);
    // Marked as known only after the store took them; if it throws, they are still missing at the
    // next try.
    for (const auto& channel : missing) {
        log::info("SessionRecorder: added channel {} to the session", channel.name);
        known_columns_.insert(channel.name);
    }
}

// An entry holds either the statistics of a lap or one sample, told apart by whether aggregates is
// set. The normal path and the retries both write through here.
void SessionRecorder::write_entry(const BatchEntry& entry, std::int64_t session_id) {
    if (entry.aggregates) {
        log::info("SessionRecorder: update aggregates for lap {}",
                  entry.lap ? static_cast<int>(*entry.lap) : 0);
        datastore_.add_lap_aggregates(session_id, entry.lap, *entry.aggregates);
        return;
    }
    ensure_columns(entry.sample, session_id);
    datastore_.insert_sample_nocommit(entry.sample, session_id);
}

// Commits the batch, or goes straight to recovery when failure holds the error of a write that
// already failed. True means that the whole batch is stored, perhaps after retries, and batch_ is
// empty; false means that it gave up and the stop has been posted.
bool SessionRecorder::commit_batch(std::int64_t session_id, std::optional<std::string> failure) {
    std::string error;
    if (failure) {
        error = *failure;
    } else {
        try {
            datastore_.commit();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (error.empty()) {
        for (const auto& entry : batch_)
            if (!entry.aggregates) ++rows_stored_;
        batch_.clear();
        return true;
    }
    // The transaction is gone; the batch is kept and written again.
    int waited = 0;
    // The pause doubles each time and the last is cut to fit the limit. With a first delay of 100
    // ms and a limit of 1000 ms the pauses are 100, 200, 400 and 300 ms, and a limit of 0 gives up
    // without a retry.
    int delay = options_.write_retry_first_delay_ms;
    while (true) {
        datastore_.rollback();
        // Columns added in the rolled-back transaction are gone with it.
        known_columns_.clear();
        {
            std::lock_guard lock(meta_mutex_);
            if (channel_metas_)
                for (const auto& [name, meta] : *channel_metas_) known_columns_.insert(name);
        }
        if (waited >= options_.write_retry_limit_ms) break;
        const int pause = std::min(delay, options_.write_retry_limit_ms - waited);
        log::warning("SessionRecorder: writing {} entries failed ({}); retrying in {} ms",
                     batch_.size(), error, pause);
        // Samples go on queuing during the pause, and are dropped once the queue is full.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        waited += pause;
        delay *= 2;
        try {
            // The rollback undid the entries written before the failing one as well, so the batch
            // is written again from its start.
            for (const auto& entry : batch_) write_entry(entry, session_id);
            datastore_.commit();
            for (const auto& entry : batch_)
                if (!entry.aggregates) ++rows_stored_;
            batch_.clear();
            log::info("SessionRecorder: batch stored after retrying");
            return true;
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    // What is lost is the samples in the batch plus those still queued, since the worker ends
    // without taking them.
    std::size_t unstored = 0;
    for (const auto& entry : batch_)
        if (!entry.aggregates) ++unstored;
    {
        std::lock_guard lock(queue_mutex_);
        for (const auto& item : queue_)
            if (!item.stop_marker) ++unstored;
    }
    log::error("SessionRecorder: could not store samples: {}; {} samples not stored, {} stored",
               error, unstored, rows_stored_.load());
    end_after_failure(error);
    return false;
}

void SessionRecorder::end_after_failure(const std::string& error) {
    // Set at once so that on_sample() stops queuing rows that no worker will take, before the
    // posted stop gets its turn.
    worker_failed_ = true;
    // The stop joins this worker, so it runs on the clock's thread.
    clock_.post(guard_.wrap([this, error] {
        stop();
        on_notice.emit("Session recording stopped: " + error);
    }));
}

void SessionRecorder::worker(std::int64_t session_id) {
    log::info("SessionRecorder: session recorder worker starting");
    const auto take_timeout =
        std::chrono::milliseconds(static_cast<int>(SAMPLE_QUEUE_GET_TIMEOUT * 1000));
    const double commit_backlog_log =
        SAMPLE_QUEUE_UNCOMMITTED_INSERT_LIMIT * SAMPLE_QUEUE_BACKLOG_LOG_THRESHOLD;
    const double queue_backlog_log = SAMPLE_QUEUE_MAX_SIZE * SAMPLE_QUEUE_BACKLOG_LOG_THRESHOLD;
    try {
        std::optional<double> current_lap;
        bool first_sample = true;
        bool lap_seen = false;
        auto stats = std::make_shared<SampleAggregates>();
        int uncommitted = 0;
        std::uint64_t taken = 0;
        bool ok = true;
        while (ok) {
            QueueItem item;
            std::size_t queue_length = 0;
            bool queue_full = false;
            {
                std::unique_lock lock(queue_mutex_);
                // A timeout only goes round again; the marker, not an empty queue, ends a normal
                // recording.
                if (!queue_cv_.wait_for(lock, take_timeout, [&] { return !queue_.empty(); }))
                    continue;
                item = std::move(queue_.front());
                queue_.pop_front();
                queue_length = queue_.size();
                queue_full = queue_full_;
            }
            if (item.stop_marker) break;
            ++taken;
            // Stays empty when the row has no CurrentLap, and "no lap" counts as a lap of its own
            // in the comparison below.
            std::optional<double> lap;
            for (const auto& [name, value] : item.sample)
                if (name == "CurrentLap") lap = value;
            if (lap) lap_seen = true;
            // A change of lap closes the one before: with laps 1, 1, 2 the third row first writes
            // the statistics of the first two as lap 1, then begins new ones.
            if (first_sample || lap != current_lap) {
                if (!first_sample) {
                    // Entries join the batch before they are written, so the one that fails is
                    // among those written again.
                    batch_.push_back(BatchEntry{{}, current_lap, stats});
                    try {
                        write_entry(batch_.back(), session_id);
                    } catch (const std::exception& e) {
                        if (!(ok = commit_batch(session_id, e.what()))) break;
                        uncommitted = 0;
                    }
                    // A new object rather than a reset one, because the batch may still hold the
                    // old statistics for a retry.
                    stats = std::make_shared<SampleAggregates>();
                }
                current_lap = lap;
                first_sample = false;
            }
            // Has to come before the next line, which moves the row out of item.
            stats->update_all(item.sample);
            batch_.push_back(BatchEntry{std::move(item.sample), std::nullopt, nullptr});
            try {
                write_entry(batch_.back(), session_id);
            } catch (const std::exception& e) {
                if (!(ok = commit_batch(session_id, e.what()))) break;
                uncommitted = 0;
                continue;
            }
            ++uncommitted;
            // Commits as soon as the worker has caught up, so at a low rate each row is stored at
            // once; under a backlog, rows share a commit up to the limit.
            if (queue_length == 0 || uncommitted >= SAMPLE_QUEUE_UNCOMMITTED_INSERT_LIMIT) {
                if (!(ok = commit_batch(session_id))) break;
                uncommitted = 0;
            }
            if (taken % SAMPLE_QUEUE_BACKLOG_LOG_INTERVAL == 1)
                log::info("SessionRecorder: queue backlog: {}; full: {}; commit backlog: {}",
                          queue_length, queue_full ? "True" : "False", uncommitted);
            if (uncommitted > commit_backlog_log)
                log::info("SessionRecorder: commit backlog: {}", uncommitted);
            if (static_cast<double>(queue_length) > queue_backlog_log)
                log::debug("SessionRecorder: queue backlog: {}", queue_length);
        }
        if (ok) {
            // The lap in progress gets its statistics too, as an import does.
            std::optional<std::string> failure;
            // Without a CurrentLap in any row there are no laps to describe, and a recording
            // without rows has no statistics.
            if (lap_seen && !stats->samples.empty()) {
                batch_.push_back(BatchEntry{{}, current_lap, stats});
                try {
                    write_entry(batch_.back(), session_id);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            // Laps are worked out only when the last batch is stored; after a failure
            // commit_batch() has already reported it and posted the stop.
            if (commit_batch(session_id, failure)) {
                datastore_.update_laps(session_id);
                const auto laps = datastore_.get_laps(session_id);
                log::info("Completed session recording; {} laps logged", laps.size());
            }
        }
    } catch (const std::exception& e) {
        log::critical("SessionRecorder: Exception in session recorder worker {}", e.what());
        // An exception leaving the thread would end the program. An error from the rollback itself
        // is ignored so that the recorder is still stopped and the user told.
        try {
            datastore_.rollback();
        } catch (const std::exception&) {
        }
        end_after_failure(e.what());
    }
    log::info("SessionRecorder: session recorder worker ending");
}

}  // namespace dravik
