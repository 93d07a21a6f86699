// dravik-cli best-laps: the fastest laps at each track across every stored
// session (or at one track), so a racer can put this year's best beside
// last year's.
#include <cstdio>

#include "app/best_laps.h"
#include "cli/session_args.h"
#include "core/value_format.h"
#include "store/session_text.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "best-laps [--track TRACK_ID] [--count N] [--db FILE]";

// Lists laps grouped under a heading per track, with tab-separated columns. Bad arguments,
// including an unknown track, give status 2; a failure while reading gives 1.
int run_best_laps(CliArgs& args) {
    const auto db = args.take_option("--db");
    const auto track = args.take_option("--track");
    const auto count_text = args.take_option("--count");
    std::vector<std::string> pos;
    std::string err;
    if (!args.error.empty()) return fail(args.error, 2);
    if (!args.positional(pos, err)) return fail(err, 2);
    if (!pos.empty()) return fail(std::string("usage: dravik-cli ") + kUsage, 2);
    // One track gets a longer list (20) than each of many (5), unless --count says otherwise.
    std::size_t count = track ? 20 : 5;
    if (count_text) {
        const auto n = parse_session_id(*count_text);  // whole digits only
        if (!n || *n < 1 || *n > 1000)
            return fail("--count takes a number from 1 to 1000, not \"" + *count_text + "\"", 2);
        count = static_cast<std::size_t>(*n);
    }
    try {
        // No database yet means no laps: nothing is printed, the status is 0, and the track id is
        // not checked.
        if (!session_database_exists(db)) return 0;
        const auto library = load_track_library();
        if (track && !library->get_track_by_id(*track))
            return fail("no track " + *track + " in the library (see dravik-cli tracks list)", 2);
        DataStore store(store_paths::program_base_dir());
        store.open_db(db ? *db : store_paths::default_datastore_location(),
                      DataStore::Access::for_reading);
        std::string shown_track;
        // The heading is printed when the track id changes, so this relies on best_laps returning
        // the laps of a track next to each other; otherwise headings would repeat.
        for (const BestLap& lap : best_laps(store, *library, track, count)) {
            if (lap.track_id != shown_track) {
                std::printf("%s%s (%s)\n", shown_track.empty() ? "" : "\n", lap.track_name.c_str(),
                            lap.track_id.c_str());
                shown_track = lap.track_id;
            }
            // format_laptime is given minutes, hence the division: a lap of 90 seconds is passed
            // as 1.5.
            std::printf("%s\t%lld\t%s\t%s\tlap %d\n", format_laptime(lap.lap_time_s / 60).c_str(),
                        static_cast<long long>(lap.session_id), lap.session_name.c_str(),
                        session_date_text(lap.session_date).c_str(), lap.lap);
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("best-laps", kUsage, run_best_laps);

}  // namespace
}  // namespace dravik::cli
