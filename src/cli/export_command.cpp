// dravik-cli export: writes a stored session as a log file.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/session_args.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "export ID FILE.log [--db FILE]";

int run_export(CliArgs& args) {
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 2, session)) return *refused;
    const long long id = session.id;
    const std::string target = session.positional[1];
    // Written beside the target and renamed at the end, so a failed export
    // never leaves a truncated log file under the chosen name.
    const std::string partial = target + ".part";
    try {
        const auto store = open_session_store(session);
        std::size_t rows = 0;
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            if (!out) return fail("cannot write " + target);
            rows = store->export_session(id, out);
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
