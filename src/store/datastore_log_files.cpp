// Log-file import and export of DataStore.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <unordered_set>

#include "core/logging.h"
#include "store/datastore.h"
#include "store/log_gap_filler.h"
#include "store/log_line_reader.h"

namespace dravik {
namespace {

constexpr int kMaxLineWarnings = 100;
// The header is line 1 of the file, as an editor counts: the first data line is line 2.
constexpr std::size_t kFirstDataLine = 2;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
const char* const kNoChannelsMessage = "DataStore: Cannot export: No channels to output";
const char* const kNoIntervalMessage =
    "DataStore: Cannot export: Interval channel missing from data";

std::string_view trim_view(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal real (exponent allowed); no text after it, finite.
bool parse_real(std::string_view text, double& out) {
    text = trim_view(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto res =
        std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(out);
}

bool parse_whole(std::string_view text, int& out) {
    text = trim_view(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A header field as it may appear in a log line: printable and short.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 80)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (text.size() > 80) out += "...";
    return out;
}

// Header: "name"|"units"|min|max|rate per channel, fields joined by ",".
std::vector<DatalogChannel> parse_header(std::string_view line) {
    std::vector<DatalogChannel> channels;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) comma = line.size();
        std::string field;
        for (char c : line.substr(start, comma - start))
            if (c != '"') field += c;
        std::vector<std::string_view> parts;
        std::string_view rest = field;
        for (;;) {
            const auto bar = rest.find('|');
            parts.push_back(rest.substr(0, bar));
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        if (parts.size() != 5)
            throw std::invalid_argument(
                fmt::format("field '{}' does not have five parts", printable(field)));
        DatalogChannel channel;
        channel.name = std::string(trim_view(parts[0]));
        channel.units = std::string(trim_view(parts[1]));
        if (!parse_real(parts[2], channel.min) || !parse_real(parts[3], channel.max) ||
            !parse_whole(parts[4], channel.sample_rate))
            throw std::invalid_argument(
                fmt::format("field '{}' has a bad number", printable(field)));
        channels.push_back(std::move(channel));
        start = comma + 1;
    }
    return channels;
}

// The channel names of any source, as a header's: each usable as a column of
// its own, none twice.
void check_channel_names(const std::vector<DatalogChannel>& channels) {
    std::unordered_set<std::string> columns;
    for (const DatalogChannel& channel : channels) {
        // Names that cannot be a channel column of their own.
        const std::string key = lower_ascii(channel.name);
        if (channel.name.empty() || key == "id" || key == "sample_id" ||
            channel.name.find('\0') != std::string::npos)
            throw std::invalid_argument(
                fmt::format("channel '{}' has an unusable name", printable(channel.name)));
        if (!columns.insert(key).second)
            throw std::invalid_argument(
                fmt::format("channel '{}' is listed twice", printable(channel.name)));
    }
}

[[noreturn]] void throw_bad_metadata(const std::invalid_argument& e) {
    log::error("Error parsing datalog headers: {}", e.what());
    throw DatastoreException("Unable to import datalog, bad metadata");
}

// Splits a data line into values; false when a field is not a number.
bool parse_data_line(std::string_view line, std::vector<std::optional<double>>& fields) {
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        const bool last = comma == std::string_view::npos;
        if (last) comma = line.size();
        const std::string_view field = trim_view(line.substr(start, comma - start));
        if (field.empty()) {
            fields.emplace_back();
        } else {
            double value;
            if (!parse_real(field, value)) return false;
            fields.emplace_back(value);
        }
        if (last) return true;
        start = comma + 1;
    }
}

// The shortest text that reads back to the same value, in plain notation for
// exponents from -4 to 15 (whole reals keep ".0": 150.0, 1000000.0) and in
// scientific notation beyond (1e-05, 1e+16).
void append_real(std::string& out, double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = sci.find('e');
    std::size_t digits = e + 1;
    if (digits < sci.size() && sci[digits] == '+') ++digits;
    int exponent = 0;
    std::from_chars(sci.data() + digits, sci.data() + sci.size(), exponent);
    if (exponent < -4 || exponent >= 16) {
        out += sci;
        return;
    }
    res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
    const std::string_view fixed(buf, static_cast<std::size_t>(res.ptr - buf));
    out += fixed;
    if (fixed.find('.') == std::string_view::npos) out += ".0";
}

std::string real_text(double value) {
    std::string out;
    append_real(out, value);
    return out;
}

void append_whole(std::string& out, double value) {
    char buf[32];
    const auto res =
        std::to_chars(buf, buf + sizeof(buf), static_cast<long long>(std::trunc(value)));
    out.append(buf, res.ptr);
}

}  // namespace

// ---------------------------------------------------------------- the importer

// Rows of any source into one new session, within one transaction that
// import_rows commits or rolls back.
class DataStore::RowImport final : public DatalogRows {
  public:
    RowImport(DataStore& store, std::string name, std::string notes, const ProgressFn& progress)
        : store_(store), name_(std::move(name)), notes_(std::move(notes)), progress_cb_(progress) {}

    void begin(std::vector<DatalogChannel> channels) override;
    void add(const Fields& fields) override;
    void progress(double percent) override { percent_ = std::clamp(percent, 0.0, 100.0); }
    void final_channels(const std::vector<DatalogChannel>& channels) override;
    // After the source's last line: the held-back rows, the checks that need
    // every row, the laps' statistics and the channel rows. Commits.
    std::int64_t finish(const std::string& origin);

  private:
    // Statistics per lap, kept until the end: a column's leading gap is filled
    // only once its first value arrives, possibly laps later.
    struct LapStats {
        std::optional<double> lap;
        std::vector<ChannelAggregate> stats;
        std::vector<long long> unknown;  // rows whose value is not known yet
    };
    void start_lap(std::optional<double> lap) {
        laps_.push_back({lap, std::vector<ChannelAggregate>(channels_.size()),
                         std::vector<long long>(channels_.size(), 0)});
    }
    void emit(const LogGapFiller::Row& row);
    void back_fill(std::size_t column, double value);

    DataStore& store_;
    std::string name_, notes_;
    const ProgressFn& progress_cb_;
    double percent_ = 0;
    std::vector<DatalogChannel> channels_;
    bool begun_ = false;
    std::size_t current_lap_column_ = 0;
    std::int64_t session_id_ = 0;
    std::int64_t first_sample_id_ = 0;
    std::int64_t row_index_ = 0;
    std::optional<sql::Statement> insert_datapoint_;
    std::vector<LapStats> laps_;
    std::vector<long long> unknown_rows_;  // from the first row on
    std::optional<LogGapFiller> filler_;
    LogGapFiller::Row row_;
};

void DataStore::RowImport::begin(std::vector<DatalogChannel> channels) {
    if (begun_) throw DatastoreException("DataStore: Cannot import: the channels came twice");
    try {
        check_channel_names(channels);
    } catch (const std::invalid_argument& e) {
        throw_bad_metadata(e);
    }
    // A session without Interval could never be exported again.
    if (std::none_of(channels.begin(), channels.end(),
                     [](const DatalogChannel& c) { return c.name == "Interval"; }))
        throw DatastoreException(kNoIntervalMessage);
    // Nor one holding only the system channels (found by fuzzing).
    if (std::all_of(channels.begin(), channels.end(), [](const DatalogChannel& c) {
            return std::find(SYSTEM_CHANNELS.begin(), SYSTEM_CHANNELS.end(), c.name) !=
                   SYSTEM_CHANNELS.end();
        }))
        throw DatastoreException(kNoChannelsMessage);
    begun_ = true;
    channels_ = std::move(channels);
    current_lap_column_ = channels_.size();
    for (std::size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].name == "CurrentLap") current_lap_column_ = i;

    // Columns, session, channels and data are one transaction: a session
    // appears only with its data, even when the import is killed.
    // The journal stays WAL with synchronous NORMAL, as for every write: a
    // crash or kill part-way leaves only uncommitted frames in the log, which
    // the next open ignores, so the file is as it was; a power cut after the
    // commit may lose the whole session, never leave part of it. Turning the
    // journal off for the import would write each page once but leave a
    // broken file after a crash; a rollback journal would shut readers out
    // for the whole import. A cache larger than the store's 16 MiB measured
    // no faster: the rows' pages are appended and spill to the log in order.
    sql::Connection& db = store_.db_;
    store_.begin_if_needed();
    store_.add_channel_columns(channels_, false);
    session_id_ = store_.insert_session_row(name_, notes_);

    std::string columns = "sample_id";
    std::string marks = "?";
    for (const auto& c : channels_) {
        columns += ", " + sql::quote_identifier(c.name);
        marks += ", ?";
    }
    insert_datapoint_.emplace(
        db.prepare(fmt::format("INSERT INTO datapoint ({}) VALUES ({})", columns, marks)));
    first_sample_id_ = store_.last_sequence("sample") + 1;

    start_lap(0.0);
    unknown_rows_.assign(channels_.size(), 0);
    // Every column but CurrentLap (which splits the statistics as rows are written).
    std::vector<bool> deferred(channels_.size(), true);
    if (current_lap_column_ < channels_.size()) deferred[current_lap_column_] = false;
    filler_.emplace(channels_.size(), deferred);
}

void DataStore::RowImport::add(const Fields& fields) {
    if (!begun_ || fields.size() > channels_.size())
        throw DatastoreException("DataStore: Cannot import: a row does not match the channels");
    if (filler_->add_line(fields, row_)) emit(row_);
    for (const auto& [column, value] : filler_->take_resolved()) back_fill(column, value);
}

void DataStore::RowImport::final_channels(const std::vector<DatalogChannel>& channels) {
    const bool same = channels.size() == channels_.size() &&
                      std::equal(channels.begin(), channels.end(), channels_.begin(),
                                 [](const DatalogChannel& a, const DatalogChannel& b) {
                                     return a.name == b.name && a.units == b.units;
                                 });
    if (!same)
        throw DatastoreException("DataStore: Cannot import: the final channels do not match");
    channels_ = channels;
}

void DataStore::RowImport::emit(const LogGapFiller::Row& row) {
    if (progress_cb_) progress_cb_(percent_);
    if (current_lap_column_ < channels_.size() && row[current_lap_column_] != laps_.back().lap)
        start_lap(row[current_lap_column_]);
    const std::int64_t sample_id = first_sample_id_ + row_index_++;
    sql::Statement& insert_datapoint = *insert_datapoint_;
    insert_datapoint.reset();
    insert_datapoint.bind(1, sample_id);
    LapStats& lap = laps_.back();
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (LogGapFiller::is_unknown(row[i])) {
            insert_datapoint.bind_null(static_cast<int>(i + 2));
            ++lap.unknown[i];
            ++unknown_rows_[i];
            continue;
        }
        insert_datapoint.bind(static_cast<int>(i + 2), row[i]);
        lap.stats[i].update(row[i]);
    }
    insert_datapoint.run();
}

// A column's first value arrived: it back-fills the rows already written.
void DataStore::RowImport::back_fill(std::size_t column, double value) {
    if (unknown_rows_[column] > 0) {
        store_.db_
            .prepare(
                fmt::format("UPDATE datapoint SET {} = ? WHERE sample_id >= ? AND sample_id < ?",
                            sql::quote_identifier(channels_[column].name)))
            .bind(1, value)
            .bind(2, first_sample_id_)
            .bind(3, static_cast<std::int64_t>(first_sample_id_ + unknown_rows_[column]))
            .run();
    }
    unknown_rows_[column] = 0;
    for (auto& lap : laps_) {
        lap.stats[column].update(value, lap.unknown[column]);
        lap.unknown[column] = 0;
    }
}

std::int64_t DataStore::RowImport::finish(const std::string& origin) {
    if (!begun_) throw DatastoreException("Unable to import datalog, bad metadata");
    filler_->finish();
    while (filler_->next_row(row_)) emit(row_);
    // The export needs a system channel on every row (found by fuzzing).
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const bool is_system = std::find(SYSTEM_CHANNELS.begin(), SYSTEM_CHANNELS.end(),
                                         channels_[i].name) != SYSTEM_CHANNELS.end();
        if (is_system && unknown_rows_[i] > 0)
            throw DatastoreException(
                fmt::format("DataStore: Cannot import: no value for system channel {} on any line",
                            channels_[i].name));
    }
    for (auto& lap : laps_) {
        SampleAggregates aggregates;
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            lap.stats[i].update(std::nullopt,
                                lap.unknown[i]);  // never had a value: null counts as 0
            if (lap.stats[i].count() > 0)
                aggregates.samples.insert_or_assign(channels_[i].name, lap.stats[i]);
        }
        store_.add_lap_aggregates(session_id_, lap.lap, aggregates);
    }
    // Last: a source may learn its channels' ranges and rates only from its rows.
    store_.insert_channel_rows(session_id_, channels_);
    insert_datapoint_.reset();
    // The sample rows, one per datapoint row, in one statement: the table's
    // AUTOINCREMENT bookkeeping then runs once, not once per row.
    if (row_index_ > 0)
        store_.db_
            .prepare(
                "WITH RECURSIVE ids(id) AS (SELECT ? UNION ALL SELECT id + 1 FROM ids WHERE id < "
                "?) "
                "INSERT INTO sample (id, session_id) SELECT id, ? FROM ids")
            .bind(1, first_sample_id_)
            .bind(2, first_sample_id_ + row_index_ - 1)
            .bind(3, session_id_)
            .run();
    store_.db_.exec("COMMIT");
    log::info("DataStore: Created session with ID: {}", session_id_);
    log::info("DataStore: imported {} rows from {} into session {}", row_index_, origin,
              session_id_);
    return session_id_;
}

// ---------------------------------------------------------------- our own text log

void TextLogSource::read(DatalogRows& rows) {
    LogLineReader reader(path_);
    if (!reader.is_open())
        throw DatastoreException(fmt::format("Unable to open file {}: {}", path_, reader.error()));
    std::vector<DatalogChannel> channels;
    {
        std::string_view header;
        bool overlong = false;
        try {
            if (!reader.next(header, overlong)) throw std::invalid_argument("the file is empty");
            if (overlong) throw std::invalid_argument("the header line is too long");
            // Editors on some systems start a UTF-8 file with a byte-order mark.
            if (header.starts_with(kUtf8ByteOrderMark))
                header.remove_prefix(kUtf8ByteOrderMark.size());
            channels = parse_header(header);
        } catch (const std::invalid_argument& e) {
            throw_bad_metadata(e);
        }
    }
    const std::size_t channel_count = channels.size();
    const std::size_t data_lines = reader.count_remaining_lines();
    rows.begin(std::move(channels));

    DatalogRows::Fields fields;
    int warnings = 0;
    const auto warn = [&](const std::string& text) {
        if (++warnings <= kMaxLineWarnings) log::warning("{}", text);
        if (warnings == kMaxLineWarnings + 1)
            log::warning("DataStore: further line warnings suppressed");
    };
    std::string_view line;
    bool overlong = false;
    for (std::size_t line_number = 0; reader.next(line, overlong); ++line_number) {
        line = trim_view(line);
        if (!overlong && line.empty()) continue;  // a blank line holds no instant
        if (overlong || !parse_data_line(line, fields)) {
            warn(fmt::format("Datastore: could not parse logfile data at line {}",
                             line_number + kFirstDataLine));
            continue;
        }
        if (fields.size() > channel_count) {
            warn(fmt::format("DataStore: Unexpected channel count in line {}. Expected {}, got {}",
                             line_number + kFirstDataLine, channel_count, fields.size()));
            continue;
        }
        rows.progress(static_cast<double>(line_number) * 100.0 / static_cast<double>(data_lines));
        rows.add(fields);
    }
    rows.progress(100);
    if (warnings > kMaxLineWarnings)
        log::warning("DataStore: {} lines of {} skipped", warnings, path_);
}

std::int64_t DataStore::import_datalog(const std::string& path, const std::string& name,
                                       const std::string& notes, const ProgressFn& progress_cb) {
    TextLogSource source(path);
    return import_rows(source, name, notes, progress_cb);
}

std::int64_t DataStore::import_rows(DatalogSource& source, const std::string& name,
                                    const std::string& notes, const ProgressFn& progress_cb) {
    OperationTimer timer("import_datalog");
    // The connection stays with this thread from the first write to the last
    // commit: the sample ids predicted by the importer must not be taken by anyone else.
    Op op(*this);
    std::int64_t session_id = 0;
    try {
        RowImport import(*this, name, notes, progress_cb);
        source.read(import);
        session_id = import.finish(source.origin());
    } catch (...) {
        rollback_quietly();
        throw;
    }
    rebuild_catalogue();
    update_laps(session_id);
    return session_id;
}

std::size_t DataStore::sample_count(std::int64_t session_id) {
    Op op(*this);
    auto count = db_.prepare("SELECT COUNT(*) FROM sample WHERE session_id = ?");
    count.bind(1, session_id);
    return count.step() ? static_cast<std::size_t>(count.get_int(0)) : 0;
}

std::size_t DataStore::export_session(std::int64_t session_id, std::ostream& export_file,
                                      const ExportProgressFn& progress_callback) {
    OperationTimer timer("export_session");
    const auto channels = get_channel_list(session_id);

    std::vector<std::string> names;
    std::vector<double> intervals;
    std::vector<bool> system;
    bool has_interval = false;
    bool has_data_channel = false;
    std::size_t interval_column = 0;
    for (const auto& c : channels) {
        const bool is_system = std::find(SYSTEM_CHANNELS.begin(), SYSTEM_CHANNELS.end(), c.name) !=
                               SYSTEM_CHANNELS.end();
        if (c.name == "Interval" && !has_interval) {
            has_interval = true;
            interval_column = names.size();
        }
        has_data_channel = has_data_channel || !is_system;
        names.push_back(c.name);
        // A channel without a rate has no grid of its own: it is written on every row.
        intervals.push_back(c.sample_rate > 0 ? static_cast<double>(MAX_SAMPLE_RATE) / c.sample_rate
                                              : 0.0);
        system.push_back(is_system);
    }
    if (!has_interval) throw DatastoreException(kNoIntervalMessage);
    if (!has_data_channel) throw DatastoreException(kNoChannelsMessage);

    std::string header;
    for (const auto& c : channels) {
        if (!header.empty()) header += ',';
        header += fmt::format("\"{}\"|\"{}\"|{}|{}|{}", c.name, c.units, real_text(c.min),
                              real_text(c.max), c.sample_rate);
    }
    header += '\n';
    export_file << header;

    const std::size_t total = sample_count(session_id);

    DataSet rows = query({session_id}, names);
    DataSet::Record record;
    std::optional<long long> origin;
    std::size_t processed = 0;
    std::string line;
    const auto build = [&](const DataSet::Record& r, double interval) {
        line.clear();
        bool sampled = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) line += ',';
            const auto& value = r[i + 1];  // column 0 is the session id
            if (system[i]) {
                if (!value)
                    throw DatastoreException(fmt::format(
                        "DataStore: Export: no value for system channel {} at interval {}",
                        names[i], interval));
                append_whole(line, *value);
                continue;
            }
            bool on_grid = true;
            if (intervals[i] > 0) {
                double rest = std::fmod(interval - static_cast<double>(*origin), intervals[i]);
                if (rest != 0 && rest < 0) rest += intervals[i];  // the sign of the divisor
                on_grid = rest == 0;
            }
            if (!on_grid) continue;
            sampled = true;
            if (value) append_real(line, *value);
        }
        return sampled;
    };

    while (rows.next(record)) {
        const auto& interval_value = record[interval_column + 1];
        bool skipped = false;
        if (!origin) {
            if (!interval_value) {
                log::warning("DataStore: Export: invalid row detected, skipping: {}", processed);
                skipped = true;
            } else {
                origin = static_cast<long long>(std::trunc(*interval_value));
            }
        }
        if (!skipped) {
            const double interval = interval_value ? *interval_value : 0.0;
            if (!build(record, interval)) {
                log::warning(
                    "DataStore: Export: Inconsistent interval detected at interval {}; re-syncing",
                    interval);
                origin = static_cast<long long>(std::trunc(interval));
                build(record, interval);
            }
            line += '\n';
            export_file.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        ++processed;
        if (progress_callback && total) {
            const double percent =
                static_cast<double>(processed) * 100.0 / static_cast<double>(total);
            if (std::fmod(percent, 5.0) == 0 && progress_callback(percent)) break;
        }
    }
    if (!export_file) throw DatastoreException("DataStore: Export: writing the file failed");
    if (progress_callback) progress_callback(100.0);
    return processed;
}

}  // namespace dravik
