#pragma once
// A stored session written for other programs: CSV (one row per sample, a
// column per channel with its unit, for spreadsheets and video-overlay tools)
// and GPX 1.1 (track points with time, elevation and speed), beside our own
// log format.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "store/datastore.h"

namespace dravik {

enum class ExportFormat { log, csv, gpx };

// "log", "csv" or "gpx"; none for anything else.
std::optional<ExportFormat> export_format_named(const std::string& name);
// ".log", ".csv", ".gpx"
const char* export_extension(ExportFormat format);

// Writes the session; the number of rows (samples, or track points for GPX).
// Throws DatastoreException when the session cannot be written so (a GPX of
// a session without positions).
std::size_t export_session_as(DataStore& store, std::int64_t session_id, ExportFormat format,
                              std::ostream& out, const DataStore::ExportProgressFn& progress = {});

}  // namespace dravik
