// dravik-cli delete: removes a stored session and all of its data.
#include <cstdio>

#include "cli/cli_command.h"
#include "store/datastore.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "delete ID [--db FILE]";

int run_delete(CliArgs& args) {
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
        store.delete_session(id);
        std::printf("Deleted session %lld\n", id);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("delete", kUsage, run_delete);

}  // namespace
}  // namespace dravik::cli
