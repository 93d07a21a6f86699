/*
 * Writes one stored session to an output stream as CSV or GPX, or passes it on to the store's own
 * log export. export_session_as picks the writer; both writers here check the session's channels
 * before they write anything, then pull the rows of a single query one record at a time, so the
 * session is never built up as one text in memory. Column 0 of a record is the session id, so a
 * channel's value sits one place after its place in the list of names given to the query. A stop
 * asked for through the progress callback ends the row loop, and a GPX still gets its closing
 * tags.
 */
#include "store/foreign/foreign_export.h"

#include <fmt/format.h>

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "store/data_set.h"
#include "store/datastore_exception.h"

namespace dravik {

namespace {

// The readers store altitude in feet and speed in mph, while GPX takes metres and metres per
// second. These turn the values back: 100 ft is written as 30.48 and 60 mph as 26.822.
constexpr double kMetresPerFoot = 0.3048;
constexpr double kMpsPerMph = 0.44704;

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    // A quote inside the field is doubled, so 5" bore becomes "5"" bore".
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // The cast matters: where char is signed, the bytes of a UTF-8 letter are negative and
            // would fail the comparison, so accented names would lose characters.
            default:
                // XML 1.0 has no place for other control characters.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
    return out;
}

// Reports progress every 1,000 rows; true when the caller asked to stop.
bool stopped(const DataStore::ExportProgressFn& progress, std::size_t done, std::size_t total) {
    // The first call to the callback comes at row 1,000, so a shorter session reports only the
    // writer's closing 100. A zero total is caught here before the division; row 1,000 of 4,000
    // gives 25.
    if (!progress || done % 1000 != 0 || total == 0) return false;
    return progress(std::min(100.0, done * 100.0 / static_cast<double>(total)));
}

// The header line and the query both follow the order of the channel list, which is what keeps the
// values under their names. The row on which the caller stops is already written and counted.
std::size_t write_csv(DataStore& store, std::int64_t session, std::ostream& out,
                      const DataStore::ExportProgressFn& progress) {
    const auto channels = store.get_channel_list(session);
    if (channels.empty())
        throw DatastoreException("DataStore: Cannot export: No channels to output");
    std::vector<std::string> names;
    std::string line;
    for (const auto& c : channels) {
        names.push_back(c.name);
        if (!line.empty()) line += ',';
        // Name and unit are joined before quoting, so a comma in either one quotes the whole
        // field. Speed in mph becomes Speed (mph).
        line += csv_field(c.units.empty() ? c.name : c.name + " (" + c.units + ")");
    }
    out << line << '\n';
    const std::size_t total = store.sample_count(session);
    DataSet rows = store.query({session}, names);
    DataSet::Record record;
    std::size_t written = 0;
    while (rows.next(record)) {
        line.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) line += ',';
            // A missing value leaves its field empty but keeps the comma, so later columns stay in
            // place: 1,,3. The plain {} gives the shortest text that reads back as the same
            // double.
            if (const auto& v = record[i + 1]) fmt::format_to(std::back_inserter(line), "{}", *v);
        }
        out << line << '\n';
        if (stopped(progress, ++written, total)) break;
    }
    if (progress) progress(100);
    return written;
}

// Returns the track points written, which can be fewer than the rows read, because rows without a
// position are passed over.
std::size_t write_gpx(DataStore& store, std::int64_t session, std::ostream& out,
                      const DataStore::ExportProgressFn& progress) {
    const auto session_row = store.get_session_by_id(session);
    if (!session_row) throw DatastoreException(fmt::format("No session {}", session));
    std::vector<std::string> names = {"Latitude", "Longitude", "Interval"};
    const auto list = store.get_channel_list(session);
    const auto has = [&](const char* name) {
        return std::any_of(list.begin(), list.end(),
                           [&](const DatalogChannel& c) { return c.name == name; });
    };
    if (!has("Latitude") || !has("Longitude"))
        throw DatastoreException("Cannot export GPX: the session has no Latitude and Longitude");
    const bool utc = has("Utc"), altitude = has("Altitude"), speed = has("Speed"),
               sats = has("GPSSats");
    // Optional channels join the query only when the session has them. Each later index() call for
    // one of them stands behind the same flag; a name not in the list would give an index past the
    // end of the record.
    for (const auto& [present, name] : {std::pair{utc, "Utc"}, std::pair{altitude, "Altitude"},
                                        std::pair{speed, "Speed"}, std::pair{sats, "GPSSats"}})
        if (present) names.push_back(name);
    // Latitude is 1, Longitude 2 and Interval 3. With Utc and Speed present but no Altitude, Utc
    // is 4 and Speed 5.
    const auto index = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin()) +
               1;  // column 0 is the session id
    };
    // Without Utc, the session's start (local wall-clock) and its Interval.
    const QDateTime start =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(session_row->date.value_or(0)), Qt::UTC);
    // The stored date holds wall-clock digits counted as if they were UTC. Reading it as UTC
    // recovers the digits, and rebuilding them as local time gives the real instant in the zone of
    // the exporting machine: at UTC+2, a stored 14:00 becomes 12:00 UTC. A session without a date
    // starts from 1970.
    const qint64 start_utc_ms =
        QDateTime(start.date(), start.time(), Qt::LocalTime).toMSecsSinceEpoch();

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"Dravik\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n"
        << "  <trk>\n    <name>" << xml_text(session_row->name) << "</name>\n    <trkseg>\n";
    const std::size_t total = store.sample_count(session);
    DataSet rows = store.query({session}, names);
    DataSet::Record record;
    std::size_t read = 0, points = 0;
    std::string line;
    while (rows.next(record)) {
        if (stopped(progress, ++read, total)) break;
        const auto& lat = record[index("Latitude")];
        const auto& lon = record[index("Longitude")];
        // Both must be exactly zero, so points on the equator or the zero meridian are kept.
        if (!lat || !lon || (*lat == 0 && *lon == 0)) continue;  // no fix
        std::optional<double> ms;
        // The choice is made row by row: a row lacking Utc falls back to start plus Interval in
        // milliseconds, and a row with neither gets no time element.
        if (utc && record[index("Utc")]) ms = *record[index("Utc")];
        if (!ms && record[index("Interval")])
            ms = static_cast<double>(start_utc_ms) + *record[index("Interval")];
        // The children below follow the sequence the GPX 1.1 schema fixes: ele, time, sat,
        // extensions. A new one has to go in at its schema place.
        line = fmt::format("      <trkpt lat=\"{}\" lon=\"{}\">", *lat, *lon);
        if (altitude && record[index("Altitude")])
            line += fmt::format("<ele>{:.2f}</ele>", *record[index("Altitude")] * kMetresPerFoot);
        if (ms)
            line += "<time>" +
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*ms)), Qt::UTC)
                        .toString(Qt::ISODateWithMs)
                        .toStdString() +
                    "</time>";
        if (sats && record[index("GPSSats")])
            line += fmt::format("<sat>{}</sat>", std::llround(*record[index("GPSSats")]));
        if (speed && record[index("Speed")])
            line += fmt::format(
                "<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>{:.3f}</gpxtpx:speed>"
                "</gpxtpx:TrackPointExtension></extensions>",
                *record[index("Speed")] * kMpsPerMph);
        out << line << "</trkpt>\n";
        ++points;
    }
    out << "    </trkseg>\n  </trk>\n</gpx>\n";
    if (progress) progress(100);
    return points;
}

}  // namespace

// The match is exact, so "CSV" in capitals gives none.
std::optional<ExportFormat> export_format_named(const std::string& name) {
    if (name == "log") return ExportFormat::log;
    if (name == "csv") return ExportFormat::csv;
    if (name == "gpx") return ExportFormat::gpx;
    return std::nullopt;
}

const char* export_extension(ExportFormat format) {
    // With no default case, a compiler can warn when a format is added to the enum but not here.
    switch (format) {
        case ExportFormat::csv:
            return ".csv";
        case ExportFormat::gpx:
            return ".gpx";
        case ExportFormat::log:
            break;
    }
    return ".log";
}

std::size_t export_session_as(DataStore& store, std::int64_t session_id, ExportFormat format,
                              std::ostream& out, const DataStore::ExportProgressFn& progress) {
    switch (format) {
        case ExportFormat::csv:
            return write_csv(store, session_id, out, progress);
        case ExportFormat::gpx:
            return write_gpx(store, session_id, out, progress);
        case ExportFormat::log:
            break;
    }
    return store.export_session(session_id, out, progress);
}

}  // namespace dravik
