// dravik-cli export: writes a stored session as a log file, a CSV table or a
// GPX track.
#include <cstdio>
#include <filesystem>

#include "cli/session_args.h"
#include "store/foreign/foreign_export.h"
#include "store/session_export.h"
#include "store/session_text.h"

namespace dravik::cli {
namespace {

// Writes one stored session in the chosen format, with the store opened for reading. The target is
// used as a file path, or as a folder in which the file gets a name built from the session's name
// and the local time. The row count goes to stdout, followed for a folder by that file name.
constexpr const char* kUsage = "export ID FILE|FOLDER/ [--format log|csv|gpx] [--db FILE]";

namespace fs = std::filesystem;

int run_export(CliArgs& args) {
    const auto format_name = args.take_option("--format");
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 2, session)) return *refused;
    // The refusal below reads *format_name, so it relies on "log" being a known format when the
    // option is absent.
    const auto format = export_format_named(format_name.value_or("log"));
    if (!format) return fail("--format takes log, csv or gpx, not \"" + *format_name + "\"", 2);
    const long long id = session.id;
    std::string target = session.positional[1];
    // A folder takes the log under the name the sessions dialog suggests.
    std::error_code ec;
    // A trailing slash asks for a folder even where none exists, so a missing "out/" is refused
    // below instead of being taken as a file name.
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
            // Just the part from the last dot on is replaced: with ".csv", "a.b.log" becomes
            // "a.b.csv".
            file_name = fs::path(file_name).replace_extension(export_extension(*format)).string();
            target = (fs::path(target) / file_name).string();
        }
        const SessionExportResult result = export_session_file(*store, id, target, {}, *format);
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
