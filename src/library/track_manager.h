#pragma once
// TrackManager: the local track library. Seeded from the default tracks on
// first start, loaded from one file per track, kept in step with the cloud
// service's venues, and asked for tracks by id, short id, name, region and
// distance. Readers get immutable snapshots: a load or refresh builds a new
// table and swaps it in whole, so lookups from other threads never see a
// table being changed.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "geo/geo_point.h"
#include "library/cloud_json_reader.h"
#include "library/library_callbacks.h"
#include "library/track_map.h"

namespace dravik {

class TrackManager {
  public:
    static constexpr const char* VENUES_PATH = "/api/v1/venues";
    static constexpr int READ_RETRIES = 3;
    static constexpr double RETRY_DELAY = 1.0;
    static constexpr double TRACK_DEFAULT_SEARCH_RADIUS_METERS = 10000;
    static constexpr double TRACK_DEFAULT_SEARCH_BEARING_DEGREES = 360;
    static constexpr int TRACK_DOWNLOAD_TIMEOUT = 30;
    // The largest track file the library reads; a longer one is never written.
    static constexpr std::size_t MAX_TRACK_FILE_BYTES = 64u << 20;

    using TrackPtr = std::shared_ptr<const TrackMap>;
    using TrackTable = std::map<std::string, TrackPtr>;

    // cloud_base_url: the service's base address (no path).
    TrackManager(std::string user_data_dir, std::string base_dir, std::string cloud_base_url,
                 CloudReadRules rules = {READ_RETRIES, static_cast<int>(RETRY_DELAY * 1000),
                                         TRACK_DOWNLOAD_TIMEOUT * 1000});
    ~TrackManager();
    TrackManager(const TrackManager&) = delete;
    TrackManager& operator=(const TrackManager&) = delete;

    // Regions, seeding, then the load: posted on the clock when one is given, else at once.
    void init(Clock* clock, LibraryProgressCallback progress, LibrarySuccessCallback success,
              LibraryFailCallback fail);
    void load_regions();
    void check_load_default_tracks();
    void load_tracks(LibraryProgressCallback progress = {}, LibrarySuccessCallback success = {},
                     LibraryFailCallback fail = {});
    // With both success and fail it runs on a background thread and reports
    // through them; otherwise it runs here and throws LibraryError.
    void refresh(LibraryProgressCallback progress = {}, LibrarySuccessCallback success = {},
                 LibraryFailCallback fail = {});
    RefreshCounts last_refresh_counts() const;

    std::shared_ptr<const TrackTable> tracks() const;
    std::vector<std::string> track_ids() const;
    std::vector<std::string> get_track_ids_in_region() const;
    const std::vector<Region>& regions() const { return regions_; }

    TrackPtr get_track_by_id(const std::string& track_id) const;
    TrackPtr find_track_by_short_id(std::int64_t short_id) const;
    // The library track named by the last path segment, else downloaded (not added).
    TrackPtr get_track_by_venue_uri(const std::optional<std::string>& uri) const;
    // Tracks whose centerpoint lies within the radius, newest `created` first.
    std::vector<TrackPtr> find_nearby_tracks(
        const GeoPoint& point, std::optional<double> search_radius = std::nullopt,
        std::optional<double> search_bearing = std::nullopt) const;
    std::vector<std::string> filter_tracks_by_name(
        const std::string& name,
        const std::optional<std::vector<std::string>>& track_ids = std::nullopt) const;
    std::vector<std::string> filter_tracks_by_region(const std::optional<std::string>& region_name);

    // Writes the track file and puts the track in the library.
    void add_track(const TrackMap& track);
    // Writes the track file (through a temporary file); throws LibraryError for an id that cannot
    // name a file.
    void save_track(const TrackMap& track) const;
    TrackPtr download_track(const std::string& track_id) const;

    const std::string& venues_dir() const { return venues_dir_; }
    std::string venue_url() const { return cloud_base_url_ + VENUES_PATH; }

  private:
    void publish(std::shared_ptr<const TrackTable> table);
    // Copies the table, changes the copy and swaps it in, all under the snapshot lock.
    void change(const std::function<void(TrackTable&)>& edit);
    void set_shown(std::vector<std::string> ids);
    std::vector<std::string> sorted_by_name(std::vector<std::string> ids,
                                            const TrackTable& table) const;
    void run_refresh(const LibraryProgressCallback& progress);
    TrackPtr track_from_venue(const nlohmann::json& venue) const;

    std::string venues_dir_, base_dir_, cloud_base_url_;
    CloudJsonReader reader_;
    std::vector<Region> regions_;

    mutable std::mutex snapshot_mutex_;
    std::shared_ptr<const TrackTable> table_ = std::make_shared<TrackTable>();
    std::shared_ptr<const std::vector<std::string>> shown_ =
        std::make_shared<std::vector<std::string>>();
    RefreshCounts counts_;

    std::mutex update_mutex_;  // a load and a refresh never overlap
    std::mutex thread_mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace dravik
