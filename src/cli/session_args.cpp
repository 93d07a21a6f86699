#include "cli/session_args.h"

#include <cstdio>
#include <stdexcept>

#include "store/store_paths.h"

namespace dravik::cli {

std::optional<int> parse_session_args(CliArgs& args, const char* usage, std::size_t count, SessionArgs& out) {
    out.db = args.take_option("--db");
    if (!args.error.empty()) return fail(args.error, 2);
    std::string err;
    if (!args.positional(out.positional, err)) return fail(err, 2);
    if (out.positional.size() != count || std::sscanf(out.positional[0].c_str(), "%lld", &out.id) != 1)
        return fail(std::string("usage: dravik-cli ") + usage, 2);
    return std::nullopt;
}

std::unique_ptr<DataStore> open_session_store(const SessionArgs& args) {
    auto store = std::make_unique<DataStore>(store_paths::program_base_dir());
    store->open_db(args.db ? *args.db : store_paths::default_datastore_location());
    if (!store->get_session_by_id(args.id)) throw std::runtime_error("no session " + args.positional[0]);
    return store;
}

}  // namespace dravik::cli
