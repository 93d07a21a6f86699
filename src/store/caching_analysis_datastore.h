#pragma once
// The one datastore the application creates: a DataStore that keeps, for the
// analysis screens, the sessions with their laps, every fetched channel series
// and every fetched lap path in memory. Series and paths are fetched on a
// worker thread and handed to the caller through the clock (the GUI thread),
// never inside the caller's own call, so a large query never freezes a screen.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/clock.h"
#include "live/channel_data.h"
#include "live/ordered_map.h"
#include "live/source_ref.h"
#include "store/datastore.h"

namespace dravik {

// A row index in a source's series, used to move every view's marker to the same instant.
struct MarkerEvent {
    std::size_t data_index = 0;
    SourceRef sourceref;
};

// One position of a lap path.
struct PathPoint {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const PathPoint&) const = default;
};
using LapPath = std::vector<PathPoint>;

// Channel name -> series, in request order; null for a channel the catalogue lacks.
using ChannelDataMap = OrderedMap<std::shared_ptr<const ChannelData>>;

class CachingAnalysisDatastore : public DataStore {
  public:
    using ChannelDataCallback = std::function<void(const ChannelDataMap&)>;
    using LocationCallback = std::function<void(const std::shared_ptr<const LapPath>&)>;

    CachingAnalysisDatastore(std::string base_dir, Clock& clock);
    ~CachingAnalysisDatastore() override;

    // session id -> its laps; filled on first use.
    std::map<std::int64_t, LapMap> session_info_cache();
    void refresh_session_data();
    std::optional<LapMap> get_cached_session_laps(std::int64_t session_id);
    std::optional<Lap> get_cached_lap_info(const SourceRef& source_ref);

    // Delivers the lap's series of the requested channels ("*": all of the
    // session's channels) through the clock.
    void get_channel_data(const SourceRef& source_ref, const std::vector<std::string>& channels,
                          ChannelDataCallback callback);
    // The cached path (null when not cached yet); with a callback, the path is
    // delivered through the clock, fetched first when needed.
    std::shared_ptr<const LapPath> get_location_data(const SourceRef& source_ref,
                                                     LocationCallback callback = {});

    std::int64_t import_rows(DatalogSource& source, const std::string& name,
                             const std::string& notes = "",
                             const ProgressFn& progress_cb = {}) override;
    // Also forgets the session's cached laps, series and paths.
    void delete_session(std::int64_t session_id) override;
    // Recalculated laps replace the session's cached series and paths.
    LapMap update_laps(std::int64_t session_id) override;

    // Waits until every queued fetch has run (tests, shutdown).
    void wait_idle();

  private:
    void run_worker();
    void post_work(std::function<void()> work);
    void fetch_channel_data(const SourceRef& source_ref, const std::vector<std::string>& channels,
                            const ChannelDataCallback& callback);
    void fetch_location(const SourceRef& source_ref, const LocationCallback& callback);
    void forget_session(std::int64_t session_id);
    std::uint64_t generation(std::int64_t session_id) const;

    Clock& clock_;

    mutable std::mutex cache_mutex_;
    std::map<std::int64_t, LapMap> session_info_;
    std::unordered_map<std::string,
                       std::unordered_map<std::string, std::shared_ptr<const ChannelData>>>
        channel_cache_;
    std::unordered_map<std::string, std::shared_ptr<const LapPath>> location_cache_;
    // Bumped whenever a session's cached data is dropped, so that a fetch that
    // was already running does not put stale data back.
    std::unordered_map<std::int64_t, std::uint64_t> generations_;

    std::mutex work_mutex_;
    std::condition_variable work_cv_;
    std::deque<std::function<void()>> work_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace dravik
