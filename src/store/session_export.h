#pragma once
// Writing a stored session to a file (our log, CSV or GPX), as the sessions dialog and
// `dravik-cli export` do. The log is written beside the target and renamed
// over it at the end, so a failed or cancelled export never leaves a cut-off
// log under the chosen name, and a file being replaced stays whole until the
// new one is.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "store/foreign/foreign_export.h"

namespace dravik {

class DataStore;

struct SessionExportResult {
    std::size_t rows = 0;  // rows processed, also when cancelled
    bool cancelled = false;
};

// Why the export must not be written to `target`, or "" when it may: a
// folder, the session database itself (or its -wal, -shm, -journal file) or
// another SQLite database would be lost under the log.
std::string refused_export_target(const std::string& target, const std::string& db_path);

// Exports the session into `target`. `progress` gets the percent done and
// answers true to stop; a stopped export removes what it wrote and leaves
// the target as it was. Throws on failure, with the target as it was.
SessionExportResult export_session_file(DataStore& store, std::int64_t session_id,
                                        const std::string& target,
                                        const std::function<bool(double percent)>& progress = {},
                                        ExportFormat format = ExportFormat::log);

}  // namespace dravik
