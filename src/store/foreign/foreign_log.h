#pragma once
// Other loggers' files as sessions: NMEA 0183 logs, GPX 1.1 tracks,
// RaceChrono CSV v3 exports, VBOX .vbo files and plain CSV tables. Each is
// read into rows that go straight to the session store's importer, the one
// our own logs go through, so every format keeps the store's import rules:
// one transaction, gaps filled, nothing half-imported. The format is found
// from the content.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik {

class DataStore;
class DatalogRows;

enum class LogFormat { ours, nmea, gpx, racechrono, vbo, csv };

// The format of a file from its first bytes (at least a few kilobytes).
LogFormat detect_log_format(std::string_view head);
// "NMEA 0183", "GPX 1.1", ...
const char* log_format_name(LogFormat format);

// Files larger than this are refused before reading.
inline constexpr std::int64_t MAX_FOREIGN_LOG_BYTES = 512LL * 1024 * 1024;
// Every channel becomes a column of the store's sample table, shared by every
// session: a table with more columns than this is refused.
inline constexpr std::size_t MAX_FOREIGN_COLUMNS = 500;

// Why a file cannot be imported, with its line where there is one:
// "line 412: latitude 91.2 is out of range".
struct ForeignLogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What an import read and what it left out.
struct ForeignImportReport {
    LogFormat format = LogFormat::ours;
    std::size_t rows = 0;
    // Lines skipped, by reason, in the order the reasons first came.
    struct Skipped {
        std::string reason;
        std::size_t lines = 0;
        std::size_t first_line = 0;
    };
    std::vector<Skipped> skipped;
    bool has_position = false;

    // The lines to show the user: what was skipped and why, and that laps need
    // a position when there is none.
    std::vector<std::string> notes() const;
};

// Reads a file of another logger into rows (its channels, then its samples).
// Throws ForeignLogError when the file cannot be imported.
ForeignImportReport read_foreign_log(const std::string& path, LogFormat format, DatalogRows& rows);

struct ImportedLog {
    std::int64_t session_id = 0;
    ForeignImportReport report;
};
// Imports a log file of any of the formats as a new session. Throws
// ForeignLogError or the store's own errors.
ImportedLog import_any_log(DataStore& store, const std::string& path, const std::string& name,
                           const std::string& notes = "",
                           const std::function<void(double percent)>& progress = {});

}  // namespace dravik
