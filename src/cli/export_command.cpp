// dravik-cli export: writes a stored session as a log file.
#include <cstdio>
#include <filesystem>

#include "cli/session_args.h"
#include "store/session_export.h"
#include "store/session_text.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "export ID FILE.log|FOLDER/ [--db FILE]";

namespace fs = std::filesystem;

int run_export(CliArgs& args) {
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 2, session)) return *refused;
    const long long id = session.id;
    std::string target = session.positional[1];
    // A folder takes the log under the name the sessions dialog suggests.
    std::error_code ec;
    const bool into_folder =
        fs::is_directory(target, ec) || (!target.empty() && target.back() == '/');
    if (into_folder && !fs::is_directory(target, ec))
        return fail("refusing to export to " + target + ": there is no such folder");
    try {
        const auto store = open_session_store(session, DataStore::Access::for_reading);
        std::string file_name;
        if (into_folder) {
            file_name =
                suggested_export_name(store->get_session_by_id(id)->name, DataStore::local_now());
            target = (fs::path(target) / file_name).string();
        }
        const SessionExportResult result = export_session_file(*store, id, target);
        std::printf("%zu\n", result.rows);
        if (into_folder) std::printf("%s\n", file_name.c_str());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("export", kUsage, run_export);

}  // namespace
}  // namespace dravik::cli
