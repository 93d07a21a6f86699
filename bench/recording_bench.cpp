// Recording and lap-timing figures:
// - LapTimer: 10 Hz GPS fixes re-timed per second on one core;
// - recalc-laps of a one-hour session (50 rows/s, 100 channels);
// - SessionRecorder at 50 samples/s x 100 channels: CPU of the GUI side and
//   of the worker, and the rate at which the worker drains a backlog;
// - bus notifications while recording against rows stored.
// Options: --minutes N (length of the recalculated session, default 60),
// --steady-seconds N (the 50/s run, default 10).
#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "geo/datastore_lap_timer.h"
#include "live/data_bus.h"
#include "store/datastore.h"
#include "store/session_recorder.h"

using namespace dravik;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double kPi = 3.14159265358979323846;

double seconds_since(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Counts the calling thread only, so it must be called on the thread being measured. Time spent
// asleep does not count.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// User and system time of all threads together. Subtracting the main thread's share leaves what
// the worker used.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// A 2 km circle driven at 150 km/h (48 s a lap), position at time t (ms).
struct Circuit {
    // The circumference divided by 2 pi: about 318.3 m.
    double radius_m = 2000 / (2 * kPi);
    // 150 km/h is 41.67 m/s, so 2000 m take 48,000 ms.
    double lap_ms = 2000 / (150 / 3.6) * 1000;
    // Time becomes an angle, and times beyond one lap wrap round through sine and cosine. Metres
    // become degrees on a sphere of 6,371 km radius; a degree of longitude is shorter by the
    // cosine of the latitude, so the longitude offset is divided by it. The radius comes to about
    // 0.0029 degrees of latitude and 0.0042 of longitude.
    GeoPoint at(double t_ms) const {
        const double a = 2 * kPi * t_ms / lap_ms;
        const double lat = 47.2 + radius_m * std::sin(a) / 6371000 * 180 / kPi;
        const double lon =
            14.7 + radius_m * std::cos(a) / (6371000 * std::cos(47.2 * kPi / 180)) * 180 / kPi;
        return {lat, lon};
    }
    // The start/finish point is the position at time 0, so a lap ends at each multiple of 48,000
    // ms. The sector points are reached at 16,000 and 32,000 ms.
    TrackMap track() const {
        TrackMap t;
        t.track_id = "bench";
        t.start_finish_point = at(0);
        t.sector_points = {at(lap_ms / 3), at(2 * lap_ms / 3)};
        return t;
    }
};

void bench_lap_timer() {
    const Circuit circuit;
    // At 100 ms a fix this is 200,000 s of driving, a little over 4,166 laps of 480 fixes each.
    const std::int64_t fixes = 2000000;
    std::vector<GeoPoint> points(fixes);
    // Positions are worked out beforehand to keep the trigonometry out of the timed loop.
    for (std::int64_t i = 0; i < fixes; ++i) points[i] = circuit.at(i * 100.0);
    const TrackMap track = circuit.track();
    LapTimer timer;
    timer.set_active_track(&track, 10);
    timer.set_gps_data_is_cold(false);
    GpsSnapshot snapshot;
    const auto start = SteadyClock::now();
    for (std::int64_t i = 0; i < fixes; ++i) {
        const std::int64_t t = i * 100;
        timer.process_incremental(150, t);
        timer.update_distance();
        // The last fix has to be saved before the sample is overwritten below, or the previous and
        // current positions would be the same.
        snapshot.previous_point = snapshot.sample.point;
        snapshot.previous_speed = snapshot.sample.speed;
        snapshot.sample = GpsSample{2, points[i], t, 150};
        // The first fix has no predecessor, so its delta is 0; later ones are 100 ms apart.
        snapshot.delta_last_sample = i ? 100 : 0;
        snapshot.delta_first_fix = t;
        // Uptime is set to the time of this fix before the fix is processed, so both run on one
        // time base.
        timer.set_uptime(t);
        timer.process_update(snapshot);
    }
    const double elapsed = seconds_since(start);
    std::printf("LapTimer: %lld fixes (10 Hz) in %.3f s: %.0f fixes/s on one core; %d laps timed\n",
                static_cast<long long>(fixes), elapsed, fixes / elapsed, timer.get_lap_count());
}

void bench_recalc(const std::string& dir, int minutes) {
    const std::string path = dir + "/recalc.sq3";
    // Starts from an empty database; removing a file that does not exist is not an error.
    fs::remove(path);
    DataStore store(DRAVIK_SOURCE_DIR);
    store.open_db(path);
    OrderedMap<ChannelMeta> metas;
    // These five come first because the fill loop writes them by name and gives filler to
    // everything from index 5 on. The order of this list and that index must change together.
    std::vector<std::string> names = {"Interval", "Speed", "Latitude", "Longitude", "GPSQual"};
    for (const auto& c : DatastoreLapTimer::LAP_CHANNELS) names.push_back(c);
    // Tops the list up to 100 channels, however many lap channels there are.
    for (int i = 0; names.size() < 100; ++i) names.push_back("Chan" + std::to_string(i));
    for (const auto& n : names) metas.insert_or_assign(n, ChannelMeta(n));
    const auto id = store.init_session("bench", &metas);
    const Circuit circuit;
    // 60 minutes give 180,000 rows. The cast comes first so that the product is computed in 64
    // bits.
    const std::int64_t rows = static_cast<std::int64_t>(minutes) * 60 * 50;
    const auto fill_start = SteadyClock::now();
    std::vector<std::pair<std::string, std::optional<double>>> row;
    for (std::int64_t i = 0; i < rows; ++i) {
        // 50 rows a second are 20 ms apart. Row 7 is at 140 ms and takes the position of the fix
        // at 100 ms, as do rows 5 to 9.
        const std::int64_t t = i * 20;
        // GPS at 10 Hz: the rows between fixes repeat the last fix.
        const GeoPoint p = circuit.at(static_cast<double>(t - t % 100));
        row.clear();
        row.emplace_back("Interval", static_cast<double>(t));
        row.emplace_back("Speed", 150.0);
        row.emplace_back("Latitude", p.latitude);
        row.emplace_back("Longitude", p.longitude);
        row.emplace_back("GPSQual", 2.0);
        for (std::size_t c = 5; c < names.size(); ++c)
            row.emplace_back(names[c], static_cast<double>(i % 97));
        // Inserts are grouped into transactions of 2,000 rows, as a commit for each row would make
        // building the session far slower.
        store.insert_sample_nocommit(row, id);
        if (i % 2000 == 1999) store.commit();
    }
    // Stores the rows after the last full group: a one-minute session has 3,000 rows, so 1,000 are
    // still waiting here.
    store.commit();
    std::printf("recalc-laps: built a %d-minute session, %lld rows x %zu channels, in %.1f s\n",
                minutes, static_cast<long long>(rows), names.size(), seconds_since(fill_start));
    DatastoreLapTimer timer(id, store);
    const TrackMap track = circuit.track();
    // Building the session is timed separately; from here only the recalculation counts. An hour
    // of driving is 75 laps of 48 s.
    const auto start = SteadyClock::now();
    const bool ok = timer.recalculate(&track, {});
    const double elapsed = seconds_since(start);
    std::printf(
        "recalc-laps: %s, %zu rows re-timed and written in %.2f s (goal: under 3 s); %zu laps\n",
        ok ? "done" : "FAILED", timer.rows_updated(), elapsed, store.get_laps(id).size());
}

// A recorder with the bus and store it works on, brought to the recording state by its
// constructor. Each call of cycle then stands for one sample of all 100 channels.
struct RecorderRig {
    explicit RecorderRig(const std::string& path)
        : store(DRAVIK_SOURCE_DIR), prefs(fs::path(path).parent_path().string(), "") {
        fs::remove(path);
        store.open_db(path);
        prefs.load();
        // Created only once the database is open and the preferences are loaded, as it is handed
        // both.
        recorder =
            std::make_unique<SessionRecorder>(store, bus, nullptr, prefs, nullptr, nullptr, clock);
        Json list = Json::array();
        for (int i = 0; i < 100; ++i)
            list.push_back({{"nm", i == 0 ? std::string("Interval") : "Chan" + std::to_string(i)}});
        collection.fromJson(list);
        decoder.metas = collection;
        // The channel list goes out on the bus before the connection and the logging status are
        // reported, so the channels are known by the time recording can begin.
        bus.update_channel_meta(collection);
        bus.notify_listeners();
        recorder->on_device_connected();
        recorder->status_updated(Json{{"status", {{"logging", {{"status", 1}}}}}});
    }
    // Every channel gets the cycle number as its value, so the data changes from one cycle to the
    // next. The samples must be on the bus before the listeners are notified, or they would be
    // handed the previous cycle's values.
    void cycle(std::int64_t i) {
        decoder.samples.clear();
        for (const auto& m : decoder.metas.channel_metas)
            decoder.samples.push_back({static_cast<double>(i), m});
        bus.update_samples(decoder);
        bus.notify_listeners();
    }
    using Json = nlohmann::ordered_json;
    // Nothing here advances this clock, so the pace of a run comes from the calling loop alone.
    ManualClock clock;
    DataBus bus;
    Sample decoder;
    ChannelMetaCollection collection;
    DataStore store;
    DravikUserPrefs prefs;
    // Declared last so that it is destroyed first, while the bus, store, preferences and clock
    // given to it still exist.
    std::unique_ptr<SessionRecorder> recorder;
};

void bench_recorder(const std::string& dir, int steady_seconds) {
    {
        // Steady: 50 bus cycles a second in real time.
        RecorderRig rig(dir + "/steady.sq3");
        const double gui_cpu_start = thread_cpu_seconds();
        const double cpu_start = process_cpu_seconds();
        double gui_cpu = 0;
        const auto start = SteadyClock::now();
        // 10 seconds make 500 cycles.
        const int cycles = steady_seconds * 50;
        for (int i = 0; i < cycles; ++i) {
            // Only the cycle itself is charged to the GUI side; the sleep and the loop around it
            // are left out.
            const double before = thread_cpu_seconds();
            rig.cycle(i);
            gui_cpu += thread_cpu_seconds() - before;
            // Waits for a fixed point counted from the start, not for 20 ms after the work, so the
            // cost of a cycle does not add up to drift. Cycle 0 ends at 20 ms and cycle 499 at
            // 10,000 ms.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (i + 1)));
        }
        // Wall and CPU times are taken before the stop, so that closing the recording does not
        // distort the steady figures. The worker's share is the process time less the main
        // thread's, held at zero in case the two clocks differ slightly.
        const double wall = seconds_since(start);
        const double total_cpu = process_cpu_seconds() - cpu_start;
        const double main_cpu = thread_cpu_seconds() - gui_cpu_start;
        rig.recorder->stop();
        std::printf(
            "Recorder, 50 samples/s x 100 channels for %.1f s: GUI side %.3f%% of a core (bus "
            "cycle and queueing), "
            "worker %.2f%% of a core; %llu rows stored\n",
            wall, 100 * gui_cpu / wall, 100 * std::max(0.0, total_cpu - main_cpu) / wall,
            static_cast<unsigned long long>(rig.recorder->rows_stored()));
    }
    {
        // Backlog: how fast the worker drains a full queue.
        RecorderRig rig(dir + "/drain.sq3");
        std::uint64_t notified = 0;
        // Added after the rig's constructor has sent its own notification, so that one is not
        // counted. The returned handle is kept for the whole block to keep the listener
        // registered.
        const auto listener =
            rig.bus.add_sample_listener([&](const ChannelValueMap&) { ++notified; });
        // Ten minutes of samples at 50 a second, pushed without a pause so that they pile up
        // faster than in real use.
        const int backlog = 30000;
        const auto fill = SteadyClock::now();
        for (int i = 0; i < backlog; ++i) rig.cycle(i);
        const double fill_s = seconds_since(fill);
        const auto start = SteadyClock::now();
        // The wait measured here is for what is still queued once the filling ends.
        rig.recorder->stop();
        const double drain_s = seconds_since(start);
        // The worker can already write while the queue is being filled. The rate therefore divides
        // by the time since filling began; dividing by the time after the stop alone would make it
        // look too high. The tiny minimum rules out a division by zero.
        std::printf(
            "Recorder drain: %d queued samples (queued in %.2f s) written in %.2f s after stop: "
            "%.0f rows/s\n",
            backlog, fill_s, drain_s,
            rig.recorder->rows_stored() / std::max(1e-9, seconds_since(fill)));
        std::printf(
            "End to end: %llu bus notifications while recording, %llu rows stored, %llu dropped\n",
            static_cast<unsigned long long>(notified),
            static_cast<unsigned long long>(rig.recorder->rows_stored()),
            static_cast<unsigned long long>(rig.recorder->samples_dropped()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    log::set_level(log::Level::warning);
    int minutes = 60, steady = 10;
    // Stops one short of the end because an option needs a value after it; an option given last
    // without one is ignored and the default stays. Unknown arguments are passed over.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--minutes") minutes = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--steady-seconds") steady = std::atoi(argv[i + 1]);
    }
    // The process id in the name keeps runs at the same time from sharing database files.
    const std::string dir =
        (fs::temp_directory_path() / ("dravik-recording-bench-" + std::to_string(::getpid())))
            .string();
    fs::create_directories(dir);
    bench_lap_timer();
    bench_recorder(dir, steady);
    bench_recalc(dir, minutes);
    // By now the stores have gone out of scope with the functions that own them, so their files
    // can be deleted.
    fs::remove_all(dir);
    return 0;
}
