// dravik-cli laps: the laps of a stored session with their times in minutes.
#include "cli/session_args.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "laps ID [--db FILE]";

int run_laps(CliArgs& args) {
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 1, session)) return *refused;
    const long long id = session.id;
    try {
        const auto store = open_session_store(session, DataStore::Access::for_reading);
        print_laps(*store, id);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("laps", kUsage, run_laps);

}  // namespace
}  // namespace dravik::cli
