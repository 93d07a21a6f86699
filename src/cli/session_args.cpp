/*
 * Holds the steps shared by the commands that work on stored sessions: reading the arguments,
 * finding and opening the database, printing laps and loading the track library.
 * parse_session_args fills a SessionArgs, which open_session_store then relies on, so they run in
 * that order. Argument errors come back as an exit status, while store errors are thrown as
 * exceptions for the command to catch.
 */
#include "cli/session_args.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/connection_params.h"
#include "cloud/vantor_application.h"
#include "core/number_format.h"
#include "core/paths.h"
#include "store/store_paths.h"

namespace dravik::cli {

std::string SessionArgs::db_path() const {
    return db ? *db : store_paths::default_datastore_location();
}

std::optional<long long> parse_session_id(const std::string& text) {
    long long id = 0;
    const char* end = text.data() + text.size();
    // from_chars alone would take a leading "-" and stop quietly at the first non-digit.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Leading zeros are fine, so "007" is 7. A number above 9223372036854775807 gives an error
    // code and is refused.
    const auto res = std::from_chars(text.data(), end, id);
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return id;
}

// An empty result means success and out is filled; a value is the status to return at once. count
// must be at least 1, since positional[0] is read whenever the sizes match.
std::optional<int> parse_session_args(CliArgs& args, const char* usage, std::size_t count,
                                      SessionArgs& out) {
    out.db = args.take_option("--db");
    if (!args.error.empty()) return fail(args.error, 2);
    std::string err;
    if (!args.positional(out.positional, err)) return fail(err, 2);
    const auto id =
        out.positional.size() == count ? parse_session_id(out.positional[0]) : std::nullopt;
    if (!id) return fail(std::string("usage: dravik-cli ") + usage, 2);
    out.id = *id;
    return std::nullopt;
}

bool session_database_exists(const std::optional<std::string>& db) {
    const std::string path = db ? *db : store_paths::default_datastore_location();
    std::error_code ec;
    // The error_code form doesn't throw, so a path that can't be examined counts as missing.
    if (std::filesystem::exists(path, ec)) return true;
    if (db) throw std::runtime_error("Cannot open database " + path + ": no such file");
    return false;
}

std::unique_ptr<DataStore> open_session_store(const SessionArgs& args, DataStore::Access access) {
    // Checked before open_db so that a missing file isn't created. A missing default database and
    // an unknown id give the same message, which quotes the id as typed and so needs positional to
    // be filled.
    if (!session_database_exists(args.db))
        throw std::runtime_error("no session " + args.positional[0]);
    auto store = std::make_unique<DataStore>(store_paths::program_base_dir());
    store->open_db(args.db_path(), access);
    if (!store->get_session_by_id(args.id))
        throw std::runtime_error("no session " + args.positional[0]);
    return store;
}

void print_laps(DataStore& store, long long id) {
    for (const auto& [number, lap] : store.get_laps(id))
        std::printf("%d\t%s\n", number, lap.lap_time ? format_real(*lap.lap_time).c_str() : "");
}

std::unique_ptr<TrackManager> load_track_library() {
    const std::string data_dir = paths::get_default_data_dir();
    paths::ensure_dir(data_dir);
    auto manager =
        std::make_unique<TrackManager>(data_dir, store_paths::program_base_dir(),
                                       cloud_base_url(ConnectionParams::production().api_uri));
    manager->load_regions();
    // Must run before load_tracks, so that default tracks added here are part of the loaded
    // library.
    manager->check_load_default_tracks();
    manager->load_tracks();
    return manager;
}

}  // namespace dravik::cli
