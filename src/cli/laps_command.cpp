// dravik-cli laps: the laps of a stored session with their times in minutes.
#include <cstdio>

#include "core/number_format.h"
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
        for (const auto& [number, lap] : store->get_laps(id))
            std::printf("%d\t%s\n", number, lap.lap_time ? format_real(*lap.lap_time).c_str() : "");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("laps", kUsage, run_laps);

}  // namespace
}  // namespace dravik::cli
