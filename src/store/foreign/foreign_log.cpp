/*
 * Recognises a log file's format from its content and imports it as a session. import_any_log
 * reads the head of the file and detect_log_format judges it; our own logs go straight to the
 * store, others are wrapped in a ForeignLogSource for the store's import_rows. The source's read()
 * leads to read_foreign_log, where the reader for the format fills a ForeignLogBuilder and
 * finish() yields the report. That report comes back through the source object, so it is picked up
 * only after import_rows has returned.
 */
#include "store/foreign/foreign_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "store/datastore.h"
#include "store/foreign/foreign_builder.h"
#include "store/log_line_reader.h"

namespace dravik {

namespace {

// Detection sees no more than this. A .vbo file whose [data] mark lies beyond the first 65,536
// bytes is not recognised as one.
constexpr std::size_t kHeadBytes = 64 * 1024;

// Only the text is lowered, so what must be given in lower case.
bool contains_ascii_nocase(std::string_view text, std::string_view what) {
    const std::string low = foreign::lower(text);
    return low.find(what) != std::string::npos;
}

std::string_view first_line(std::string_view text) {
    const auto end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// Our own header: "name"|"units"|min|max|rate fields (a broken one is still
// ours, for the store to say what is wrong with it).
bool looks_like_our_header(std::string_view line) {
    // Only the first field counts: "Speed"|"mph"|0|150|25 is ours, while a bar in a later column,
    // as in Time,a|b, is not. Without a comma the whole line is the field.
    const std::string_view field = line.substr(0, line.find(','));
    return field.find('|') != std::string_view::npos;
}

// A dollar sign, five capitals and a comma, as in $GPRMC, at the start. The length test covers the
// reads up to line[6].
bool looks_like_nmea(std::string_view line) {
    if (line.size() < 7 || line[0] != '$') return false;
    for (std::size_t i = 1; i < 6; ++i)
        if (!(line[i] >= 'A' && line[i] <= 'Z')) return false;
    return line[6] == ',';
}

}  // namespace

// The order of the tests decides: the first match wins, and csv is the answer for whatever no test
// claims. A byte order mark and leading blanks go first, since the later tests look at the very
// start of the text.
LogFormat detect_log_format(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' ||
                             head.front() == '\n'))
        head.remove_prefix(1);
    const std::string_view line = first_line(head);
    // XML without a <gpx tag in its first 4,096 bytes is given as csv, as there is no separate
    // answer for an unknown file.
    if (head.starts_with("<?xml") || head.starts_with("<gpx"))
        return contains_ascii_nocase(head.substr(0, 4096), "<gpx") ? LogFormat::gpx
                                                                   : LogFormat::csv;
    if (line.find("RaceChrono") != std::string_view::npos) return LogFormat::racechrono;
    if (contains_ascii_nocase(head, "[column names]") && contains_ascii_nocase(head, "[data]"))
        return LogFormat::vbo;
    if (looks_like_nmea(line)) return LogFormat::nmea;
    if (looks_like_our_header(line)) return LogFormat::ours;
    return LogFormat::csv;
}

const char* log_format_name(LogFormat format) {
    switch (format) {
        case LogFormat::ours:
            return "Dravik log";
        case LogFormat::nmea:
            return "NMEA 0183";
        case LogFormat::gpx:
            return "GPX 1.1";
        case LogFormat::racechrono:
            return "RaceChrono CSV v3";
        case LogFormat::vbo:
            return "VBOX";
        case LogFormat::csv:
            return "CSV";
    }
    return "unknown";
}

std::vector<std::string> ForeignImportReport::notes() const {
    std::vector<std::string> out;
    for (const Skipped& s : skipped)
        out.push_back(fmt::format("{} {} skipped: {} (first at line {})", s.lines,
                                  s.lines == 1 ? "line" : "lines", s.reason, s.first_line));
    if (!has_position)
        out.push_back(fmt::format("This log holds no position: laps need {} and {}, so it has none",
                                  "Latitude", "Longitude"));
    return out;
}

ForeignImportReport read_foreign_log(const std::string& path, LogFormat format, DatalogRows& rows) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw ForeignLogError("cannot read " + path + ": " + ec.message());
    // A file of exactly 512 MB still passes. The size is unsigned, so it is cast to match the
    // signed limit.
    if (static_cast<std::int64_t>(size) > MAX_FOREIGN_LOG_BYTES)
        throw ForeignLogError(fmt::format("the file is {:.1f} MB; at most {} MB can be imported",
                                          size / 1048576.0, MAX_FOREIGN_LOG_BYTES / 1048576));
    foreign::ForeignLogBuilder out(format, rows);
    switch (format) {
        // The NMEA and GPX readers open the path themselves; the three text formats below share
        // one LogLineReader opened here.
        case LogFormat::nmea:
            foreign::read_nmea(path, out);
            break;
        case LogFormat::gpx:
            foreign::read_gpx(path, out);
            break;
        case LogFormat::racechrono:
        case LogFormat::vbo:
        case LogFormat::csv: {
            LogLineReader in(path);
            if (!in.is_open()) throw ForeignLogError("cannot read " + path + ": " + in.error());
            out.watch(in);
            if (format == LogFormat::racechrono) foreign::read_racechrono(in, out);
            if (format == LogFormat::vbo) foreign::read_vbo(in, out);
            if (format == LogFormat::csv) foreign::read_csv(in, out);
            break;
        }
        case LogFormat::ours:
            // import_any_log hands our own logs to the store, so this answers only other callers.
            throw ForeignLogError("the file is already in our own log format");
    }
    return out.finish();
}

namespace {

// Another logger's file as a source of the store's importer.
class ForeignLogSource final : public DatalogSource {
  public:
    ForeignLogSource(std::string path, LogFormat format)
        : path_(std::move(path)), format_(format) {}
    const std::string& origin() const override { return path_; }
    void read(DatalogRows& rows) override { report = read_foreign_log(path_, format_, rows); }

    // read() returns nothing, so the report waits here for import_any_log. It stays at its
    // defaults if reading throws.
    ForeignImportReport report;

  private:
    std::string path_;
    LogFormat format_;
};

}  // namespace

ImportedLog import_any_log(DataStore& store, const std::string& path, const std::string& name,
                           const std::string& notes,
                           const std::function<void(double percent)>& progress) {
    std::string head(kHeadBytes, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A 300-byte log leaves a head of 300 bytes. Reaching the end early sets eofbit and failbit
    // but not badbit, which is why the check below asks bad() and not fail().
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::error_code ec;
    ImportedLog imported;
    // A file that cannot be read is the store's to name, as for our own logs.
    imported.report.format = std::filesystem::is_regular_file(path, ec) && !in.bad()
                                 ? detect_log_format(head)
                                 : LogFormat::ours;
    if (imported.report.format == LogFormat::ours) {
        imported.session_id = store.import_datalog(path, name, notes, progress);
        const std::string_view header = first_line(head);
        // The names are sought with their quotes and in the header line only, so "GPSLatitude"
        // does not count as a position. The report's row count stays 0 for our own logs.
        imported.report.has_position = header.find("\"Latitude\"") != std::string_view::npos &&
                                       header.find("\"Longitude\"") != std::string_view::npos;
        return imported;
    }
    ForeignLogSource source(path, imported.report.format);
    imported.session_id = store.import_rows(source, name, notes, progress);
    imported.report = source.report;
    return imported;
}

}  // namespace dravik
