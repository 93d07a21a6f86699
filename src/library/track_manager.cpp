/*
 * Keeps a library of tracks in memory, backed by one JSON file per track, and brings it up to date
 * from a cloud service. init() reads the regions, seeds an empty folder from a zip and then loads
 * the files into a map from id to immutable track. Later changes go to disk first and then into a
 * copied table that replaces the old one under snapshot_mutex_. update_mutex_ keeps a load and a
 * refresh from running together, and thread_mutex_ guards the list of refresh threads. Tracks are
 * handed out as shared pointers, so one that a caller holds outlives its replacement in the table.
 */
#include "library/track_manager.h"

#include <algorithm>
#include <filesystem>

#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/zip_archive.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Text of nothing but blanks becomes "", which as a search term is found in every name. The cast
// to unsigned char is needed because tolower is undefined for negative char values, such as the
// bytes of UTF-8 letters.
std::string lower_trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    std::string out = s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A venue's id as the library keys it ("" when it has none usable).
std::string id_text(const nlohmann::json& venue) {
    // find() on a JSON value that is not an object gives end(), so a malformed list entry also
    // ends up as "". A whole number 42 becomes "42", the same text TrackMap::from_dict() makes of
    // it, so both forms find the same table entry.
    auto it = venue.find("id");
    if (it == venue.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return "";
}

// With the error_code overload a missing or unreadable folder gives an empty list instead of an
// exception. Directory order is unspecified, so the sort is what makes loading repeatable: if two
// files hold the same id, the one later in path order wins.
std::vector<std::string> json_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> track_ids_of(const TrackManager::TrackTable& table) {
    std::vector<std::string> ids;
    ids.reserve(table.size());
    for (const auto& [id, t] : table) ids.push_back(id);
    return ids;
}

void log_listing(const CloudJsonReader::Listing& listing) {
    const auto n = listing.items.size();
    log::info("TrackManager: fetched list of {} tracks", n);
    if (listing.total && *listing.total != static_cast<long long>(n))
        log::warning(
            "TrackManager: track list count does not reflect downloaded track list size {}/{}",
            *listing.total, n);
}

}  // namespace

// Trailing slashes are dropped from the service address because venue_url() appends a path that
// begins with one.
TrackManager::TrackManager(std::string user_data_dir, std::string base_dir,
                           std::string cloud_base_url, CloudReadRules rules)
    : venues_dir_(join_path(user_data_dir, "venues")),
      base_dir_(std::move(base_dir)),
      cloud_base_url_(std::move(cloud_base_url)),
      reader_("TrackManager", rules) {
    while (!cloud_base_url_.empty() && cloud_base_url_.back() == '/') cloud_base_url_.pop_back();
    paths::ensure_dir(venues_dir_);
}

// Waits for every refresh still running. The threads use this object, and destroying a std::thread
// that is still joinable would terminate the program.
TrackManager::~TrackManager() {
    std::lock_guard lock(thread_mutex_);
    for (auto& t : workers_)
        if (t.joinable()) t.join();
}

void TrackManager::publish(std::shared_ptr<const TrackTable> table) {
    std::lock_guard lock(snapshot_mutex_);
    table_ = std::move(table);
}

// The copy is shallow: the new map shares the track objects and only its entries are duplicated.
// Copying inside the lock keeps two concurrent changes from each starting at the same table and
// losing one edit. The edit runs with snapshot_mutex_ held, so it must not call tracks() or
// anything else that takes that lock.
void TrackManager::change(const std::function<void(TrackTable&)>& edit) {
    std::lock_guard lock(snapshot_mutex_);
    auto copy = std::make_shared<TrackTable>(*table_);
    edit(*copy);
    table_ = std::move(copy);
}

void TrackManager::set_shown(std::vector<std::string> ids) {
    auto list = std::make_shared<const std::vector<std::string>>(std::move(ids));
    std::lock_guard lock(snapshot_mutex_);
    shown_ = std::move(list);
}

// Never null, since table_ starts as an empty table. A caller that stores the pointer keeps that
// state of the library for as long as it holds it, whatever is swapped in meanwhile.
std::shared_ptr<const TrackManager::TrackTable> TrackManager::tracks() const {
    std::lock_guard lock(snapshot_mutex_);
    return table_;
}

std::vector<std::string> TrackManager::track_ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, t] : *tracks()) ids.push_back(id);
    return ids;
}

// Gives the list left by the last load, which is all tracks in id order, or by the last
// filter_tracks_by_region(). Tracks added by add_track() or a refresh are not in it until one of
// those runs again.
std::vector<std::string> TrackManager::get_track_ids_in_region() const {
    std::lock_guard lock(snapshot_mutex_);
    return *shown_;
}

RefreshCounts TrackManager::last_refresh_counts() const {
    std::lock_guard lock(snapshot_mutex_);
    return counts_;
}

// Regions and seeding are done on the calling thread even with a clock; only the load is posted.
// Seeding has to come first, or the first load would find an empty folder. The posted task uses
// this object, which must still exist when the clock runs it.
void TrackManager::init(Clock* clock, LibraryProgressCallback progress,
                        LibrarySuccessCallback success, LibraryFailCallback fail) {
    load_regions();
    check_load_default_tracks();
    auto load = [this, progress, success, fail] { load_tracks(progress, success, fail); };
    if (clock)
        clock->post(load);
    else
        load();
}

// All or nothing: regions are collected in a local list, and any error, even in the last entry,
// leaves regions_ empty with a warning. Startup goes on either way.
void TrackManager::load_regions() {
    const std::string path = join_path(base_dir_, "resource/settings/geo_regions.json");
    std::vector<Region> regions;
    try {
        std::string why;
        const auto text = read_text_file(path, 16 * 1024 * 1024, why);
        if (!text) throw std::runtime_error(path + ": " + why);
        const auto json = read_json(*text);
        if (!json.is_object() || !json.contains("regions") || !json["regions"].is_array())
            throw std::runtime_error(path + ": no regions list");
        for (const auto& r : json["regions"]) {
            Region region;
            region.fromJson(r);
            regions.push_back(std::move(region));
        }
    } catch (const std::exception& e) {
        log::warning("TrackManager: Error loading regions data {}", e.what());
        regions.clear();
    }
    regions_ = std::move(regions);
}

// Any entry in the folder, whether or not it is a track file, prevents seeding, so a user's
// library is not mixed with the defaults. A failed extraction is only logged; if the table then
// stays empty, the next refresh fetches the full list.
void TrackManager::check_load_default_tracks() {
    std::error_code ec;
    if (fs::exists(venues_dir_, ec) && !fs::is_empty(venues_dir_, ec)) return;
    log::info("TrackManager: No tracks found; loading defaults");
    const std::string zip = join_path(base_dir_, "defaults/default_tracks.zip");
    if (auto error = extract_zip(zip, venues_dir_); !error.empty())
        log::error("TrackManager: Could not load default tracks: {} {} {}", zip, venues_dir_,
                   error);
}

void TrackManager::load_tracks(LibraryProgressCallback progress, LibrarySuccessCallback success,
                               LibraryFailCallback fail) {
    try {
        // Held only inside the try block, so success and fail are called after it is released and
        // may start a refresh. progress is called while it is held and must not start a load or a
        // blocking refresh on the same thread.
        std::lock_guard update(update_mutex_);
        auto table = std::make_shared<TrackTable>();
        const auto files = json_files(venues_dir_);
        long long count = 0;
        for (const auto& file : files) {
            // Each file has its own try block, so one that is unreadable, malformed or too large
            // is logged and left out while the rest still load.
            try {
                std::string why;
                const auto text = read_text_file(file, MAX_TRACK_FILE_BYTES, why);
                if (!text) throw std::runtime_error(why);
                auto json = read_json(*text);
                // A file may hold the track directly or inside a "venue" object, the shape of the
                // service's answers. The wrapped kind is unwrapped and written out in the plain
                // form under its id; if that save fails, the track is left out as well.
                const bool wrapped = json.is_object() && json.contains("venue");
                if (wrapped) json = json["venue"];
                TrackMap track;
                track.from_dict(json);
                // from_dict() accepts a track without an id, but the table is keyed by it.
                if (!track.track_id) throw TrackMapError("the track has no id");
                if (wrapped) save_track(track);
                ++count;
                // count covers only the files read successfully, so with three files of which one
                // is bad the last report is 2 of 3.
                if (progress) progress({count, static_cast<long long>(files.size()), track.name});
                // Copied before the track is moved from: the right side of the assignment below is
                // evaluated first, and track_id would no longer hold the key.
                const std::string id = *track.track_id;
                (*table)[id] = std::make_shared<const TrackMap>(std::move(track));
            } catch (const std::exception& e) {
                log::error("TrackManager: failed to read track file {};\n{}",
                           fs::path(file).filename().string(), e.what());
            }
        }
        std::vector<std::string> ids;
        for (const auto& [id, t] : *table) ids.push_back(id);
        // The new table goes in only once all files are handled, so readers keep the previous one
        // during the load and also if the load fails.
        publish(table);
        set_shown(std::move(ids));
    } catch (const std::exception& e) {
        if (fail) fail(e.what());
        return;
    }
    if (success) success();
}

TrackManager::TrackPtr TrackManager::get_track_by_id(const std::string& track_id) const {
    auto table = tracks();
    auto it = table->find(track_id);
    return it == table->end() ? nullptr : it->second;
}

// Scans the whole table, parsing the creation time of each track on the way. Two tracks created in
// the same second share a short id; the one whose id sorts first is returned.
TrackManager::TrackPtr TrackManager::find_track_by_short_id(std::int64_t short_id) const {
    for (const auto& [id, t] : *tracks())
        if (t->short_id() == short_id) return t;
    return nullptr;
}

TrackManager::TrackPtr TrackManager::get_track_by_venue_uri(
    const std::optional<std::string>& uri) const {
    if (!uri) return nullptr;
    // Takes the id from the path: "/api/v1/venues/42/?expand=True" loses its query and then its
    // trailing slash, leaving "42". Text without a slash is used whole, because npos + 1 is 0, so
    // a bare id of a library track works too.
    std::string path = uri->substr(0, uri->find('?'));
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string id = path.substr(path.find_last_of('/') + 1);
    if (auto t = get_track_by_id(id)) return t;
    // Checked only after the lookup, so the address matters only when something has to be
    // downloaded.
    if (!is_web_address(*uri)) {
        log::warning("TrackManager: refusing venue address {}", *uri);
        return nullptr;
    }
    log::info("TrackManager: Downloading track {}", *uri);
    // Asks for the expanded venue unless the address already mentions it, joining with "&" when
    // there is a query and "?" when there is none.
    const std::string address =
        uri->find("expand") == std::string::npos
            ? *uri + (uri->find('?') == std::string::npos ? "?" : "&") + "expand=True"
            : *uri;
    // Two kinds of failure differ here: an answer without a venue throws LibraryError, while a
    // venue that cannot be parsed gives null.
    const auto json = reader_.load_json(address);
    if (!json.is_object() || !json.contains("venue"))
        throw LibraryError("No venue in the answer from " + address);
    return track_from_venue(json["venue"]);
}

std::vector<TrackManager::TrackPtr> TrackManager::find_nearby_tracks(
    const GeoPoint& point, std::optional<double> search_radius,
    std::optional<double> search_bearing) const {
    // The distance in meters is turned into degrees once, at the search point, because
    // withinCircle() is given its radius in degrees.
    const double radius_deg =
        point.metersToDegrees(search_radius.value_or(TRACK_DEFAULT_SEARCH_RADIUS_METERS),
                              search_bearing.value_or(TRACK_DEFAULT_SEARCH_BEARING_DEGREES));
    // The short id is stored beside each track so that sorting does not parse the creation time
    // again at every comparison.
    std::vector<std::pair<std::int64_t, TrackPtr>> found;
    for (const auto& [id, t] : *tracks()) {
        if (t->map_points.empty()) continue;
        if (point.withinCircle(t->map_points.front(), radius_deg))
            found.emplace_back(t->short_id(), t);
    }
    // Short ids are creation times in seconds, so descending order puts the newest first. The sort
    // is stable, which leaves tracks of the same second in id order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TrackPtr> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// Equal names are ordered by id, so the result does not depend on the input order. Names compare
// byte by byte, which puts "B" before "a". An id not in the table counts as having an empty name
// and sorts to the front.
std::vector<std::string> TrackManager::sorted_by_name(std::vector<std::string> ids,
                                                      const TrackTable& table) const {
    auto name_of = [&table](const std::string& id) {
        auto it = table.find(id);
        return it == table.end() ? std::string() : it->second->name;
    };
    std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        const std::string na = name_of(a), nb = name_of(b);
        return na != nb ? na < nb : a < b;
    });
    return ids;
}

std::vector<std::string> TrackManager::filter_tracks_by_name(
    const std::string& name, const std::optional<std::vector<std::string>>& track_ids) const {
    // One snapshot serves both the search and the sort, so an id found here still has its name
    // when sorted.
    const auto table = tracks();
    const std::string want = lower_trimmed(name);
    std::vector<std::string> out;
    // Without a given list all tracks are searched; ids in the list that the library does not know
    // are dropped.
    for (const auto& id : track_ids ? *track_ids : track_ids_of(*table)) {
        auto it = table->find(id);
        if (it != table->end() && lower_trimmed(it->second->name).find(want) != std::string::npos)
            out.push_back(id);
    }
    return sorted_by_name(std::move(out), *table);
}

// No region name, or a region without points, means all tracks; a name that matches no region
// gives an empty list. The result is also stored as the shown list, so get_track_ids_in_region()
// returns it afterwards.
std::vector<std::string> TrackManager::filter_tracks_by_region(
    const std::optional<std::string>& region_name) {
    const auto table = tracks();
    std::vector<std::string> shown;
    if (!region_name) {
        shown = sorted_by_name(track_ids_of(*table), *table);
    } else {
        auto region = std::find_if(regions_.begin(), regions_.end(),
                                   [&](const Region& r) { return r.name == *region_name; });
        if (region != regions_.end()) {
            if (region->points.empty()) {
                shown = sorted_by_name(track_ids_of(*table), *table);
            } else {
                for (const auto& [id, t] : *table)
                    if (region->withinRegion(t->centerpoint())) shown.push_back(id);
                shown = sorted_by_name(std::move(shown), *table);
            }
        }
    }
    set_shown(shown);
    return shown;
}

// The id becomes the file name, so it is checked here, before any path is built; from_dict()
// accepts any text as an id.
void TrackManager::save_track(const TrackMap& track) const {
    if (!track.track_id || !is_safe_track_id(*track.track_id))
        throw LibraryError("A track id must be 1 to 64 letters, digits, '_' or '-': " +
                           track.track_id.value_or("(none)"));
    // The size limit is the one load_tracks() reads with, so a file that gets written can be
    // loaded again. The message shifts by 20 bits to get whole megabytes, rounded down: 70000000
    // bytes shows as 66 MB.
    const std::string text = track.to_file_text();
    // The file is indented, so it can be much longer than what it was read from.
    if (text.size() > MAX_TRACK_FILE_BYTES)
        throw LibraryError("The track " + *track.track_id +
                           " is too large for the library: its file would be " +
                           std::to_string(text.size() >> 20) + " MB, at most " +
                           std::to_string(MAX_TRACK_FILE_BYTES >> 20) + " MB");
    const std::string path = join_path(venues_dir_, *track.track_id + ".json");
    if (auto error = write_file_atomically(path, text); !error.empty()) throw LibraryError(error);
}

// Saving comes first: if it throws, the table is unchanged and does not list a track that has no
// file. It also proves that track_id is set before it is used as the key.
void TrackManager::add_track(const TrackMap& track) {
    save_track(track);
    auto shared = std::make_shared<const TrackMap>(track);
    change([&](TrackTable& table) { table[*track.track_id] = shared; });
}

// Null means the venue's data was unusable, which callers treat as one track to skip. Only
// TrackMapError is handled this way; other exceptions pass through.
TrackManager::TrackPtr TrackManager::track_from_venue(const nlohmann::json& venue) const {
    try {
        TrackMap track;
        track.from_dict(venue);
        return std::make_shared<const TrackMap>(std::move(track));
    } catch (const TrackMapError& e) {
        log::warning("TrackManager: skipping venue {}: {}", id_text(venue), e.what());
        return nullptr;
    }
}

// Only fetches and parses; saving and adding are left to the caller. A LibraryError from here
// during a refresh ends the whole refresh, though tracks handled before it stay saved and listed.
TrackManager::TrackPtr TrackManager::download_track(const std::string& track_id) const {
    const std::string url = venue_url() + "/" + track_id;
    const auto json = reader_.load_json(url);
    if (!json.is_object() || !json.contains("venue") || !json["venue"].is_object())
        throw LibraryError("No venue in the answer from " + url);
    return track_from_venue(json["venue"]);
}

void TrackManager::refresh(LibraryProgressCallback progress, LibrarySuccessCallback success,
                           LibraryFailCallback fail) {
    if (progress) progress({std::nullopt, std::nullopt, std::string("Fetching list of Tracks...")});
    // Both callbacks are needed for the background run, since they are its only way to report the
    // outcome. With just one of them the call blocks, neither is called, and errors reach the
    // caller as exceptions.
    if (!success || !fail) {
        std::lock_guard update(update_mutex_);
        run_refresh(progress);
        return;
    }
    std::lock_guard lock(thread_mutex_);
    // The callbacks are copied into the thread and called on it. success stands outside the try
    // block, after the update lock is released, so it may start another load or refresh.
    workers_.emplace_back([this, progress, success, fail] {
        try {
            std::lock_guard update(update_mutex_);
            run_refresh(progress);
        } catch (const std::exception& e) {
            log::error("TrackManager: refresh failed: {}", e.what());
            fail(e.what());
            return;
        }
        success();
    });
}

void TrackManager::run_refresh(const LibraryProgressCallback& progress) {
    RefreshCounts counts;
    auto report = [&](long long count, long long total, std::optional<std::string> name) {
        if (progress) progress({count, total, std::move(name)});
    };
    auto usable_id = [](const std::string& id) {
        if (is_safe_track_id(id)) return true;
        log::warning("TrackManager: skipping venue with unusable id '{}'", id);
        return false;
    };
    if (tracks()->empty()) {
        log::info("TrackManager: No tracks found locally, fetching all tracks");
        // An empty library needs every track, so the list is requested with full venues and no
        // separate download per track follows.
        const auto listing = reader_.fetch_list(venue_url() + "?start=0&per_page=100&expand=1",
                                                "venues", "venue", false);
        log_listing(listing);
        const long long total = static_cast<long long>(listing.items.size());
        long long count = 0;
        for (const auto& venue : listing.items) {
            ++count;
            if (!usable_id(id_text(venue))) continue;
            auto track = track_from_venue(venue);
            if (!track) continue;
            report(count, total, track->name);
            // On disk before in the table, as in add_track(). A refresh that breaks off midway
            // keeps what it has done, and the next one finds a table that is no longer empty and
            // takes the other branch.
            save_track(*track);
            change([&](TrackTable& table) { table[*track->track_id] = track; });
            ++counts.added;
        }
    } else {
        log::info("TrackManager: refreshing tracks");
        // Here the list is requested without expansion and serves only to compare ids and update
        // times; full tracks are downloaded one by one when needed. Local tracks missing from the
        // list are kept.
        const auto listing =
            reader_.fetch_list(venue_url() + "?start=0&per_page=100", "venues", "venue", false);
        log_listing(listing);
        const long long total = static_cast<long long>(listing.items.size());
        long long count = 0;
        for (const auto& venue : listing.items) {
            ++count;
            const std::string id = id_text(venue);
            if (!usable_id(id)) {
                report(count, total, std::nullopt);
                continue;
            }
            const auto local = get_track_by_id(id);
            // The usable id proves that venue is an object, which value() requires.
            const nlohmann::json updated = venue.value("updated", nlohmann::json());
            // Any difference in the update text counts as a change, not just a later time. A value
            // that is not text is treated as absent, so a track without one on both sides is left
            // alone.
            const bool is_new = !local;
            bool changed = false;
            if (is_new) {
                log::info("TrackManager: new track detected {}", id);
            } else if ((updated.is_string() ? std::optional(updated.get<std::string>())
                                            : std::nullopt) != local->updated) {
                log::info("TrackManager: existing map changed {}", id);
                changed = true;
            }
            if (!is_new && !changed) {
                report(count, total, std::nullopt);
                continue;
            }
            auto track = download_track(id);
            // The id in the answer must be the one asked for, since save_track() names the file by
            // the track's own id while the table entry uses the listed id.
            if (!track || track->track_id != id) {
                report(count, total, std::nullopt);
                continue;
            }
            save_track(*track);
            change([&](TrackTable& table) { table[id] = track; });
            ++(is_new ? counts.added : counts.changed);
            report(count, total, track->name);
        }
    }
    // Stored only at the end, so after a refresh that throws, last_refresh_counts() still gives
    // the numbers of the last one that finished.
    std::lock_guard lock(snapshot_mutex_);
    counts_ = counts;
}

}  // namespace dravik
