// dravik-cli recalc-laps: re-times a stored session against a library track
// or a line given by its coordinates, then prints its laps as `laps` does.
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/connection_params.h"
#include "cli/session_args.h"
#include "cloud/vantor_application.h"
#include "core/number_format.h"
#include "core/paths.h"
#include "geo/datastore_lap_timer.h"
#include "library/track_manager.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage =
    "recalc-laps [--db FILE] ID (--track TID | --line LAT,LON[,LAT2,LON2] [--finish "
    "LAT,LON[,LAT2,LON2]] "
    "[--sectors \"LAT,LON;...\"])";

std::atomic<bool> g_interrupted{false};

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

std::optional<double> parse_coordinate(const std::string& text, double limit) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    if (text.empty() || res.ec != std::errc() || res.ptr != end ||
        !(value >= -limit && value <= limit))
        return std::nullopt;
    return value;
}

// "LAT,LON" or "LAT,LON,LAT2,LON2" (the midpoint of the two ends).
std::optional<GeoPoint> parse_line(const std::string& text, std::string& error,
                                   const std::string& option) {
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
    if (ends.size() * 2 != parts.size() || ends.empty()) {
        error = option + " takes LAT,LON or LAT,LON,LAT2,LON2 in degrees, not \"" + text + "\"";
        return std::nullopt;
    }
    GeoPoint point = ends.size() == 1 ? ends[0]
                                      : GeoPoint((ends[0].latitude + ends[1].latitude) / 2,
                                                 (ends[0].longitude + ends[1].longitude) / 2);
    if (!point.valid()) {
        error = option + " needs a position with both coordinates set, not \"" + text + "\"";
        return std::nullopt;
    }
    return point;
}

int run_recalc_laps(CliArgs& args) {
    const auto track_id = args.take_option("--track");
    const auto line = args.take_option("--line");
    const auto finish = args.take_option("--finish");
    const auto sectors = args.take_option("--sectors");
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 1, session)) return *refused;
    if (track_id.has_value() == line.has_value())
        return fail(std::string("give either --track or --line\nusage: dravik-cli ") + kUsage, 2);
    if (track_id && (finish || sectors))
        return fail(
            std::string("--finish and --sectors go with --line\nusage: dravik-cli ") + kUsage, 2);

    TrackMap track;
    if (track_id) {
        const std::string data_dir = paths::get_default_data_dir();
        paths::ensure_dir(data_dir);
        TrackManager manager(data_dir, store_paths::program_base_dir(),
                             cloud_base_url(ConnectionParams::production().api_uri));
        manager.load_regions();
        manager.check_load_default_tracks();
        manager.load_tracks();
        const auto found = manager.get_track_by_id(*track_id);
        if (!found) return fail("no track " + *track_id);
        track = *found;
    } else {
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
        if (!error.empty()) return fail(error + "\nusage: dravik-cli " + kUsage, 2);
    }
    if (!GeoPoint::is_valid(track.start_finish_point))
        return fail("track " + track_id.value_or("") + " has no start/finish point");

    std::unique_ptr<DataStore> store;
    try {
        store = open_session_store(session);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    DatastoreLapTimer timer(session.id, *store);
    std::atomic<bool> done{false};
    bool written = false;
    std::string error;
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    std::signal(SIGTERM, [](int) { g_interrupted = true; });
    std::thread worker([&] {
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
        done = true;
    });
    while (!done) {
        if (g_interrupted) timer.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    if (!error.empty()) return fail(error);
    if (!written) {
        std::fprintf(stderr, "Cancelled\n");
        return 130;
    }
    try {
        print_laps(*store, session.id);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("recalc-laps", kUsage, run_recalc_laps);

}  // namespace
}  // namespace dravik::cli
