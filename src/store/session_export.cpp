/*
 * Checks that the target may be overwritten, streams the session into a ".part" file next to it
 * and renames that into place. The progress callback is wrapped so that its wish to stop is
 * remembered in the result, which decides between the rename and the removal of the partial file.
 * A failure removes the partial file too and is passed on to the caller.
 */
#include "store/session_export.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "store/datastore.h"

namespace dravik {

namespace {

namespace fs = std::filesystem;

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;  // also through links
    // equivalent() needs files that exist, so the resolved paths are compared as well: the
    // database's "-wal" name is refused even while there is no such file.
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

bool is_sqlite_file(const fs::path& path) {
    static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
    char head[sizeof(kMagic)] = {};
    std::ifstream in(path, std::ios::binary);
    // A file shorter than 16 bytes fails the read and does not count as a database.
    return in.read(head, sizeof(head)) && std::memcmp(head, kMagic, sizeof(kMagic)) == 0;
}

}  // namespace

std::string refused_export_target(const std::string& target, const std::string& db) {
    std::error_code ec;
    if (fs::is_directory(target, ec))
        return "refusing to export to " + target + ": it is a folder; name the log file to write";
    // The empty suffix stands for the database itself; for the others suffix + 1 drops the dash,
    // so "-wal" is reported as "the wal file".
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (same_file(target, db + suffix))
            return "refusing to export to " + target + ": it is " +
                   (*suffix ? std::string("the ") + (suffix + 1) + " file of " : std::string()) +
                   "the session database " + db;
    if (fs::is_regular_file(target, ec) && is_sqlite_file(target))
        return "refusing to export to " + target + ": it is an SQLite database";
    return {};
}

SessionExportResult export_session_file(DataStore& store, std::int64_t session_id,
                                        const std::string& target,
                                        const std::function<bool(double)>& progress,
                                        ExportFormat format) {
    if (const auto why = refused_export_target(target, store.db_path()); !why.empty())
        throw std::runtime_error(why);
    const std::string partial = target + ".part";
    SessionExportResult result;
    // The store reports 100 once more after a stop; that report is not passed on.
    const auto report = [&](double percent) {
        if (result.cancelled) return true;
        // A wish to stop at 100 percent is ignored, since the log is then complete.
        result.cancelled = progress && progress(percent) && percent < 100;
        return result.cancelled;
    };
    std::error_code ec;
    try {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + target);
        result.rows = export_session_as(store, session_id, format, out, report);
        // Closing writes out what is still buffered, so a full disk may show only in the check
        // after it.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + target);
        if (result.cancelled) {
            fs::remove(partial, ec);
            return result;
        }
        fs::rename(partial, target);
    } catch (...) {
        // The overload with ec does not throw, so the first error is the one passed on.
        fs::remove(partial, ec);
        throw;
    }
    return result;
}

}  // namespace dravik
