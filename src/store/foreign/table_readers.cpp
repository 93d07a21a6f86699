// The readers of tables of numbers: RaceChrono CSV v3 exports, VBOX .vbo
// files and plain CSV. Each finds its time column and maps the columns it
// knows onto the catalogue's channels (in the catalogue's units); every other
// column keeps its own name.
#include <fmt/format.h>

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "store/foreign/foreign_builder.h"
#include "store/log_line_reader.h"

namespace dravik::foreign {

namespace {

// Turns accelerations given in m/s² into g: catalogue_column divides by it, so a column value of
// 9.80665 becomes 1.
constexpr double kStandardGravity = 9.80665;

// What a column of the file becomes.
struct Column {
    // Latitude and longitude are kept apart from other values because fill_row has to pair them
    // before it sets a position. A column the plan never touches stays at ignore.
    enum Kind { ignore, latitude, longitude, value } kind = ignore;
    // The builder's index for the channel, as returned by known() or own(). It means nothing while
    // kind is ignore.
    std::size_t out = 0;
    // Factor from the file's unit into the catalogue's. It stays 1 for a column kept under its own
    // name, whose values are stored as written.
    double scale = 1;
};

// "speed (km/h)" or "speed [km/h]": the name and the unit, both lower case.
std::pair<std::string, std::string> name_and_unit(std::string_view header) {
    header = trim(header);
    // A bracket counts as a unit only when it closes the header and has text before it. In "speed
    // (km/h)" the bracket is at 6 and the length is 12, so the unit is the 12 - 6 - 2 = 4
    // characters after it. A header that is only "(km/h)" is all name.
    for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
        const auto at = header.rfind(open);
        if (at != std::string_view::npos && header.back() == close && at > 0)
            return {lower(trim(header.substr(0, at))),
                    lower(trim(header.substr(at + 1, header.size() - at - 2)))};
    }
    // An empty unit is a real answer here: catalogue_column accepts "" for some names and refuses
    // it for others.
    return {lower(header), ""};
}

// The header without a unit in parentheses or brackets at its end, as written.
std::string base_name(std::string_view header) {
    header = trim(header);
    if (!header.empty() && (header.back() == ')' || header.back() == ']')) {
        // Searches for the last opening bracket of the same kind as the closing one, so an earlier
        // pair inside the name stays: "temp (left) (c)" gives "temp (left)".
        const auto at = header.rfind(header.back() == ')' ? '(' : '[');
        if (at != std::string_view::npos && at > 0) return std::string(trim(header.substr(0, at)));
    }
    return std::string(header);
}

// Compares exactly, so callers pass names and units already in lower case. An empty string in the
// list matches a column without a unit.
bool one_of(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The catalogue channel a column of this name and unit fills, and the factor
// into the catalogue's unit; none when the name or the unit is not known.
std::optional<std::pair<const char*, double>> catalogue_column(const std::string& name,
                                                               const std::string& unit) {
    if (one_of(name, {"lat", "latitude"})) return std::pair{"Latitude", 1.0};
    if (one_of(name, {"lon", "lng", "long", "longitude"})) return std::pair{"Longitude", 1.0};
    // Speed must have a unit, since without one the factor would be a guess. A speed column with
    // no unit or an unknown one gets no catalogue channel, and plan_columns keeps it under its own
    // name with its values unscaled.
    if (one_of(name, {"speed", "velocity", "gps speed", "gps_speed"})) {
        if (one_of(unit, {"m/s", "mps"})) return std::pair{"Speed", kMphPerMps};
        if (one_of(unit, {"km/h", "kph", "kmh", "kmph"})) return std::pair{"Speed", kMphPerKph};
        if (unit == "mph") return std::pair{"Speed", 1.0};
        if (one_of(unit, {"kn", "kt", "kts", "knots"})) return std::pair{"Speed", kMphPerKnot};
        return std::nullopt;
    }
    // As with speed, an altitude without a unit is not assumed to be metres or feet.
    if (one_of(name, {"alt", "altitude", "elevation", "ele", "height"})) {
        if (one_of(unit, {"m", "metres", "meters"})) return std::pair{"Altitude", kFeetPerMetre};
        if (one_of(unit, {"ft", "feet"})) return std::pair{"Altitude", 1.0};
        return std::nullopt;
    }
    // A missing unit is accepted here, as it is for RPM, throttle and acceleration below.
    if (one_of(name, {"heading", "bearing", "course"}) && one_of(unit, {"", "deg", "degrees"}))
        return std::pair{"Heading", 1.0};
    if (one_of(name, {"satellites", "sats", "satellites used"})) return std::pair{"GPSSats", 1.0};
    if (one_of(name, {"rpm", "engine rpm", "engine_rpm", "engine speed"}) &&
        one_of(unit, {"", "rpm", "1/min"}))
        return std::pair{"RPM", 1.0};
    if (one_of(name, {"tps", "throttle", "throttle_pos", "throttle position"}) &&
        one_of(unit, {"", "%"}))
        return std::pair{"TPS", 1.0};
    const bool lateral = one_of(name, {"g_lat", "lat_g", "lateral_acc", "lateral g", "latacc",
                                       "lat accel", "lateral acceleration", "accel_lat"});
    const bool longitudinal =
        one_of(name, {"g_lon", "lon_g", "longitudinal_acc", "longitudinal g", "longacc",
                      "long accel", "longitudinal acceleration", "accel_lon"});
    // Both directions share the unit handling and differ only in the channel they fill. An unknown
    // unit falls through to the final return, so the column keeps its own name.
    if (lateral || longitudinal) {
        const char* channel = lateral ? "AccelX" : "AccelY";
        if (one_of(unit, {"", "g"})) return std::pair{channel, 1.0};
        if (one_of(unit, {"m/s2", "m/s²", "m/s^2"}))
            return std::pair{channel, 1.0 / kStandardGravity};
    }
    // Reached by unknown names, and by heading, RPM, throttle or acceleration columns in a unit
    // that is not listed.
    return std::nullopt;
}

// Plans the columns: each catalogue channel once (the first column that
// fills it), the rest under their own names. skip[i]: left out entirely;
// own_only[i] (when given): kept under its own name.
std::vector<Column> plan_columns(const std::vector<std::string>& names,
                                 const std::vector<std::string>& units,
                                 const std::vector<bool>& skip, ForeignLogBuilder& out,
                                 const std::vector<bool>& own_only = {}) {
    // Checked before any channel is asked for, so a file that is too wide fails without adding any
    // from the plan.
    if (names.size() > MAX_FOREIGN_COLUMNS)
        throw ForeignLogError(fmt::format("the file has {} columns; at most {} can be imported",
                                          names.size(), MAX_FOREIGN_COLUMNS));
    // Every entry starts as ignore, so a column left by the continue below is passed over by
    // fill_row while the plan's indexes still match the file's columns.
    std::vector<Column> plan(names.size());
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (skip[i]) continue;
        const auto [name, unit_from_name] = name_and_unit(names[i]);
        // A unit from the separate list wins over one in the header. read_csv passes an empty
        // list, so there the header's unit is the only source.
        const std::string unit =
            i < units.size() && !units[i].empty() ? lower(trim(units[i])) : unit_from_name;
        // An own_only shorter than the names, such as the empty default, leaves the remaining
        // columns free to fill catalogue channels.
        const bool catalogue = i >= own_only.size() || !own_only[i];
        const auto known = catalogue ? catalogue_column(name, unit) : std::nullopt;
        // The file's column order decides who fills a channel. With "speed (km/h)" followed by
        // "velocity (mph)", the first becomes Speed and the second goes on to the own-name branch.
        if (known && std::find(taken.begin(), taken.end(), known->first) == taken.end()) {
            taken.push_back(known->first);
            plan[i].out = out.known(known->first);
            plan[i].scale = known->second;
            plan[i].kind = std::string(known->first) == "Latitude"    ? Column::latitude
                           : std::string(known->first) == "Longitude" ? Column::longitude
                                                                      : Column::value;
            continue;
        }
        // A unit from the list keeps its capitals, while one taken from the header comes back in
        // lower case from name_and_unit.
        const std::string own_units = i < units.size() && !units[i].empty()
                                          ? std::string(trim(units[i]))
                                          : std::string(name_and_unit(names[i]).second);
        // Its name without the unit, unless another column has that name:
        // "accel x (m/s²)" is "accel x", a second "speed (km/h)" stays so.
        std::string own_name(trim(names[i]));
        const std::string base = base_name(own_name);
        if (!base.empty() && !out.has_channel(base)) own_name = base;
        // Counted from 1, so a nameless third column becomes "Column 3".
        if (own_name.empty()) own_name = fmt::format("Column {}", i + 1);
        plan[i].out = out.own(own_name, own_units);
        plan[i].kind = Column::value;
    }
    return plan;
}

// Fills one row's values; false (the line skipped) when a value is not a number.
bool fill_row(const std::vector<std::string>& fields, const std::vector<Column>& plan,
              std::size_t line, ForeignLogBuilder& out) {
    // Values are gathered first and handed to the builder only after the whole line has parsed, so
    // a bad field near the end leaves nothing set from this line. The caller must have opened the
    // row, and calls end_row or drop_row according to the result.
    std::optional<double> lat, lon;
    std::vector<std::pair<std::size_t, double>> values;
    for (std::size_t i = 0; i < plan.size() && i < fields.size(); ++i) {
        if (plan[i].kind == Column::ignore) continue;
        const std::string_view text = trim(fields[i]);
        // An empty field is a missing value, not an error: its channel is not set in this row and
        // the rest of the line still counts.
        if (text.empty()) continue;
        const auto v = parse_number(text);
        if (!v) {
            out.skip("a value is not a number", line);
            return false;
        }
        if (plan[i].kind == Column::latitude) lat = *v;
        if (plan[i].kind == Column::longitude) lon = *v;
        values.emplace_back(i, *v * plan[i].scale);
    }
    // A position is both halves; one alone is no position.
    if (lat && lon) out.set_position(line, *lat, *lon);
    // The latitude and longitude entries are in the list too, but are passed over here because
    // set_position has already dealt with them.
    for (const auto& [i, v] : values)
        if (plan[i].kind == Column::value) out.set(plan[i].out, v);
    return true;
}

// Reads the next line that is not blank; false at the end.
bool next_line(LogLineReader& in, std::size_t& line, std::string_view& text,
               ForeignLogBuilder& out) {
    bool overlong = false;
    while (in.next(text, overlong)) {
        // Blank and overlong lines are counted as well, so the numbers in skip messages match the
        // file's own lines. The caller keeps the counter and starts it at 0.
        ++line;
        if (overlong) {
            out.skip("the line is too long", line);
            continue;
        }
        text = trim(text);
        if (!text.empty()) return true;
    }
    return false;
}

// Milliseconds since 1970 from an ISO 8601 date and time, or none when Qt cannot read it. Qt takes
// a text without a UTC offset as local time.
std::optional<double> iso_time_ms(const std::string& text) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return static_cast<double>(t.toMSecsSinceEpoch());
}

// Removes the UTF-8 byte order mark. Left in place, it would become part of the first name or
// section heading, which would then match nothing.
void strip_bom(std::string_view& text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
}

}  // namespace

// Checks the format version in the metadata, reads the names, units and sources lines, plans the
// columns from all three, then turns each further line into one row. Problems in the head of the
// file throw; a bad data line is only skipped and counted.
void read_racechrono(LogLineReader& in, ForeignLogBuilder& out) {
    std::size_t line = 0;
    std::string_view text;
    bool overlong = false;
    // Metadata lines up to the first blank one; "Format,3" among them.
    std::optional<std::string> version;
    // Reads straight from the reader because next_line would swallow the blank line that ends the
    // metadata.
    while (in.next(text, overlong)) {
        ++line;
        if (line == 1) strip_bom(text);
        text = trim(text);
        if (text.empty()) break;
        if (text.starts_with("Format,")) version = std::string(trim(text.substr(7)));
    }
    // An absent version also compares unequal to "3", so both cases arrive here and the message
    // tells them apart.
    if (version != "3")
        throw ForeignLogError(version ? "RaceChrono CSV version " + *version +
                                            " cannot be read; export it as version 3"
                                      : std::string("the RaceChrono export names no format"));
    std::vector<std::string> names, units, sources;
    if (!next_line(in, line, text, out)) throw ForeignLogError("the export has no column names");
    split_fields(text, ',', names);
    const std::size_t header_line = line;
    if (!next_line(in, line, text, out)) throw ForeignLogError("the export has no units line");
    split_fields(text, ',', units);
    if (!next_line(in, line, text, out)) throw ForeignLogError("the export has no sources line");
    split_fields(text, ',', sources);
    // The loops below index sources with the positions of names, so the lengths have to agree
    // first.
    if (units.size() != names.size() || sources.size() != names.size())
        ForeignLogBuilder::fail(header_line + 1,
                                "the names, units and sources lines differ in length");

    // Names repeat (speed from the GPS, calculated and from OBD): the GPS's
    // fills the catalogue channel; each other is named with its source.
    std::optional<std::size_t> time_column;
    std::vector<bool> skip(names.size(), false), own_only(names.size(), false);
    std::vector<std::string> named(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = lower(trim(names[i]));
        std::string source(trim(sources[i]));
        // Only the part after the first colon is kept, so a source such as "100: gps" compares
        // equal to "gps".
        if (const auto colon = source.find(':'); colon != std::string::npos)
            source = std::string(trim(std::string_view(source).substr(colon + 1)));
        if (name == "timestamp") {
            time_column = i;
            skip[i] = true;
            continue;
        }
        // The count includes the column itself, so more than one means a repeat. Case and outer
        // spaces are ignored.
        const bool repeated = std::count_if(names.begin(), names.end(), [&](const std::string& n) {
                                  return lower(trim(n)) == name;
                              }) > 1;
        // Only a repeated name is held back from the catalogue. If the sole speed column comes
        // from OBD, it may still fill Speed.
        own_only[i] = repeated && source != "gps";
        named[i] = own_only[i] && !source.empty()
                       ? std::string(trim(names[i])) + " (" + source + ")"
                       : std::string(trim(names[i]));
    }
    if (!time_column) throw ForeignLogError("the export has no timestamp column");
    // The timestamps are seconds on an absolute clock; begin_row takes milliseconds, hence the
    // factor of 1000 further down.
    out.set_absolute_time(true);
    const std::vector<Column> plan = plan_columns(named, units, skip, out, own_only);

    std::vector<std::string> fields;
    while (next_line(in, line, text, out)) {
        split_fields(text, ',', fields);
        // Besides keeping values under the right names, this makes the index *time_column valid
        // for the line.
        if (fields.size() != names.size()) {
            out.skip("the line has another number of fields than the header", line);
            continue;
        }
        const auto seconds = parse_number(fields[*time_column]);
        if (!seconds) {
            out.skip("the line has no timestamp", line);
            continue;
        }
        // When begin_row refuses the time no row is open, so neither end_row nor drop_row follows.
        if (!out.begin_row(*seconds * 1000.0, line)) continue;
        if (fill_row(fields, plan, line, out))
            out.end_row();
        else
            out.drop_row();
    }
}

// Walks the file section by section: the header may give a date, [column names] gives the names,
// and the [data] heading triggers the planning, so both must come before it. Each data line then
// becomes one row, with its time of day added to the date and its position converted apart from
// the other columns.
void read_vbo(LogLineReader& in, ForeignLogBuilder& out) {
    std::size_t line = 0;
    std::string_view text;
    std::string section;
    std::vector<std::string> names;
    std::optional<long long> day;
    std::vector<Column> plan;
    std::optional<std::size_t> time_column, lat_column, lon_column;
    std::optional<double> last_tod;
    std::vector<std::string> fields;
    const auto split_spaces = [](std::string_view s, std::vector<std::string>& into) {
        into.clear();
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            const std::size_t start = i;
            while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
            // Runs of blanks count as one separator. The test keeps blanks at the end of the line
            // from adding an empty field.
            if (i > start) into.emplace_back(s.substr(start, i - start));
        }
    };
    while (next_line(in, line, text, out)) {
        if (line == 1) strip_bom(text);
        if (text.front() == '[' && text.back() == ']') {
            section = lower(text);
            // Other headings only change the section. The setup below runs once the data begins,
            // when the names and any date are known.
            if (section != "[data]") continue;
            if (names.empty()) throw ForeignLogError("the file has no [column names] section");
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string n = lower(names[i]);
                if (n == "time") time_column = i;
                if (n == "lat") lat_column = i;
                if (n == "long") lon_column = i;
            }
            if (!time_column) throw ForeignLogError("the [column names] hold no time column");
            // Position in minutes, west positive: read apart from the plan.
            std::vector<bool> skip(names.size(), false);
            // The time goes to begin_row and the position to set_position, so none of these
            // columns may also appear as a value.
            skip[*time_column] = true;
            if (lat_column) skip[*lat_column] = true;
            if (lon_column) skip[*lon_column] = true;
            // The units the format gives its columns.
            std::vector<std::string> plan_units(names.size());
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string n = lower(names[i]);
                plan_units[i] = n == "velocity"  ? "km/h"
                                : n == "height"  ? "m"
                                : n == "heading" ? "deg"
                                                 : "";
            }
            // Without a date the times are only times of day counted from day 0, so they are not
            // marked as absolute.
            out.set_absolute_time(day.has_value());
            // The plan skips both columns and so would never ask for these channels itself.
            if (lat_column && lon_column) {
                out.known("Latitude");
                out.known("Longitude");
            }
            plan = plan_columns(names, plan_units, skip, out);
            continue;
        }
        // Lines before the first heading are searched too, since the creation date may stand above
        // [header].
        if (section == "[header]" || section.empty()) {
            // "File created on 04/04/2021 @ 10:00:23" dates the times of day.
            const std::string low = lower(text);
            if (const auto at = low.find("file created on"); at != std::string::npos) {
                int d = 0, m = 0, y = 0;
                // The 15 is the length of "file created on". Day comes before month, all three
                // numbers must be read, and a two-digit year fails the test, leaving the file
                // without a date.
                if (std::sscanf(low.c_str() + at + 15, " %d/%d/%d", &d, &m, &y) == 3 && d >= 1 &&
                    d <= 31 && m >= 1 && m <= 12 && y > 1900)
                    day = days_from_civil(y, m, d);
            }
        } else if (section == "[column names]") {
            // split_spaces clears its target, so the names must stand on one line; a second line
            // in this section would replace the first.
            split_spaces(text, names);
        } else if (section == "[data]") {
            split_spaces(text, fields);
            if (fields.size() != names.size()) {
                out.skip("the line has another number of fields than the column names", line);
                continue;
            }
            const std::string& t = fields[*time_column];
            const auto hhmmss = parse_number(t);
            if (!hhmmss || *hhmmss < 0) {
                out.skip("the line has no time", line);
                continue;
            }
            // Takes hhmmss apart by arithmetic: 134502.5 gives h = 13, m = 1345 - 1300 = 45 and
            // 2.5 seconds, so tod is 46800 + 2700 + 2.5 = 49502.5.
            const double h = std::floor(*hhmmss / 10000), m = std::floor(*hhmmss / 100) - h * 100;
            double tod = h * 3600 + m * 60 + (*hhmmss - h * 10000 - m * 100);
            // A fall of more than half a day means midnight was passed, as from 86399.9 to 0.1. A
            // smaller step back leaves the date alone.
            if (last_tod && tod < *last_tod - 43200) {
                if (day) ++*day;
            }
            last_tod = tod;
            const double time_ms = (static_cast<double>(day.value_or(0)) * 86400 + tod) * 1000;
            if (!out.begin_row(time_ms, line)) continue;
            std::optional<double> lat_min, lon_min;
            if (lat_column && lon_column) {
                // Both halves are checked before the other columns, and a bad one drops the row
                // that begin_row has just opened.
                lat_min = parse_number(fields[*lat_column]);
                lon_min = parse_number(fields[*lon_column]);
                if (!lat_min || !lon_min) {
                    out.skip("a value is not a number", line);
                    out.drop_row();
                    continue;
                }
            }
            if (!fill_row(fields, plan, line, out)) {
                out.drop_row();
                continue;
            }
            // Minutes to degrees, with the sign of the longitude turned: 3120 and 60 become 52
            // north and 1 west, which is -1.
            if (lat_min && lon_min) out.set_position(line, *lat_min / 60.0, -*lon_min / 60.0);
            out.end_row();
        }
    }
    // Both are set only on reaching [data], so a file without that heading ends here instead of
    // giving an empty log.
    if (plan.empty() && !time_column) throw ForeignLogError("the file has no [data] section");
}

// Finds the separator and the time column from the header, then uses the first row to settle the
// time format and drop text columns before planning. Those decisions hold for the whole file, so a
// later row that does not fit them is skipped.
void read_csv(LogLineReader& in, ForeignLogBuilder& out) {
    std::size_t line = 0;
    std::string_view text;
    if (!next_line(in, line, text, out)) throw ForeignLogError("the file is empty");
    strip_bom(text);
    // The separator is the header's most frequent of comma, semicolon and tab.
    char separator = ',';
    std::size_t most = 0;
    // Only a strictly higher count replaces the choice, so on a tie the earlier one in this list
    // wins, and a header with none of the three is read as a single column.
    for (char c : {',', ';', '\t'}) {
        const auto n = static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
        if (n > most) {
            most = n;
            separator = c;
        }
    }
    std::vector<std::string> names;
    split_fields(text, separator, names);
    const std::size_t header_line = line;
    std::optional<std::size_t> time_column;
    std::string time_unit;
    // Stops at the first match; a later column such as "elapsed" is then treated like any other.
    for (std::size_t i = 0; i < names.size() && !time_column; ++i) {
        const auto [name, unit] = name_and_unit(names[i]);
        if (one_of(name, {"time", "utc", "timestamp", "time_s", "seconds", "elapsed",
                          "elapsed time", "interval", "t"})) {
            time_column = i;
            time_unit = unit;
        }
    }
    if (!time_column)
        ForeignLogBuilder::fail(header_line,
                                "the header names no time column (time, utc, timestamp, "
                                "elapsed or interval)");

    // The first row decides what the times mean and which columns are text.
    std::vector<std::string> fields;
    if (!next_line(in, line, text, out)) throw ForeignLogError("the file has no rows");
    split_fields(text, separator, fields);
    std::vector<bool> skip(names.size(), false);
    skip[*time_column] = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view v = i < fields.size() ? trim(fields[i]) : std::string_view();
        // Judged by the first row alone. A column that is empty there is kept, and text in it
        // further down makes fill_row reject that line.
        if (!skip[i] && !v.empty() && !parse_number(v)) {
            skip[i] = true;
            log::info("CSV import: column '{}' holds text and is left out", names[i]);
        }
    }
    const std::string first_text =
        *time_column < fields.size() ? std::string(trim(fields[*time_column])) : std::string();
    const auto first_time = parse_number(first_text);
    // Milliseconds or seconds, since 1970 or since the start, or a date and
    // time as ISO 8601 text.
    double to_ms = 1000;
    bool absolute = false;
    // Tried only when the text is not a plain number, so a numeric time is never taken for a date.
    const bool iso = !first_time && iso_time_ms(first_text).has_value();
    if (iso) {
        absolute = true;
    } else if (time_unit == "ms") {
        to_ms = 1;
        absolute = first_time && *first_time > 1e11;
    } else if (time_unit == "s" || time_unit == "sec") {
        // The scale is already 1000 from the initial value, so only the meaning of the zero point
        // is left to decide.
        absolute = first_time && *first_time > 1e9;
    } else if (first_time && *first_time > 1e11) {
        to_ms = 1;
        absolute = true;
    } else if (first_time && *first_time > 1e9) {
        absolute = true;
    }
    out.set_absolute_time(absolute);
    const std::vector<Column> plan = plan_columns(names, {}, skip, out);
    // Applies the format chosen from the first row, so a bare number in a column of ISO dates is
    // handed to the date parser, not scaled as a number.
    const auto time_of = [iso, to_ms](const std::string& text) -> std::optional<double> {
        if (iso) return iso_time_ms(std::string(trim(text)));
        const auto t = parse_number(text);
        return t ? std::optional<double>(*t * to_ms) : std::nullopt;
    };
    // The body runs before the next read because text still holds the first row, which was read
    // above to judge the columns. A continue in a do loop jumps to the condition, so skipped lines
    // still move on to the next one.
    do {
        split_fields(text, separator, fields);
        if (fields.size() != names.size()) {
            out.skip("the line has another number of fields than the header", line);
            continue;
        }
        const auto t = time_of(fields[*time_column]);
        if (!t) {
            out.skip("the line has no time", line);
            continue;
        }
        if (!out.begin_row(*t, line)) continue;
        if (fill_row(fields, plan, line, out))
            out.end_row();
        else
            out.drop_row();
    } while (next_line(in, line, text, out));
}

}  // namespace dravik::foreign
