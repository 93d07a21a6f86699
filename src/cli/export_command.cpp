// dravik-cli export: writes a stored session as a log file, a CSV table or a
// GPX track.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/session_args.h"
#include "store/foreign/foreign_export.h"
#include "store/session_text.h"

namespace dravik::cli {
namespace {

constexpr const char* kUsage = "export ID FILE|FOLDER/ [--format log|csv|gpx] [--db FILE]";

namespace fs = std::filesystem;

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;  // also through links
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

bool is_sqlite_file(const fs::path& path) {
    static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
    char head[sizeof(kMagic)] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, sizeof(head)) && std::memcmp(head, kMagic, sizeof(kMagic)) == 0;
}

// Why the export must not be written to target, or "" when it may. The log
// replaces the target whole, so naming the database by mistake would lose
// every session.
std::string refused_target(const std::string& target, const std::string& db) {
    std::error_code ec;
    if (fs::is_directory(target, ec))
        return "refusing to export to " + target + ": it is a folder; name the log file to write";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (same_file(target, db + suffix))
            return "refusing to export to " + target + ": it is " +
                   (*suffix ? std::string("the ") + (suffix + 1) + " file of " : std::string()) +
                   "the session database " + db;
    if (fs::is_regular_file(target, ec) && is_sqlite_file(target))
        return "refusing to export to " + target + ": it is an SQLite database";
    return {};
}

int run_export(CliArgs& args) {
    const auto format_name = args.take_option("--format");
    SessionArgs session;
    if (auto refused = parse_session_args(args, kUsage, 2, session)) return *refused;
    const auto format = export_format_named(format_name.value_or("log"));
    if (!format) return fail("--format takes log, csv or gpx, not \"" + *format_name + "\"", 2);
    const long long id = session.id;
    std::string target = session.positional[1];
    // A folder takes the log under the name the sessions dialog suggests.
    std::error_code ec;
    const bool into_folder =
        fs::is_directory(target, ec) || (!target.empty() && target.back() == '/');
    if (into_folder && !fs::is_directory(target, ec))
        return fail("refusing to export to " + target + ": there is no such folder");
    // Written beside the target and renamed at the end, so a failed export
    // never leaves a truncated log file under the chosen name.
    std::string partial;
    try {
        const auto store = open_session_store(session, DataStore::Access::for_reading);
        std::string file_name;
        if (into_folder) {
            file_name =
                suggested_export_name(store->get_session_by_id(id)->name, DataStore::local_now());
            file_name = fs::path(file_name).replace_extension(export_extension(*format)).string();
            target = (fs::path(target) / file_name).string();
        }
        if (const auto why = refused_target(target, session.db_path()); !why.empty())
            return fail(why);
        partial = target + ".part";
        std::size_t rows = 0;
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            if (!out) return fail("cannot write " + target);
            rows = export_session_as(*store, id, *format, out);
            out.close();
            if (!out) throw std::runtime_error("cannot write " + target);
        }
        std::filesystem::rename(partial, target);
        std::printf("%zu\n", rows);
        if (into_folder) std::printf("%s\n", file_name.c_str());
    } catch (const std::exception& e) {
        if (!partial.empty()) std::filesystem::remove(partial, ec);
        return fail(e.what());
    }
    return 0;
}

CliRegistrar reg("export", kUsage, run_export);

}  // namespace
}  // namespace dravik::cli
