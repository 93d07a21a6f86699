// dravik-cli export: writes a stored session as a log file.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/cli_command.h"
#include "store/datastore.h"
#include "store/store_paths.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "export ID FILE.log [--db FILE]";

int run_export(CliArgs& args) {
    const auto db = args.take_option("--db");
    if (!args.error.empty()) return fail(args.error, 2);
    std::vector<std::string> pos;
    std::string err;
    if (!args.positional(pos, err)) return fail(err, 2);
    long long id = 0;
    if (pos.size() != 2 || std::sscanf(pos[0].c_str(), "%lld", &id) != 1)
        return fail(std::string("usage: dravik-cli ") + kUsage, 2);
    const std::string target = pos[1];
    // Written beside the target and renamed at the end, so a failed export
    // never leaves a truncated log file under the chosen name.
    const std::string partial = target + ".part";
    try {
        DataStore store(store_paths::program_base_dir());
        store.open_db(db ? *db : store_paths::default_datastore_location());
        if (!store.get_session_by_id(id)) return fail("no session " + pos[0]);
        std::size_t rows = 0;
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            if (!out) return fail("cannot write " + target);
            rows = store.export_session(id, out);
            out.close();
            if (!out) throw std::runtime_error("cannot write " + target);
        }
        std::filesystem::rename(partial, target);
        std::printf("%zu\n", rows);
    } catch (const std::exception& e) {
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("export", kUsage, run_export);

}  // namespace
}  // namespace dravik::cli
