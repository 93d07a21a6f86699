/*
 * Answers requests for channel series and lap paths from memory, and reads what is not held yet
 * through the DataStore base on one worker thread. Requests become work items in a queue guarded
 * by work_mutex_; results go to the callbacks through the clock. The caches of laps, series and
 * paths share cache_mutex_, which is released before the database is read. A generation counter
 * per session ties them together: changing a session raises it, and a fetch stores its result only
 * if the counter has not moved since the fetch began.
 */
#include "store/caching_analysis_datastore.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/logging.h"

namespace dravik {

CachingAnalysisDatastore::CachingAnalysisDatastore(std::string base_dir, Clock& clock)
    : DataStore(std::move(base_dir)), clock_(clock), worker_([this] { run_worker(); }) {}

// Work already queued is still carried out before the join returns, because the worker leaves only
// once the queue is empty. Destruction can therefore take as long as the remaining fetches.
CachingAnalysisDatastore::~CachingAnalysisDatastore() {
    {
        std::lock_guard lk(work_mutex_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    worker_.join();
}

void CachingAnalysisDatastore::run_worker() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lk(work_mutex_);
            work_cv_.wait(lk, [&] { return stopping_ || !work_.empty(); });
            if (work_.empty()) return;  // stopping with nothing left
            work = std::move(work_.front());
            work_.pop_front();
            // Set under the same lock that removes the item, so wait_idle cannot find the queue
            // empty and the worker idle while an item is about to run.
            busy_ = true;
        }
        try {
            // Runs without work_mutex_, so other threads can queue more work meanwhile. An
            // exception is logged below and the worker goes on with the next item.
            work();
        } catch (const std::exception& e) {
            log::error("CachingAnalysisDatastore: {}", e.what());
        }
        {
            std::lock_guard lk(work_mutex_);
            busy_ = false;
        }
        // Wakes wait_idle, which waits on the same condition variable as the worker.
        work_cv_.notify_all();
    }
}

void CachingAnalysisDatastore::post_work(std::function<void()> work) {
    {
        std::lock_guard lk(work_mutex_);
        work_.push_back(std::move(work));
    }
    work_cv_.notify_all();
}

// Returns once the queue is empty and no item is running. Callbacks those items posted to the
// clock may still be pending. Called from a work item it would wait for ever, since busy_ stays
// true until that item ends.
void CachingAnalysisDatastore::wait_idle() {
    std::unique_lock lk(work_mutex_);
    work_cv_.wait(lk, [&] { return work_.empty() && !busy_; });
}

// ---------------------------------------------------------------- sessions and laps

std::map<std::int64_t, LapMap> CachingAnalysisDatastore::session_info_cache() {
    {
        std::lock_guard lk(cache_mutex_);
        // An empty map counts as not loaded yet, so a store without sessions is read again at each
        // call.
        if (!session_info_.empty()) return session_info_;
    }
    refresh_session_data();
    std::lock_guard lk(cache_mutex_);
    return session_info_;
}

// Builds the whole map without the lock and then swaps it in, so readers see either the old set of
// sessions or the new one, not a mixture, and are not held up by the database reads.
void CachingAnalysisDatastore::refresh_session_data() {
    std::map<std::int64_t, LapMap> fresh;
    for (const auto& session : get_sessions())
        fresh[session.session_id] = get_laps(session.session_id);
    std::lock_guard lk(cache_mutex_);
    session_info_ = std::move(fresh);
}

std::optional<LapMap> CachingAnalysisDatastore::get_cached_session_laps(std::int64_t session_id) {
    {
        std::lock_guard lk(cache_mutex_);
        auto it = session_info_.find(session_id);
        if (it != session_info_.end()) return it->second;
    }
    // An unknown id reloads all sessions, which finds one added since the last load. If it is
    // still missing afterwards, the answer is nullopt.
    refresh_session_data();
    std::lock_guard lk(cache_mutex_);
    auto it = session_info_.find(session_id);
    if (it == session_info_.end()) return std::nullopt;
    return it->second;
}

// Looks in memory only and does not load anything: the answer is nullopt until one of the other
// methods has filled the session map. A named source such as the live one is looked up as session
// 0.
std::optional<Lap> CachingAnalysisDatastore::get_cached_lap_info(const SourceRef& source_ref) {
    std::lock_guard lk(cache_mutex_);
    auto it = session_info_.find(source_ref.session_id());
    if (it == session_info_.end()) return std::nullopt;
    auto lap = it->second.find(source_ref.lap);
    if (lap == it->second.end()) return std::nullopt;
    return lap->second;
}

// The caller must hold cache_mutex_, as this takes no lock itself. A session that has not been
// changed yet has generation 0.
std::uint64_t CachingAnalysisDatastore::generation(std::int64_t session_id) const {
    auto it = generations_.find(session_id);
    return it == generations_.end() ? 0 : it->second;
}

// Drops the session's series and paths for all its laps and raises its generation, so that a fetch
// already under way cannot put old data back afterwards. The lap map in session_info_ is left to
// the caller.
void CachingAnalysisDatastore::forget_session(std::int64_t session_id) {
    std::lock_guard lk(cache_mutex_);
    ++generations_[session_id];
    const auto belongs = [session_id](const std::string& key) {
        // Keys have the form lap_session: for "3_12" the part after the underscore is "12", which
        // matches session 12 but not session 2, because the whole part is compared.
        const auto underscore = key.find('_');
        return underscore != std::string::npos &&
               key.substr(underscore + 1) == std::to_string(session_id);
    };
    std::erase_if(channel_cache_, [&](const auto& entry) { return belongs(entry.first); });
    std::erase_if(location_cache_, [&](const auto& entry) { return belongs(entry.first); });
}

std::int64_t CachingAnalysisDatastore::import_rows(DatalogSource& source, const std::string& name,
                                                   const std::string& notes,
                                                   const ProgressFn& progress_cb) {
    const std::int64_t id = DataStore::import_rows(source, name, notes, progress_cb);
    refresh_session_data();
    return id;
}

void CachingAnalysisDatastore::delete_session(std::int64_t session_id) {
    // The database changes first and the caches follow. In the other order, a fetch starting in
    // between could read the old rows under the new generation and keep them.
    DataStore::delete_session(session_id);
    forget_session(session_id);
    std::lock_guard lk(cache_mutex_);
    session_info_.erase(session_id);
}

LapMap CachingAnalysisDatastore::update_laps(std::int64_t session_id) {
    LapMap laps = DataStore::update_laps(session_id);
    forget_session(session_id);
    std::lock_guard lk(cache_mutex_);
    // Only a session already in the map is replaced. Adding one to an empty map would make
    // session_info_cache take that single entry for the complete set.
    if (session_info_.count(session_id)) session_info_[session_id] = laps;
    return laps;
}

// ---------------------------------------------------------------- series and paths

void CachingAnalysisDatastore::get_channel_data(const SourceRef& source_ref,
                                                const std::vector<std::string>& channels,
                                                ChannelDataCallback callback) {
    // The request is captured by value, since the work runs later on the worker, when the caller's
    // arguments may be gone.
    post_work([this, source_ref, channels, callback = std::move(callback)] {
        fetch_channel_data(source_ref, channels, callback);
    });
}

// Runs on the worker in three steps: settle which channels are wanted, take what the cache holds,
// then read the rest with one query. A requested channel the session does not carry is absent from
// the result, while one that could not be read is present with a null pointer.
void CachingAnalysisDatastore::fetch_channel_data(const SourceRef& source_ref,
                                                  const std::vector<std::string>& channels,
                                                  const ChannelDataCallback& callback) {
    const std::int64_t session_id = source_ref.session_id();
    const std::string key = source_ref.to_string();
    ChannelDataMap result;
    try {
        // Only the session's own channels, in request order ("*": all of them).
        const auto session_channels = get_channel_list(session_id);
        std::vector<std::string> wanted;
        // A "*" anywhere in the list overrides the names beside it.
        const bool all = std::find(channels.begin(), channels.end(), "*") != channels.end();
        if (all) {
            for (const auto& c : session_channels)
                if (std::find(wanted.begin(), wanted.end(), c.name) == wanted.end())
                    wanted.push_back(c.name);
        } else {
            for (const auto& name : channels) {
                const bool carried = std::any_of(session_channels.begin(), session_channels.end(),
                                                 [&](const auto& c) { return c.name == name; });
                // A name requested twice is kept once, at its first place.
                if (carried && std::find(wanted.begin(), wanted.end(), name) == wanted.end())
                    wanted.push_back(name);
            }
        }

        // Catalogue look-ups take the connection: never under the cache lock.
        std::vector<std::optional<DatalogChannel>> catalogue;
        // Filled in step with wanted, so index i means the same channel in both lists below.
        for (const auto& name : wanted)
            catalogue.push_back(channel_exists(name) ? std::optional(get_channel(name))
                                                     : std::nullopt);

        std::vector<std::string> missing;
        std::vector<DatalogChannel> missing_catalogue;
        std::uint64_t started_generation;
        {
            std::lock_guard lk(cache_mutex_);
            // Read before the query, so that any change to the session from here on is noticed
            // when the result is stored.
            started_generation = generation(session_id);
            auto& entry = channel_cache_[key];
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                const auto& name = wanted[i];
                auto it = entry.find(name);
                if (it != entry.end()) {
                    result.insert_or_assign(name, it->second);
                } else {
                    // The null stands until the query replaces it, so it is what the callback gets
                    // if the query throws.
                    result.insert_or_assign(name, nullptr);
                    if (catalogue[i]) {
                        missing.push_back(name);
                        missing_catalogue.push_back(*catalogue[i]);
                    } else {
                        log::debug("Skipping channel {} - not available in the datastore", name);
                    }
                }
            }
        }

        if (!missing.empty()) {
            log::info("CachingAnalysisDatastore: querying {} {}", key, fmt::join(missing, ", "));
            std::string session_name;
            if (const auto session = get_session_by_id(session_id)) session_name = session->name;
            Filter lap_filter;
            const bool by_lap = session_has_laps(session_id);
            // A session without laps is read whole, whichever lap was asked for.
            if (by_lap) lap_filter.eq("CurrentLap", source_ref.lap);
            auto rows = query({session_id}, missing, by_lap ? &lap_filter : nullptr);
            auto columns = rows.fetch_columns();
            std::vector<std::shared_ptr<const ChannelData>> fetched;
            for (std::size_t i = 0; i < missing.size(); ++i) {
                auto data = std::make_shared<ChannelData>();
                data->values = std::move(columns[sql::column_name(missing[i])]);
                data->channel = missing[i];
                data->units = missing_catalogue[i].units;
                data->min = missing_catalogue[i].min;
                data->max = missing_catalogue[i].max;
                data->source = source_ref;
                data->name = session_name;
                fetched.push_back(std::move(data));
            }
            std::lock_guard lk(cache_mutex_);
            // If the session was changed during the query, the columns still go to this caller but
            // stay out of the cache, and the next request reads them afresh.
            const bool still_valid = generation(session_id) == started_generation;
            auto& entry = channel_cache_[key];
            for (std::size_t i = 0; i < missing.size(); ++i) {
                if (still_valid) entry[missing[i]] = fetched[i];
                result.insert_or_assign(missing[i], fetched[i]);
            }
        }
    } catch (const std::exception& e) {
        log::error("CachingAnalysisDatastore: Error fetching {}: {}", key, e.what());
    }
    // Posted after an error too, with whatever was gathered until then, so a caller waiting for
    // its answer is not left hanging.
    if (callback) clock_.post([callback, result = std::move(result)] { callback(result); });
}

// Returns the cached path at once, or null when there is none. A callback gets its answer through
// the clock in both cases, straight from the cache or after a fetch on the worker. Without a
// callback a miss starts no fetch, so the call is then a plain look into the cache.
std::shared_ptr<const LapPath> CachingAnalysisDatastore::get_location_data(
    const SourceRef& source_ref, LocationCallback callback) {
    std::shared_ptr<const LapPath> cached;
    {
        std::lock_guard lk(cache_mutex_);
        auto it = location_cache_.find(source_ref.to_string());
        if (it != location_cache_.end()) cached = it->second;
    }
    if (callback) {
        if (cached)
            clock_.post([callback, cached] { callback(cached); });
        else
            post_work([this, source_ref, callback] { fetch_location(source_ref, callback); });
    }
    return cached;
}

// Runs on the worker and hands over three different outcomes: a path with points, an empty path
// when the channels or matching rows are absent, and null when reading threw.
void CachingAnalysisDatastore::fetch_location(const SourceRef& source_ref,
                                              const LocationCallback& callback) {
    const std::int64_t session_id = source_ref.session_id();
    const std::string key = source_ref.to_string();
    std::shared_ptr<const LapPath> path;
    try {
        {
            // A request queued twice is fetched once.
            std::lock_guard lk(cache_mutex_);
            auto it = location_cache_.find(key);
            if (it != location_cache_.end()) path = it->second;
        }
        if (!path) {
            std::uint64_t started_generation;
            {
                std::lock_guard lk(cache_mutex_);
                started_generation = generation(session_id);
            }
            auto points = std::make_shared<LapPath>();
            // Without both channels the path stays empty, yet it is cached like any other, so the
            // question is not put to the database again until the session changes.
            if (channel_exists("Latitude") && channel_exists("Longitude")) {
                Filter filter;
                // Rows with 0 in either coordinate are left out by the query itself; rows lacking
                // a coordinate are skipped in the loop below.
                filter.neq("Latitude", 0).and_().neq("Longitude", 0);
                if (session_has_laps(session_id)) filter.and_().eq("CurrentLap", source_ref.lap);
                auto rows = query({session_id}, {"Latitude", "Longitude"}, &filter);
                DataSet::Record record;
                // The requested columns start at index 1 of the record, so record[1] is the
                // latitude and record[2] the longitude.
                while (rows.next(record))
                    if (record[1] && record[2]) points->push_back({*record[1], *record[2]});
            }
            path = points;
            std::lock_guard lk(cache_mutex_);
            // The same rule as for series: a path read while the session changed is delivered but
            // not kept.
            if (generation(session_id) == started_generation) location_cache_[key] = path;
        }
    } catch (const std::exception& e) {
        log::error("CachingAnalysisDatastore: Error fetching the path of {}: {}", key, e.what());
    }
    if (callback) clock_.post([callback, path] { callback(path); });
}

}  // namespace dravik
