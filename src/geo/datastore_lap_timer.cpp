/*
 * Replays a stored session through a LapTimer and saves what the timer shows after each row. The
 * public calls start worker threads that share the datastore, the session id and the cancel flag,
 * and hand their results to deliver(). A recalculation loads all rows, computes all values in
 * memory and only then writes, so a cancel before the write leaves the stored data as it was. The
 * destructor cancels and joins, because the workers use this object.
 */
#include "geo/datastore_lap_timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <stdexcept>

#include "core/logging.h"
#include "store/datastore.h"

namespace dravik {
namespace {

// Name and units used to create a lap column that the session lacks.
struct LapChannel {
    const char* name;
    const char* units;
};

// Units as the system channel catalogue gives them.
constexpr LapChannel kLapChannels[] = {
    {"ElapsedTime", "min"}, {"Distance", "km"}, {"LapTime", "min"},   {"CurrentLap", ""},
    {"LapCount", ""},       {"Sector", ""},     {"SectorTime", "min"}};

}  // namespace

// The order is tied to the value lists built in recalculate(), and each name also needs an entry
// in kLapChannels, or a session without that column would not get it.
const std::vector<std::string> DatastoreLapTimer::LAP_CHANNELS = {
    "ElapsedTime", "Distance", "LapTime", "CurrentLap", "LapCount", "Sector", "SectorTime"};
const std::vector<std::string> DatastoreLapTimer::REQUIRED_CHANNELS = {
    "Interval", "Speed", "Latitude", "Longitude", "GPSQual"};

DatastoreLapTimer::DatastoreLapTimer(std::int64_t session_id, DataStore& datastore, Clock* clock)
    : session_id_(session_id), datastore_(datastore), clock_(clock) {}

DatastoreLapTimer::~DatastoreLapTimer() {
    cancel();
    join();
}

// Clearing the list lets join() be called again, and new work be started afterwards. With no
// clock, callbacks run on a worker, so they must not call this or destroy the timer: a thread
// cannot join itself.
void DatastoreLapTimer::join() {
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
}

void DatastoreLapTimer::deliver(std::function<void()> task) {
    if (clock_)
        clock_->post(std::move(task));
    else
        task();
}

// Throws for the first absent name in the order of the list. get_points() calls this on the
// caller's thread, so the caller sees the exception; under recalculate_laps() it is thrown on the
// worker and ends as success = false.
void DatastoreLapTimer::check_channels(const std::vector<std::string>& required) const {
    std::set<std::string> present;
    for (const auto& channel : datastore_.get_channel_list(session_id_))
        present.insert(channel.name);
    for (const auto& name : required)
        if (!present.count(name)) throw std::runtime_error(fmt::format("Missing {} channel", name));
}

// The callback must not be empty, as it is called without a test. It runs after a failed read too,
// with the points collected up to then, possibly none.
void DatastoreLapTimer::get_points(std::function<void(std::vector<GeoPoint>)> complete_callback) {
    check_channels({"Latitude", "Longitude"});
    workers_.emplace_back([this, complete_callback] {
        std::vector<GeoPoint> points;
        try {
            // Each record starts with the session id, so latitude is at index 1 and longitude at
            // 2. A missing coordinate becomes 0, which marks a point without a position.
            auto data = datastore_.query({session_id_}, {"Latitude", "Longitude"});
            DataSet::Record record;
            while (data.next(record))
                points.emplace_back(record[1].value_or(0), record[2].value_or(0));
        } catch (const std::exception& e) {
            log::error("DatastoreLapTimer: could not read the session's points: {}", e.what());
        }
        deliver([complete_callback, points = std::move(points)] { complete_callback(points); });
    });
}

// The callback gets nullopt both when a coordinate of the centre is absent and when the query
// fails; only the failure is logged.
void DatastoreLapTimer::get_session_location_center(
    std::function<void(std::optional<GeoPoint>)> complete_callback) {
    workers_.emplace_back([this, complete_callback] {
        std::optional<GeoPoint> center;
        try {
            const auto [lat, lon] = datastore_.get_location_center({session_id_});
            if (lat && lon) center = GeoPoint(*lat, *lon);
        } catch (const std::exception& e) {
            log::error("DatastoreLapTimer: could not find the session's centre: {}", e.what());
        }
        deliver([complete_callback, center] { complete_callback(center); });
    });
}

void DatastoreLapTimer::recalculate_laps(std::int64_t session_id, const TrackMap* track,
                                         ProgressCallback progress_callback,
                                         CompleteCallback complete_callback) {
    // The whole object moves to this session: later get_points() and centre requests use it as
    // well.
    session_id_ = session_id;
    // The worker keeps its own copy of the track, so the caller's one need not outlive this call.
    // A null track stays null for recalculate().
    std::optional<TrackMap> copy;
    if (track) copy = *track;
    workers_.emplace_back([this, copy, progress_callback, complete_callback] {
        const ProgressCallback progress = [this, progress_callback](const std::string& message,
                                                                    std::optional<double> value,
                                                                    std::optional<GeoPoint> point) {
            // Captures the message, value and point by copy, since a posted task may run after the
            // worker has moved on, or even after this object is gone.
            if (progress_callback) deliver([=] { progress_callback(message, value, point); });
        };
        // Stays false for a cancel as well as for an error; cancelled() helps to tell them apart.
        // The exception has to be caught here, because one that leaves a thread's function
        // terminates the program.
        bool success = false;
        try {
            success = recalculate(copy ? &*copy : nullptr, progress);
        } catch (const std::exception& e) {
            log::error("DatastoreLapTimer: recalculation failed: {}", e.what());
        }
        if (complete_callback)
            deliver([complete_callback, success] { complete_callback(success); });
    });
}

bool DatastoreLapTimer::recalculate(const TrackMap* track, const ProgressCallback& progress) {
    const auto notify = [&](const std::string& message, std::optional<double> value = std::nullopt,
                            std::optional<GeoPoint> point = std::nullopt) {
        if (progress) progress(message, value, point);
    };
    // Reset first and set again at the very end, so a cancelled or failed run reports 0 rows.
    rows_updated_ = 0;
    LapTimer timer;
    timer.set_active_track(track, 10);
    GpsSnapshot snapshot;
    notify("Loading Session...");
    check_channels(REQUIRED_CHANNELS);
    std::vector<DataSet::Record> rows;
    {
        // Read in pieces, so that a cancel is seen while a long session loads.
        auto data = datastore_.query(
            {session_id_}, {"id", "Interval", "Speed", "Latitude", "Longitude", "GPSQual"});
        for (;;) {
            if (cancel_) {
                log::info("DatastoreLapTimer: Cancelling");
                return false;
            }
            auto chunk = data.fetch_records(10000);
            if (chunk.empty()) break;
            std::move(chunk.begin(), chunk.end(), std::back_inserter(rows));
        }
    }
    log::info("DatastoreLapTimer: processing {} samples", rows.size());

    // Gets one entry for every loaded row, including rows without a position.
    std::vector<std::vector<double>> values;
    values.reserve(rows.size());
    bool have_first_fix = false;
    std::int64_t first_fix_time = 0;
    std::int64_t last_delta_first_fix = 0;
    using SteadyClock = std::chrono::steady_clock;
    const auto notify_every = std::chrono::duration<double>(NOTIFY_INTERVAL);
    // Backdated by a second, more than NOTIFY_INTERVAL, so the first fix is reported at once.
    auto last_notice = SteadyClock::now() - std::chrono::seconds(1);
    for (const auto& row : rows) {
        if (cancel_) {
            log::info("DatastoreLapTimer: Cancelling");
            return false;
        }
        // row[0] is the session id; then id, Interval, Speed, Latitude, Longitude, GPSQual.
        if (!row[1]) throw std::runtime_error("a row without an id");
        // One incomplete row fails the whole recalculation. This happens before any write, so the
        // old lap values remain.
        if (!row[2]) throw std::runtime_error("a row without Interval");
        if (!row[6]) throw std::runtime_error("a row without GPSQual");
        const double latitude = row[4].value_or(0);
        const double longitude = row[5].value_or(0);
        // Rows without a position are not fed to the timer, but they get its
        // current read-outs: their old lap values would otherwise make laps.
        if (latitude != 0 && longitude != 0) {
            const auto interval = static_cast<std::int64_t>(*row[2]);
            const double speed = row[3].value_or(0);
            // Speed and time are fed in for each positioned row, even with GPSQual 0; only a
            // nonzero quality goes on to process_update().
            timer.process_incremental(speed, interval);
            timer.update_distance();
            if (*row[6] != 0) {
                // The old sample must be moved to the previous fields before it is overwritten
                // below. Rows without a fix are skipped, so "previous" means the last row with a
                // fix, not the last row.
                snapshot.previous_point = snapshot.sample.point;
                snapshot.previous_speed = snapshot.sample.speed;
                snapshot.sample.quality = static_cast<int>(*row[6]);
                snapshot.sample.point = GeoPoint(latitude, longitude);
                snapshot.sample.time = interval;
                snapshot.sample.speed = speed;
                if (!have_first_fix) {
                    // Cold means no usable fix yet, whatever its Interval.
                    have_first_fix = true;
                    first_fix_time = interval;
                    timer.set_gps_data_is_cold(false);
                }
                // Fixes at Interval 1000, 1100 and 1250 give delta_first_fix 0, 100 and 250, and
                // delta_last_sample 0, 100 and 150.
                snapshot.delta_first_fix = interval - first_fix_time;
                snapshot.delta_last_sample = snapshot.delta_first_fix - last_delta_first_fix;
                last_delta_first_fix = snapshot.delta_first_fix;
                timer.set_uptime(interval);
                timer.process_update(snapshot);
                // Paced by real time, not by the session's Interval, so a fast replay does not
                // flood the callback.
                const auto now = SteadyClock::now();
                if (now - last_notice >= notify_every) {
                    last_notice = now;
                    notify("Recalculating laps", timer.get_lap_count(), snapshot.sample.point);
                }
            }
        }
        // Seven read-outs in the order of LAP_CHANNELS, then the row id that tells which row they
        // belong to. A new lap channel has to be inserted before the id.
        values.push_back(
            {timer.get_elapsed_time_minutes(), timer.get_lap_distance(),
             timer.get_last_lap_time_in_minutes(), static_cast<double>(timer.get_recorded_lap()),
             static_cast<double>(timer.get_lap_count()), static_cast<double>(timer.get_sector()),
             timer.get_last_sector_time_in_minutes(), *row[1]});
    }
    // The last look at the flag: a cancel that comes later does not stop the write.
    if (cancel_) {
        log::info("DatastoreLapTimer: Cancelling");
        return false;
    }

    notify("Updating session...");
    // An imported log may lack the lap columns: they become the session's
    // channels in the same transaction as the values, so a failure undoes both.
    std::set<std::string> present;
    for (const auto& channel : datastore_.get_channel_list(session_id_))
        present.insert(channel.name);
    std::vector<DatalogChannel> missing;
    for (const auto& channel : kLapChannels)
        if (!present.count(channel.name))
            missing.push_back(DatalogChannel{channel.name, channel.units, 0, 0, 0});
    try {
        datastore_.add_session_channels_nocommit(session_id_, missing);
        datastore_.update_datapoint(LAP_CHANNELS, values);
    } catch (...) {
        datastore_.rollback();
        throw;
    }
    notify("Synchronizing laps...");
    // Has to follow the update, since the laps are derived from the columns just written.
    datastore_.update_laps(session_id_);
    rows_updated_ = values.size();
    notify("Complete: " + std::to_string(values.size()) + " samples updated");
    return true;
}

}  // namespace dravik
