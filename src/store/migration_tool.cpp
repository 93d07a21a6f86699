/*
 * Compares the script files in a folder with the names recorded in the database and runs those not
 * yet recorded. run_migrations() takes the sorted list from find_migrations() and hands each
 * script to apply(), which reads the file, checks the record again under a write lock, runs the
 * statements and records the name. install() has to come first, since the lookups and the insert
 * use the table it creates. Folder, file and statement errors surface as DatastoreException.
 */
#include "store/migration_tool.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/file_util.h"
#include "core/logging.h"

namespace dravik {
namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Local time as "YYYY-MM-DD HH:MM:SS.ffffff".
std::string local_timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // What is left below one second, printed with six digits: 42 microseconds become ".000042".
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{}.{:06d}", buf, micros);
}

}  // namespace

MigrationTool::MigrationTool(const std::string& db_path, std::string migrations_dir,
                             sql::Connection::Mode mode)
    : db_(db_path, mode), dir_(std::move(migrations_dir)) {}

void MigrationTool::install() {
    // IF NOT EXISTS lets this run on each open without losing the names already recorded.
    db_.exec(
        fmt::format("CREATE TABLE IF NOT EXISTS {} (id INTEGER PRIMARY KEY, migration VARCHAR(80), "
                    "applied DATETIME)",
                    kTable));
    log::info("Migration database table created as {}", kTable);
}

std::vector<std::string> MigrationTool::find_applied_migrations() {
    std::vector<std::string> names;
    auto stmt = db_.prepare(fmt::format("SELECT migration FROM {} ORDER BY id", kTable));
    while (stmt.step()) names.push_back(stmt.get_text(0));
    return names;
}

std::vector<MigrationScript> MigrationTool::find_migrations() {
    // The parts are digits, separator and comment: 007_add_laps.sql gives "007", "_" and
    // "add_laps". A second dot, as in 7_a.b.sql, does not match and the file is skipped with a
    // warning.
    static const std::regex pattern(R"(^([0-9]+)([-_])([^.]+)\.sql$)");
    const auto applied = find_applied_migrations();
    std::vector<MigrationScript> scripts;
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop has nothing to visit; the check after
    // the loop turns that into an exception, so a missing folder does not pass for "nothing
    // pending".
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        if (!entry.is_regular_file()) continue;
        const std::string file = entry.path().filename().string();
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".sql") != 0) continue;
        std::smatch m;
        if (!std::regex_match(file, m, pattern)) {
            log::warning("Unrecognized migration file pattern {}", entry.path().string());
            continue;
        }
        MigrationScript script;
        std::string digits = m[1].str();
        // Strips leading zeros but keeps the last digit: "007" becomes "7", and "000", where no
        // other digit is found, becomes "0".
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        try {
            // Throws when the digits do not fit a long long; that file is skipped and the others
            // still count.
            script.number = std::stoll(digits);
        } catch (const std::exception&) {
            log::warning("Unrecognized migration file pattern {}", entry.path().string());
            continue;
        }
        script.comment = m[3].str();
        script.name = digits + m[2].str() + script.comment;
        script.path = entry.path().string();
        // The normalised names are compared, so renaming 7_add_laps.sql to 007_add_laps.sql does
        // not make it run again.
        if (std::find(applied.begin(), applied.end(), script.name) != applied.end()) continue;
        scripts.push_back(std::move(script));
    }
    if (ec)
        throw DatastoreException(
            fmt::format("Cannot read migrations folder {}: {}", dir_, ec.message()));
    // A directory is listed in no fixed order. Comparing numbers rather than names puts 9 before
    // 10.
    std::sort(scripts.begin(), scripts.end(),
              [](const MigrationScript& a, const MigrationScript& b) {
                  return a.number != b.number ? a.number < b.number : a.comment < b.comment;
              });
    return scripts;
}

std::vector<std::string> MigrationTool::split_statements(const std::string& script) {
    // Drop comments (to the end of the line, wherever "--" stands) and blank lines.
    std::string text;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comment = line.find("--");
        if (comment != std::string::npos) line.erase(comment);
        line = trim(line);
        if (line.empty()) continue;
        if (!text.empty()) text += '\n';
        text += line;
    }
    std::vector<std::string> statements;
    std::string current;
    bool in_string = false;
    for (char c : text) {
        // A quote written as '' inside a string flips the flag twice, so the string goes on as it
        // should.
        if (c == '\'') in_string = !in_string;
        if (c == ';' && !in_string) {
            if (!trim(current).empty()) statements.push_back(trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // The last statement needs no ";" after it.
    if (!trim(current).empty()) statements.push_back(trim(current));
    return statements;
}

bool MigrationTool::apply(const MigrationScript& script) {
    const auto text = read_file(script.path);
    if (!text) throw DatastoreException("Cannot read migration " + script.path);
    // IMMEDIATE takes SQLite's write lock now, so no other process can record the script between
    // the lookup below and the commit.
    db_.exec("BEGIN IMMEDIATE");
    try {
        // The pending list was read before this transaction: another process
        // creating the same database may have applied the script since.
        bool recorded = false;
        {
            auto find = db_.prepare(fmt::format("SELECT 1 FROM {} WHERE migration = ?", kTable));
            find.bind(1, script.name);
            recorded = find.step();
        }
        if (recorded) {
            db_.exec("ROLLBACK");
            return false;
        }
        // The statements run inside the transaction opened above, so a script must not contain
        // BEGIN, COMMIT or ROLLBACK of its own.
        for (const auto& statement : split_statements(*text)) db_.exec(statement);
        // Recorded in the script's own transaction: a crash can never leave a
        // script applied but unrecorded (which would make every later open fail).
        db_.prepare(fmt::format("INSERT INTO {} (migration, applied) VALUES (?, ?)", kTable))
            .bind(1, script.name)
            .bind(2, local_timestamp())
            .run();
        db_.exec("COMMIT");
        return true;
    } catch (const std::exception& e) {
        try {
            // A failing rollback is only logged, so that the caller still gets the error that
            // stopped the script.
            db_.exec("ROLLBACK");
        } catch (const std::exception& rollback_error) {
            log::error("Could not rollback migration exception {}", rollback_error.what());
        }
        throw DatastoreException(fmt::format("Migration {} failed: {}", script.name, e.what()));
    }
}

int MigrationTool::run_migrations() {
    int applied = 0;
    // An exception ends the loop: scripts before the failing one stay committed, later ones are
    // not tried, and the next run takes up at the failed one.
    for (const auto& script : find_migrations()) {
        if (apply(script)) ++applied;
    }
    return applied;
}

}  // namespace dravik
