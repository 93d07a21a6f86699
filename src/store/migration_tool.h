#pragma once
// Brings a database's schema up to date from numbered SQL scripts, recording
// each applied script in the table sql_migration.
//
// Script files are named NUMBER SEPARATOR COMMENT ".sql" (SEPARATOR "-" or "_",
// COMMENT without "."), e.g. 007_add_laps.sql, recorded as "7_add_laps".
// Pending scripts run in number order, then by comment.
#include <string>
#include <vector>

#include "store/sqlite_db.h"

namespace dravik {

struct MigrationScript {
    long long number = 0;
    std::string name;  // normalised: number without leading zeros, separator, comment
    std::string comment;
    std::string path;
};

class MigrationTool {
  public:
    static constexpr const char* kTable = "sql_migration";

    // Opens a connection of its own to the database file (read_only: only to
    // find out what is pending).
    MigrationTool(const std::string& db_path, std::string migrations_dir,
                  sql::Connection::Mode mode = sql::Connection::Mode::read_write);

    void install();
    std::vector<std::string> find_applied_migrations();
    // Pending scripts in the order they will run.
    std::vector<MigrationScript> find_migrations();
    // Applies every pending script, each in its own transaction; returns how
    // many ran. A script that another process applied meanwhile is skipped.
    // A failing script is rolled back and the error propagates.
    int run_migrations();
    // Releases the tool's connection.
    void close() { db_.close(); }

    // The statements of a script: comments and blank lines removed, cut at
    // every ";" outside single-quoted strings.
    static std::vector<std::string> split_statements(const std::string& script);

  private:
    // False when the script was already recorded.
    bool apply(const MigrationScript& script);

    sql::Connection db_;
    std::string dir_;
};

}  // namespace dravik
