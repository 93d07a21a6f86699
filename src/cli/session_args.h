#pragma once
// The shared front of the commands that work on one stored session:
// "[--db FILE] ID [more...]", then the store opened at --db (or the preferred
// location) with the session checked to exist.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "library/track_manager.h"
#include "store/datastore.h"

namespace dravik::cli {

struct SessionArgs {
    std::optional<std::string> db;
    std::vector<std::string> positional;  // positional[0] is the id as typed
    long long id = 0;

    // The database file the store opens.
    std::string db_path() const;
};

// A session id as typed: whole decimal digits only ("3.9", "2x", "+6" and
// numbers too large for an id are not ids).
std::optional<long long> parse_session_id(const std::string& text);

// Takes --db and expects `count` positional arguments, the first a session id.
// Returns the exit status to end with when the arguments are refused.
std::optional<int> parse_session_args(CliArgs& args, const char* usage, std::size_t count,
                                      SessionArgs& out);

// Commands that read sessions never create a database: a missing file named
// by --db is an error naming it (most likely a typo); a missing file at the
// default location holds no sessions yet (false).
bool session_database_exists(const std::optional<std::string>& db);

// Opens the store; throws std::runtime_error("no session ID") when the session
// does not exist, and never creates the database.
std::unique_ptr<DataStore> open_session_store(
    const SessionArgs& args, DataStore::Access access = DataStore::Access::read_write);

// Prints the session's laps, one "<number>\t<minutes>" line each (an empty
// time for a lap without one).
void print_laps(DataStore& store, long long id);

// The track library of the data folder, loaded (seeded with the default tracks
// when empty).
std::unique_ptr<TrackManager> load_track_library();

}  // namespace dravik::cli
