// dravik-cli recalc-laps: re-times a stored session against a library track,
// a line given by its coordinates, or start/finish points picked from the
// session's own positions as the recalculation screen's sliders pick them,
// then prints its laps as `laps` does. --nearby lists the library tracks the
// screen offers for the session.
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "app/connection_params.h"
#include "app/recalc_track_choice.h"
#include "cli/session_args.h"
#include "cloud/vantor_application.h"
#include "core/number_format.h"
#include "core/paths.h"
#include "geo/datastore_lap_timer.h"
#include "library/track_manager.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

// Recalculates the laps of one stored session and prints the result. run_recalc_laps settles all
// arguments first, then builds one TrackMap by one of three routes: a library lookup, typed
// coordinates, or indexes into the session's own positions. recalculate then hands that record to
// DatastoreLapTimer on a worker thread while the calling thread watches for a signal. The nearby
// listing leaves before any timing is done. Bad arguments end with status 2, and a cancelled run
// with 130.
constexpr const char* kUsage =
    "recalc-laps [--db FILE] ID (--track TID | --line LAT,LON[,LAT2,LON2] [--finish "
    "LAT,LON[,LAT2,LON2]] [--sectors \"LAT,LON;...\"] | --start I [--finish J] | --nearby)\n"
    "  I, J: indexes into the session's positions with both coordinates set, in row order";

// Global because the signal handlers are lambdas without captures, the kind that converts to a
// plain function pointer. The handlers just set it, and the polling loop in recalculate acts on
// it.
std::atomic<bool> g_interrupted{false};

// Keeps empty parts: "a;;b" gives three strings and an empty text gives one empty string, so the
// result always has at least one element. Callers rely on this to refuse a stray separator, since
// an empty part then fails to parse.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// Accepts a number from -limit to limit that fills the whole text; "12x", an empty text and a
// leading space are refused. from_chars ignores the locale, so the decimal mark is always a point.
std::optional<double> parse_coordinate(const std::string& text, double limit) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    // The range test is written as a negation so that "nan", which from_chars can parse, is
    // refused too: comparisons with NaN are false.
    if (text.empty() || res.ec != std::errc() || res.ptr != end ||
        !(value >= -limit && value <= limit))
        return std::nullopt;
    return value;
}

// "LAT,LON" or "LAT,LON,LAT2,LON2" (the midpoint of the two ends).
std::optional<GeoPoint> parse_line(const std::string& text, std::string& error,
                                   const std::string& option) {
    // Two parts make one end and four parts make two. With any other count the loop is skipped and
    // ends stays empty, which the size check below turns into an error.
    const auto parts = split(text, ',');
    std::vector<GeoPoint> ends;
    if (parts.size() == 2 || parts.size() == 4) {
        for (std::size_t i = 0; i < parts.size(); i += 2) {
            const auto lat = parse_coordinate(parts[i], 90),
                       lon = parse_coordinate(parts[i + 1], 180);
            if (!lat || !lon) break;
            ends.emplace_back(*lat, *lon);
        }
    }
    // A bad number breaks the loop early, so the sizes disagree: four parts with a bad second pair
    // leave one end, and 1 * 2 is not 4. The text is then refused instead of being taken as a
    // single point.
    if (ends.size() * 2 != parts.size() || ends.empty()) {
        error = option + " takes LAT,LON or LAT,LON,LAT2,LON2 in degrees, not \"" + text + "\"";
        return std::nullopt;
    }
    // A line is reduced to one point. "10,20,12,24" has the ends (10, 20) and (12, 24) and gives
    // (11, 22).
    GeoPoint point = ends.size() == 1 ? ends[0]
                                      : GeoPoint((ends[0].latitude + ends[1].latitude) / 2,
                                                 (ends[0].longitude + ends[1].longitude) / 2);
    // Tested on the final point, after averaging, because two ends that are each in range can
    // still have a midpoint with a zero coordinate, as "10,20,-10,20" does.
    if (!point.valid()) {
        error = option + " needs a position with both coordinates set, not \"" + text + "\"";
        return std::nullopt;
    }
    return point;
}

// A position index as typed: whole decimal digits only.
std::optional<std::size_t> parse_index(const std::string& text) {
    // The unsigned type makes from_chars refuse a minus sign, and a number too large for it comes
    // back as an error code. Whether the index exists in the session is checked later, in
    // custom_track.
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    if (text.empty() || res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return value;
}

// The session's positions with both coordinates set. Throws
// std::runtime_error("Cannot recalculate: Missing Latitude channel") for a
// session without GPS columns, as the screen says it.
std::vector<GeoPoint> session_positions(DataStore& store, long long id) {
    DatastoreLapTimer timer(id, store);
    // Carries the positions from the callback to this function. The callback holds it by
    // reference, so it must stay alive until the points have been delivered.
    std::promise<std::vector<GeoPoint>> points;
    try {
        timer.get_points(
            [&points](std::vector<GeoPoint> all) { points.set_value(std::move(all)); });
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Cannot recalculate: ") + e.what());
    }
    // Blocks until the callback has set the value. The timer is joined after that, before it goes
    // out of scope.
    auto all = points.get_future().get();
    timer.join();
    // The filter decides what an index means: --start and --finish count the positions left after
    // it, not the raw rows of the session.
    return nonzero_positions(all);
}

// Runs the lap timer over the session against the track, printing its
// progress on stderr; SIGINT or SIGTERM cancels. The exit status.
int recalculate(DataStore& store, long long id, const TrackMap& track) {
    // The timer and the locals below are shared with the worker by reference, so the worker has to
    // be joined before this function returns.
    DatastoreLapTimer timer(id, store);
    std::atomic<bool> done{false};
    bool written = false;
    std::string error;
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
    std::thread worker([&] {
        // An exception leaving a std::thread function ends the whole program, so its text is kept
        // in error and reported after the join.
        try {
            written = timer.recalculate(
                &track, [](const std::string& message, std::optional<double> value, auto) {
                    if (value)
                        std::fprintf(stderr, "%s\t%s\n", message.c_str(),
                                     format_number(*value).c_str());
                    else
                        std::fprintf(stderr, "%s\n", message.c_str());
                });
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Set last, on success and failure alike, since the loop below has no other way to end.
        done = true;
    });
    while (!done) {
        // cancel() is called from this ordinary thread, not from the signal handler, where little
        // is allowed. It may be called again on later rounds until the worker finishes, so it has
        // to tolerate repeats.
        if (g_interrupted) timer.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    // Checked before written, because an exception also leaves written false and would otherwise
    // be reported as a cancellation.
    if (!error.empty()) return fail(error);
    if (!written) {
        std::fprintf(stderr, "Cancelled\n");
        // 130 is the shell convention for a program ended by SIGINT, 128 + 2. SIGTERM gives the
        // same status here.
        return 130;
    }
    try {
        print_laps(store, id);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

// "--start I [--finish J]": the record the custom tab's sliders would set.
std::optional<TrackMap> custom_track(const std::vector<GeoPoint>& positions, std::size_t start,
                                     std::optional<std::size_t> finish, std::string& error) {
    // Has to come first: the range message computes size() - 1, which would wrap round to a huge
    // number for an empty list.
    if (positions.empty()) {
        error = NO_SESSION_DATA;
        return std::nullopt;
    }
    CustomStartFinish custom(positions);
    // Shared by both options. With 500 positions, "--start 500" gives "--start 500: the session
    // has 500 positions (0 to 499)".
    const auto out_of_range = [&](const char* option, std::size_t index) {
        error = std::string(option) + " " + std::to_string(index) + ": the session has " +
                std::to_string(positions.size()) + " positions (0 to " +
                std::to_string(positions.size() - 1) + ")";
    };
    if (!custom.set_start(start)) {
        out_of_range("--start", start);
        return std::nullopt;
    }
    if (finish) {
        // A separate finish is switched on only when --finish was given, and before the index is
        // set. Without it the choice is left with the start alone.
        custom.set_separate_finish(true);
        if (!custom.set_finish(*finish)) {
            out_of_range("--finish", *finish);
            return std::nullopt;
        }
    }
    return *custom.selected_track();
}

int run_recalc_laps(CliArgs& args) {
    const auto track_id = args.take_option("--track");
    const auto line = args.take_option("--line");
    const auto start = args.take_option("--start");
    const auto finish = args.take_option("--finish");
    const auto sectors = args.take_option("--sectors");
    const bool nearby = args.take_flag("--nearby");
    // Filled by parse_session_args, which expects exactly one positional argument, the session id.
    // The named options above are taken out before that.
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 1, session)) return *refused;
    const auto usage_error = [](const std::string& why) {
        return fail(why + "\nusage: dravik-cli " + kUsage, 2);
    };
    // The four ways to name a track exclude each other, so the flags are added up and must make 1:
    // --track with --line makes 2, and none of them makes 0.
    if (int(track_id.has_value()) + int(line.has_value()) + int(start.has_value()) + int(nearby) !=
        1)
        return usage_error("give one of --track, --line, --start or --nearby");
    if ((track_id || nearby) && (finish || sectors))
        return usage_error("--finish goes with --line or --start, --sectors with --line");
    if (start && sectors) return usage_error("--sectors goes with --line");

    // Parsed before the library or the store is opened, so a mistyped index is answered with the
    // usage text straight away.
    std::optional<std::size_t> start_index, finish_index;
    if (start) {
        start_index = parse_index(*start);
        if (finish) finish_index = parse_index(*finish);
        if (!start_index || (finish && !finish_index))
            return usage_error("--start and --finish take a position index, not \"" +
                               (start_index ? *finish : *start) + "\"");
    }

    TrackMap track;
    std::unique_ptr<TrackManager> library;
    // Loading the library can create and seed the data folder, so it is skipped for --line and
    // --start, which don't use it.
    if (track_id || nearby) library = load_track_library();
    if (track_id) {
        const auto found = library->get_track_by_id(*track_id);
        if (!found) return fail("no track " + *track_id);
        track = *found;
    } else if (line) {
        // One error text serves all three options. Parsing goes on only while it is empty, so the
        // first bad value is the one reported.
        std::string error;
        track.track_id = "custom";
        track.name = "Custom";
        track.start_finish_point = parse_line(*line, error, "--line");
        if (finish && error.empty()) track.finish_point = parse_line(*finish, error, "--finish");
        if (sectors && error.empty())
            for (const auto& text : split(*sectors, ';')) {
                const auto point = parse_line(text, error, "--sectors");
                if (!point) break;
                track.sector_points.push_back(*point);
            }
        if (!error.empty()) return usage_error(error);
    }

    // Declared outside the try block because recalculate still needs the open store after it.
    std::unique_ptr<DataStore> store;
    try {
        store = open_session_store(session);
        // With --track or --line the positions aren't needed here, so they are read only for the
        // two choices that depend on them.
        if (start || nearby) {
            const auto positions = session_positions(*store, session.id);
            if (nearby) {
                for (const auto& near : tracks_near_session(*library, positions))
                    std::printf("%s\t%s\n", near->track_id.value_or("").c_str(),
                                near->name.c_str());
                return 0;
            }
            std::string error;
            const auto custom = custom_track(positions, *start_index, finish_index, error);
            if (!custom) return fail(error);
            track = *custom;
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Catches a library track stored without a usable start/finish point before any timing starts.
    if (!GeoPoint::is_valid(track.start_finish_point))
        return fail("track " + track_id.value_or("") + " has no start/finish point");
    return recalculate(*store, session.id, track);
}

// A static object: its constructor receives the name, the usage text and the handler during static
// initialisation.
CliRegistrar reg("recalc-laps", kUsage, run_recalc_laps);

}  // namespace
}  // namespace dravik::cli
