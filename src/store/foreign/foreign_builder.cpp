/*
 * Gathers samples from a reader of a foreign log format and passes them on as DatalogRows. A
 * reader declares its channels with known() or own(), calls begin_row(), set() or set_position()
 * and end_row() for each sample, and closes with finish(). The channel list goes out with the
 * first row that holds a value, so channels have to be declared before then. Measured ranges and
 * the sample rate are settled only in finish(). The free functions at the end take text lines and
 * dates apart.
 */
#include "store/foreign/foreign_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "store/log_line_reader.h"

namespace dravik::foreign {

namespace {

// The time steps that decide the sample rate.
constexpr std::size_t kRateSteps = 1000;
// Rows between two progress reports.
constexpr std::size_t kProgressRows = 1024;

// A name or units as a log header would carry them: the header's own
// separators cannot be part of them, and white space around them is dropped.
std::string header_text(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '"' || c == '|' || c == ',') ? '_' : c;
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    const auto first = std::find_if_not(out.begin(), out.end(), is_space);
    // For all-blank text first is the end and last the beginning, so the comparison below yields
    // an empty string.
    const auto last = std::find_if_not(out.rbegin(), out.rend(), is_space).base();
    return first < last ? std::string(first, last) : std::string();
}

// The numbers loggers write, [-]digits[.digits] with at most 15 digits,
// without std::from_chars: the digits make an exact integer below 2^53 and
// 10^k is exact, so one division gives the correctly rounded value, the same
// as from_chars reads. Anything else (more digits, an exponent) is left to it.
std::optional<double> plain_decimal(std::string_view text) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // The text must not be empty here. "-12.50" gives mantissa 1250 with 4 digits, 2 of them after
    // the point: 1250 / 100, negated, is -12.5.
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::uint64_t mantissa = 0;
    int digits = 0, fraction = -1;  // fraction: digits after the point, -1 without one
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Long text may wrap this unsigned value, but a result with over 15 digits is
            // discarded below.
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || digits > 15) return std::nullopt;
    const double value = static_cast<double>(mantissa) / kPowersOfTen[fraction < 0 ? 0 : fraction];
    return negative ? -value : value;
}

}  // namespace

const std::vector<KnownChannel>& known_channels() {
    // As the channel catalogue (resource/channel_meta/system_channels.json)
    // gives them; Heading is ours, in degrees from north.
    static const std::vector<KnownChannel> channels = {
        {"Latitude", "Degrees", -180, 180},
        {"Longitude", "Degrees", -180, 180},
        {"Speed", "mph", 0, 150},
        {"Altitude", "ft", 0, 4000},
        {"Heading", "Deg", 0, 360},
        {"GPSSats", "", 0, 20},
        {"GPSQual", "", 0, 5},
        {"GPSDOP", "", 0, 20},
        {"AccelX", "G", -3, 3},
        {"AccelY", "G", -3, 3},
        {"AccelZ", "G", -3, 3},
        {"RPM", "", 0, 10000},
        {"TPS", "%", 0, 100},
    };
    return channels;
}

ForeignLogBuilder::ForeignLogBuilder(LogFormat format, DatalogRows& rows)
    : format_(format), rows_(rows) {
    report_.format = format;
}

// The parallel vectors and row_ grow together, so the returned index addresses the channel in each
// of them.
std::size_t ForeignLogBuilder::add(const std::string& name, const std::string& units, double min,
                                   double max, bool ranged) {
    std::string unique = name.empty() ? std::string("Channel") : name;
    // With "Oil" taken, the next "Oil" becomes "Oil 2" and the one after that "Oil 3".
    for (int n = 2; has_channel(unique); ++n) unique = name + " " + std::to_string(n);
    names_.push_back(unique);
    units_.push_back(units);
    min_.push_back(min);
    max_.push_back(max);
    ranged_.push_back(ranged);
    row_.emplace_back();
    return names_.size() - 1;
}

bool ForeignLogBuilder::has_channel(const std::string& name) const {
    // The store keeps one column per name whatever its case, and the system
    // channels and row ids have their own.
    const std::string key = lower(name);
    // channels() puts Interval and, for absolute times, Utc in front itself; the importer rejects
    // id and sample_id as channel names.
    if (key == "interval" || key == "utc" || key == "id" || key == "sample_id") return true;
    return std::any_of(names_.begin(), names_.end(),
                       [&](const std::string& n) { return lower(n) == key; });
}

std::size_t ForeignLogBuilder::known(const char* name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (ranged_[i] && names_[i] == name) return i;  // declared already
    for (const KnownChannel& k : known_channels()) {
        if (std::strcmp(k.name, name) != 0) continue;
        const std::size_t column = add(k.name, k.units, k.min, k.max, true);
        if (std::strcmp(name, "Latitude") == 0) {
            latitude_ = column;
            // The lap timer reads a fix quality on every row with a position.
            quality_ = known("GPSQual");
        }
        if (std::strcmp(name, "Longitude") == 0) longitude_ = column;
        return column;
    }
    return own(name, "");
}

// The range starts at 0 to 0 and, being unranged, is widened by end_row() from the values seen.
std::size_t ForeignLogBuilder::own(const std::string& name, const std::string& units) {
    return add(name, units, 0, 0, false);
}

// Equal times are accepted; only a step back is refused and counted as skipped. Once the previous
// row is ended, a refusal leaves in_row_ false, so the set() and end_row() calls that follow do
// nothing. A row that is begun but never ended is overwritten by the next one.
bool ForeignLogBuilder::begin_row(double time_ms, std::size_t line) {
    if (last_time_ && time_ms < *last_time_) {
        skip("the time goes back", line);
        return false;
    }
    row_time_ = time_ms;
    std::fill(row_.begin(), row_.end(), std::nullopt);
    in_row_ = true;
    return true;
}

void ForeignLogBuilder::set(std::size_t column, double value) {
    if (!in_row_ || column >= row_.size() || !std::isfinite(value)) return;
    row_[column] = value;
}

void ForeignLogBuilder::set_position(std::size_t line, double latitude, double longitude) {
    // Negating the range test also catches NaN, which set() would otherwise drop silently.
    if (!(latitude >= -90 && latitude <= 90))
        fail(line, fmt::format("latitude {} is out of range", latitude));
    if (!(longitude >= -180 && longitude <= 180))
        fail(line, fmt::format("longitude {} is out of range", longitude));
    if (latitude_) set(*latitude_, latitude);
    if (longitude_) set(*longitude_, longitude);
}

void ForeignLogBuilder::end_row() {
    if (!in_row_) return;
    in_row_ = false;
    // A row without values must leave before its time is recorded, so that it affects neither the
    // origin nor the steps. The test also has to precede the quality fill, which would make the
    // row look occupied.
    if (std::none_of(row_.begin(), row_.end(), [](const auto& v) { return v.has_value(); })) return;
    // A file that gives no fix quality has a fix wherever it has a position.
    if (quality_ && !row_[*quality_])
        row_[*quality_] = latitude_ && longitude_ && row_[*latitude_] && row_[*longitude_] ? 1 : 0;
    if (!first_time_) first_time_ = row_time_;
    // Rows sharing a time add no step, so the median that finish() divides by is above zero.
    if (last_time_ && steps_.size() < kRateSteps && row_time_ > *last_time_)
        steps_.push_back(row_time_ - *last_time_);
    last_time_ = row_time_;
    // The rate of 1 and the ranges are provisional until final_channels(). From here on the
    // channel set is fixed: the importer refuses longer rows and a final list with other names or
    // units.
    if (report_.rows == 0) rows_.begin(channels(1));
    fields_.clear();
    // The field order must match channels(): Interval, Utc if absolute, then the declared
    // channels. Times 5000 and 5100 give Interval 0 and 100.
    fields_.emplace_back(row_time_ - *first_time_);
    if (absolute_) fields_.emplace_back(row_time_);
    for (std::size_t i = 0; i < row_.size(); ++i) {
        fields_.push_back(row_[i]);
        if (!row_[i] || ranged_[i]) continue;
        const bool first = report_.rows == 0 && min_[i] == 0 && max_[i] == 0;
        min_[i] = first ? *row_[i] : std::min(min_[i], *row_[i]);
        max_[i] = first ? *row_[i] : std::max(max_[i], *row_[i]);
    }
    if (latitude_ && longitude_ && row_[*latitude_] && row_[*longitude_])
        report_.has_position = true;
    // Reported before the row is added, because the importer passes on the latest percentage as it
    // writes rows.
    if (input_ && report_.rows % kProgressRows == 0) rows_.progress(input_->percent_read());
    rows_.add(fields_);
    // Raised last: the tests above take zero to mean the first row.
    ++report_.rows;
}

void ForeignLogBuilder::skip(const std::string& reason, std::size_t line) {
    for (auto& s : report_.skipped)
        if (s.reason == reason) {
            ++s.lines;
            return;
        }
    report_.skipped.push_back({reason, 1, line});
}

void ForeignLogBuilder::fail(std::size_t line, const std::string& why) {
    throw ForeignLogError(fmt::format("line {}: {}", line, why));
}

std::vector<DatalogChannel> ForeignLogBuilder::channels(int rate) const {
    std::vector<DatalogChannel> out = {{"Interval", "ms", 0, 1000000, rate}};
    if (absolute_) out.push_back({"Utc", "ms", 0, 0, rate});
    for (std::size_t i = 0; i < names_.size(); ++i)
        out.push_back({header_text(names_[i]), header_text(units_[i]), min_[i], max_[i], rate});
    return out;
}

ForeignImportReport ForeignLogBuilder::finish() {
    // Sends a last row the reader left open; if it was ended already, this does nothing.
    end_row();
    if (report_.rows == 0)
        throw ForeignLogError(
            fmt::format("no samples found: the file holds no {} lines with a time and a value",
                        log_format_name(format_)));
    std::vector<double> steps = steps_;
    int rate = 1;
    if (!steps.empty()) {
        // The median keeps pauses from distorting the rate: steps of 100, 100 and 300 ms give 100,
        // hence 10 per second. A median of 3000 ms would round to 0 and is raised to 1. With a
        // single row there is no step and the rate stays 1.
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        const double median = steps[steps.size() / 2];
        rate = static_cast<int>(std::clamp(std::round(1000.0 / median), 1.0, 1000.0));
    }
    rows_.progress(100);
    rows_.final_channels(channels(rate));
    return report_;
}

std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (const auto plain = plain_decimal(text)) return plain;
    double value = 0;
    const auto res =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Trailing text as in "12abc" is refused, and so are "inf" and "nan", which from_chars itself
    // accepts.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Inside quotes a separator is plain text and a doubled quote stands for one: a,"b,""c""" gives a
// and b,"c". An unclosed quote runs to the end of the line.
void split_fields(std::string_view line, char separator, std::vector<std::string>& out) {
    out.clear();
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            out.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no separator after it, so "a," gives two fields and an empty line gives
    // one empty field.
    out.push_back(std::move(field));
}

// Changes ASCII letters only, as the importer's own duplicate check does.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Counts days from 1970-01-01, negative before it. Month and day are not checked here.
long long days_from_civil(int year, int month, int day) {
    // Howard Hinnant's algorithm: exact for every Gregorian date.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // Years run from March, which puts the leap day last. For 1970-01-01 the year becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
    const unsigned doy = (153u * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 +
                         static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace dravik::foreign
