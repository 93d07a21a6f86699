// dravik-cli laps: the laps of a stored session with their times in minutes.
#include <cstdio>

#include "cli/cli_command.h"
#include "core/number_format.h"
#include "store/datastore.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "laps ID [--db FILE]";

int run_laps(CliArgs& args) {
    const auto db = args.take_option("--db");
    if (!args.error.empty()) return fail(args.error, 2);
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err)) return fail(err, 2);
    long long id = 0;
    if (pos.size() != 1 || std::sscanf(pos[0].c_str(), "%lld", &id) != 1)
        return fail(std::string("usage: dravik-cli ") + kUsage, 2);
    try {
        DataStore store(store_paths::program_base_dir());
        store.open_db(db ? *db : store_paths::default_datastore_location());
        if (!store.get_session_by_id(id)) return fail("no session " + pos[0]);
        for (const auto& [number, lap] : store.get_laps(id))
            std::printf("%d\t%s\n", number, lap.lap_time ? format_real(*lap.lap_time).c_str() : "");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("laps", kUsage, run_laps);

}  // namespace
}  // namespace dravik::cli
