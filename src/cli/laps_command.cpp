// dravik-cli laps: the laps of a stored session with their times in minutes,
// or (--sectors) its sector table with the best possible lap.
#include "cli/session_args.h"
#include "dash/sector_table.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "laps ID [--sectors] [--db FILE]";

int run_laps(CliArgs& args) {
    const bool sectors = args.take_flag("--sectors");
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 1, session)) return *refused;
    const long long id = session.id;
    try {
        const auto store = open_session_store(session, DataStore::Access::for_reading);
        if (sectors)
            std::fputs(format_sector_table(session_sector_table(*store, id)).c_str(), stdout);
        else
            print_laps(*store, id);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("laps", kUsage, run_laps);

}  // namespace
}  // namespace dravik::cli
