// dravik-cli tracks: the local track library (list, search, near, show, add,
// regions, refresh) and loading a library track into the logger's trackCfg.
#include <cmath>
#include <cstdio>

#include "app/connection_params.h"
#include "cli/cli_command.h"
#include "cli/device_session.h"
#include "cloud/vantor_application.h"
#include "config/config_file.h"
#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/paths.h"
#include "library/track_manager.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

// The registrar at the end of the file skips the first 18 characters, the length of "usage:
// dravik-cli ", so this text has to keep starting with exactly those words. A changed prefix needs
// the same change there.
constexpr const char* kUsage =
    "usage: dravik-cli tracks list [--region NAME] | regions | search TEXT | near LAT,LON "
    "[--radius KM] | "
    "show ID | show --short-id N | add FILE.json | refresh [--url BASE] | "
    "load ID [--radius DEG] [--auto-detect 0|1] (--file CFG.dvx | [--conn_type ..] [--port P])";
// Bounds the read and the write in load_track separately: each may wait 180000 ms, three minutes,
// so the two together can take six.
constexpr int kSequenceTimeoutMs = 180000;

// `extra` is joined straight onto the last column, so a caller that wants a further column must
// begin it with its own tab. A track without an id prints an empty first column, which keeps the
// others in place.
void print_track(const TrackMap& t, const std::string& extra = "") {
    std::printf("%s\t%lld\t%s\t%s%s\n", t.track_id.value_or("").c_str(),
                static_cast<long long>(t.short_id()), t.name.c_str(), t.configuration.c_str(),
                extra.c_str());
}

// A finite number typed in full ("nan" and "inf" are not numbers here).
std::optional<double> number(const std::string& text) {
    // std::stod throws both for text that starts with no number and for one out of a double's
    // range; either ends as nullopt.
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        // stod stops quietly at the first character it cannot use: "10km" gives 10 with `used` 2
        // of 4, and the length test rejects it.
        if (used == text.size() && std::isfinite(v)) return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A place on earth in decimal degrees.
bool on_earth(const GeoPoint& p) {
    return std::fabs(p.latitude) <= 90 && std::fabs(p.longitude) <= 180;  // false for NaN too
}

// The options stay raw text here; load_track parses and checks them, so that a bad value is
// reported only when the verb is "load".
struct LoadOptions {
    std::optional<std::string> radius, auto_detect, file;
};

// Puts a library track into a trackCfg, either in a configuration file or on the logger itself.
// Both routes read the present configuration, change it through `apply` and write it back, then
// print the resulting trackCfg. Arguments and the track are checked first, so a wrong ID fails
// before a file or device is touched.
int load_track(TrackManager& manager, DeviceSession& session, const LoadOptions& options,
               const std::vector<std::string>& rest) {
    const auto& [radius, auto_detect, file] = options;
    // `rest` still holds the verb, so two entries mean "load" and the ID.
    if (rest.size() != 2) return fail(kUsage, 2);
    std::optional<double> rad;
    // The assignment inside the test matters: when number() gives nothing, `||` stops before *rad
    // is read. "0.5" passes, while "0", "1.5" and "abc" fail.
    if (radius && (!(rad = number(*radius)) || *rad <= 0 || *rad > 1))
        return fail("--radius takes degrees above 0, at most 1", 2);
    if (auto_detect && *auto_detect != "0" && *auto_detect != "1")
        return fail("--auto-detect takes 0 or 1", 2);
    const auto track = manager.get_track_by_id(rest[1]);
    if (!track) return fail("No track " + rest[1]);
    // A structured binding is named through an init-capture: not every
    // compiler lets a lambda capture one directly.
    auto apply = [&, &detect = auto_detect](TrackConfig& cfg) {
        cfg.track.import_trackmap(*track);
        if (rad) cfg.radius = JsonNumber(*rad);
        if (detect) cfg.autoDetect = *detect == "1";
        cfg.validate();
        cfg.stale = true;
    };
    // The file route returns before session.detect(), so it works with no logger connected.
    if (file) {
        std::string error;
        const auto doc = read_config_file(*file, error);
        if (!doc) return fail("Could not load configuration " + *file + ": " + error);
        DvxConfig cfg;
        try {
            cfg.fromJson(*doc);
        } catch (const std::exception& e) {
            return fail("Could not load configuration " + *file + ": " + e.what());
        }
        apply(cfg.trackConfig);
        // An empty string from the writer means success. The whole configuration goes back, not
        // just the trackCfg part that is printed below.
        if (auto error = write_file_atomically(*file, cfg.toJsonString()); !error.empty())
            return fail("cannot write " + *file + ": " + error);
        std::printf("%s\n", cfg.trackConfig.toJson()["trackCfg"].dump().c_str());
        return 0;
    }
    if (!session.detect())
        return fail(session.error.empty() ? "Did not find device" : session.error);
    // Starts from a default configuration in which only the version and the trackCfg are filled
    // from the logger.
    DvxConfig cfg;
    cfg.versionConfig = session.version();
    std::optional<Message> reply;
    std::optional<std::string> failure;
    session.api().getTrackCfg([&reply](const Message& m) { reply = m; },
                              [&failure](const std::string& d) { failure = d; });
    // Ends on whichever callback runs first, or on the timeout. If neither ran, both optionals are
    // empty and the message falls back to "no reply".
    session.wait([&] { return reply || failure; }, kSequenceTimeoutMs);
    if (!reply) return fail("Error reading configuration: " + failure.value_or("no reply"));
    try {
        // A reply without a "trackCfg" key is read as an empty object instead of throwing at the
        // lookup.
        cfg.trackConfig.fromJson(reply->value("trackCfg", Message::object()));
    } catch (const std::exception& e) {
        return fail(std::string("The logger's trackCfg is malformed: ") + e.what());
    }
    apply(cfg.trackConfig);
    bool written = false;
    // The write reuses this variable; a text left from the read would end the next wait at once
    // and be reported as the write's failure.
    failure.reset();
    session.api().writeDvxCfg(
        cfg, [&written](const Message&) { written = true; },
        [&failure](const std::string& d) { failure = d; });
    session.wait([&] { return written || failure; }, kSequenceTimeoutMs);
    if (!written) return fail("Could not write configuration: " + failure.value_or("no reply"));
    std::printf("%s\n", cfg.trackConfig.toJson()["trackCfg"].dump().c_str());
    return 0;
}

// Takes the options and positional words, opens the library, then runs the one branch that fits
// the verb. Bad usage returns 2 through fail(); exceptions from the branches are turned into an
// error message by the handler at the end.
int run_tracks(CliArgs& args) {
    DeviceSession session(args);
    const auto url = args.take_option("--url");
    const auto region = args.take_option("--region");
    const auto radius = args.take_option("--radius");
    const auto short_id = args.take_option("--short-id");
    LoadOptions load;
    load.auto_detect = args.take_option("--auto-detect");
    load.file = args.take_option("--file");
    // One --radius option serves two verbs with different units: degrees for "load" and kilometres
    // for "near". Hence the text is kept and each verb parses it with its own limits.
    load.radius = radius;
    std::vector<std::string> pos;
    std::string err;
    if (!session.error.empty()) return fail(session.error + "\n" + kUsage, 2);
    if (!args.error.empty()) return fail(args.error + "\n" + kUsage, 2);
    // Also guards pos[0] below, which needs at least one word.
    if (!args.positional(pos, err) || pos.empty())
        return fail((err.empty() ? "" : err + "\n") + kUsage, 2);
    const std::string verb = pos[0];

    const std::string data_dir = paths::get_default_data_dir();
    paths::ensure_dir(data_dir);
    TrackManager manager(data_dir, store_paths::program_base_dir(),
                         url ? *url : cloud_base_url(ConnectionParams::production().api_uri));
    manager.load_regions();
    manager.check_load_default_tracks();
    manager.load_tracks();
    const auto table = manager.tracks();

    try {
        // The word count is part of each match, so "list extra" fits no branch and ends at the
        // usage error.
        if (verb == "list" && pos.size() == 1) {
            std::vector<std::string> ids;
            if (region) {
                const auto& regions = manager.regions();
                // Without this test a mistyped region could not be told from one that has no
                // tracks. The comparison is exact, including upper and lower case.
                if (std::none_of(regions.begin(), regions.end(),
                                 [&](const Region& r) { return r.name == *region; }))
                    return fail("No region named " + *region);
                ids = manager.filter_tracks_by_region(*region);
            } else {
                ids = manager.filter_tracks_by_region(std::nullopt);
            }
            for (const auto& id : ids) print_track(*table->at(id));
        } else if (verb == "regions" && pos.size() == 1) {
            for (const auto& r : manager.regions()) std::printf("%s\n", r.name.c_str());
        } else if (verb == "search" && pos.size() == 2) {
            for (const auto& id : manager.filter_tracks_by_name(pos[1]))
                print_track(*table->at(id));
        } else if (verb == "near" && pos.size() == 2) {
            GeoPoint point;
            // Caught here rather than by the outer handler, so that an unreadable position returns
            // 2 like other bad arguments.
            try {
                point = GeoPoint::from_string(pos[1]);
            } catch (const std::exception& e) {
                return fail(e.what(), 2);
            }
            if (!on_earth(point))
                return fail(
                    "near takes a latitude from -90 to 90 and a longitude from -180 to 180: " +
                        pos[1],
                    2);
            // The default of 10 applies only without --radius; otherwise number() overwrites it,
            // and an unreadable text empties it and fails the test.
            std::optional<double> kilometres = 10;
            if (radius && (!(kilometres = number(*radius)) || *kilometres <= 0))
                return fail("--radius takes kilometres above 0", 2);
            // The user sees kilometres while the library works in metres: 10 becomes 10000 on the
            // way in, and a distance of 2345.6 is printed as 2.346.
            for (const auto& t : manager.find_nearby_tracks(point, *kilometres * 1000)) {
                char distance[40];
                std::snprintf(distance, sizeof distance, "\t%.3f",
                              point.dist_pythag(*t->centerpoint()) / 1000);
                print_track(*t, distance);
            }
        } else if (verb == "show" && (pos.size() == 2 || (pos.size() == 1 && short_id))) {
            TrackManager::TrackPtr t;
            if (short_id) {
                const auto n = number(*short_id);
                if (!n) return fail("--short-id takes a whole number", 2);
                t = manager.find_track_by_short_id(static_cast<std::int64_t>(*n));
                if (!t) return fail("No track " + *short_id);
            } else {
                t = manager.get_track_by_id(pos[1]);
                if (!t) return fail("No track " + pos[1]);
            }
            std::printf("%s", t->to_file_text().c_str());
        } else if (verb == "add" && pos.size() == 2) {
            std::string why;
            const auto text = read_text_file(pos[1], TrackManager::MAX_TRACK_FILE_BYTES, why);
            if (!text) return fail("Could not read " + pos[1] + ": " + why);
            TrackMap t;
            try {
                auto json = read_json(*text);
                // Accepts a bare track object as well as one wrapped under "venue", which is
                // unwrapped before parsing.
                if (json.is_object() && json.contains("venue")) json = json["venue"];
                t.from_dict(json);
            } catch (const std::exception& e) {
                return fail("Could not read track " + pos[1] + ": " + e.what());
            }
            // The id is dereferenced for the message below, so a track without one has to stop
            // here.
            if (!t.track_id) return fail("Could not read track " + pos[1] + ": it has no id");
            manager.add_track(t);
            std::printf("Added track %s\n", t.track_id->c_str());
        } else if (verb == "refresh" && pos.size() == 1) {
            // Progress goes to stderr, which leaves only the summary line on stdout. A message
            // takes precedence over the counts, and an update with neither prints nothing.
            manager.refresh([](const LibraryProgress& p) {
                if (p.message)
                    std::fprintf(stderr, "%s\n", p.message->c_str());
                else if (p.count && p.total)
                    std::fprintf(stderr, "%lld/%lld\n", *p.count, *p.total);
            });
            const auto counts = manager.last_refresh_counts();
            std::printf("Tracks: %zu (%lld new, %lld changed)\n", manager.track_ids().size(),
                        counts.added, counts.changed);
        } else if (verb == "load") {
            // No word count is tested here because load_track checks it on the same list.
            return load_track(manager, session, load, pos);
        } else {
            return fail(kUsage, 2);
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

// Listed without the "usage: dravik-cli " that the command's own errors start with.
CliRegistrar reg("tracks", kUsage + sizeof("usage: dravik-cli ") - 1, run_tracks);

}  // namespace
}  // namespace dravik::cli
