// NMEA 0183 logs: GGA, RMC and VTG sentences of the GPS ($GP), GLONASS ($GL)
// and combined ($GN) talkers. Sentences of one time of day make one sample;
// the date comes from RMC. A sentence whose checksum is missing or wrong is
// skipped and counted; other sentence types are passed over.
#include <fmt/format.h>

#include <cmath>

#include "store/foreign/foreign_builder.h"
#include "store/log_line_reader.h"

namespace dravik::foreign {

namespace {

constexpr double kSecondsPerDay = 86400;

// Views into the line read last: valid until the next line is read. Kept
// from line to line, so reading a sentence allocates nothing.
struct Sentence {
    std::string_view type;  // GGA, RMC, VTG
    std::vector<std::string_view> fields;
};

// The body's checksum (its bytes XORed) and its fields: NMEA fields hold no
// quotes, so a plain split at the commas. One pass over the bytes.
unsigned split_nmea_fields(std::string_view body, std::vector<std::string_view>& out) {
    out.clear();
    unsigned sum = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        sum ^= static_cast<unsigned char>(body[i]);
        if (body[i] == ',') {
            out.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(body.substr(start));
    return sum;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A sentence we read into s, or false and why the line is skipped (""
// for a sentence of another type or talker, passed over without a count).
bool read_sentence(std::string_view line, std::string& why, Sentence& s) {
    why.clear();
    if (line.empty() || line[0] != '$') {
        why = "not an NMEA sentence";
        return false;
    }
    const auto star = line.rfind('*');
    if (star == std::string_view::npos || star + 3 != line.size()) {
        why = "no checksum";
        return false;
    }
    const unsigned sum = split_nmea_fields(line.substr(1, star - 1), s.fields);
    const int high = hex_digit(line[star + 1]), low = hex_digit(line[star + 2]);
    if (high < 0 || low < 0 || static_cast<unsigned>(high * 16 + low) != sum) {
        why = "bad checksum";
        return false;
    }
    const std::string_view tag = s.fields[0];
    if (tag.size() != 5) {
        why = "not an NMEA sentence";
        return false;
    }
    s.type = tag.substr(2);
    return tag[0] == 'G' && (tag[1] == 'P' || tag[1] == 'N' || tag[1] == 'L') &&
           (s.type == "GGA" || s.type == "RMC" || s.type == "VTG");
}

std::string_view field(const Sentence& s, std::size_t i) {
    return i < s.fields.size() ? s.fields[i] : std::string_view();
}

// Two decimal digits at text[at], as a number; -1 when they are not digits.
int two_digits(std::string_view text, std::size_t at) {
    const auto digit = [&](std::size_t i) {
        return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -100;
    };
    const int value = digit(at) * 10 + digit(at + 1);
    return value < 0 ? -1 : value;
}

// hhmmss or hhmmss.sss: seconds of the day.
std::optional<double> time_of_day(std::string_view text) {
    if (text.size() < 6) return std::nullopt;
    const int h = two_digits(text, 0), m = two_digits(text, 2);
    const auto s = parse_number(text.substr(4));
    if (h < 0 || m < 0 || !s || h > 23 || m > 59 || *s >= 61 || *s < 0) return std::nullopt;
    return h * 3600 + m * 60 + *s;
}

// ddmmyy: days since 1970.
std::optional<long long> date_of(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    const int d = two_digits(text, 0), m = two_digits(text, 2), y = two_digits(text, 4);
    if (y < 0 || d < 1 || d > 31 || m < 1 || m > 12) return std::nullopt;
    return days_from_civil(y + (y < 80 ? 2000 : 1900), m, d);
}

// ddmm.mmmm (or dddmm.mmmm) with its hemisphere, in degrees; south and west negative.
std::optional<double> angle_of(std::string_view value, std::string_view hemisphere,
                               std::size_t line, const char* what) {
    const auto v = parse_number(value);
    if (!v) return std::nullopt;
    const double degrees = std::floor(*v / 100);
    const double minutes = *v - degrees * 100;
    if (*v < 0 || minutes >= 60)
        ForeignLogBuilder::fail(line, fmt::format("{} {} is not degrees and minutes", what, value));
    const double out = degrees + minutes / 60;
    return hemisphere == "S" || hemisphere == "W" ? -out : out;
}

std::optional<long long> first_date(const std::string& path) {
    LogLineReader in(path);
    std::string_view line;
    bool overlong = false;
    std::string why;
    Sentence s;
    while (in.next(line, overlong)) {
        if (overlong) continue;
        if (read_sentence(trim(line), why, s) && s.type == "RMC")
            if (auto day = date_of(field(s, 9))) return day;
    }
    return std::nullopt;
}

}  // namespace

void read_nmea(const std::string& path, ForeignLogBuilder& out) {
    const std::optional<long long> start_day = first_date(path);
    LogLineReader in(path);
    if (!in.is_open()) throw ForeignLogError("cannot read " + path + ": " + in.error());
    out.watch(in);
    out.set_absolute_time(start_day.has_value());
    out.known("Latitude");
    out.known("Longitude");
    const std::size_t speed = out.known("Speed"), heading = out.known("Heading"),
                      altitude = out.known("Altitude"), sats = out.known("GPSSats"),
                      quality = out.known("GPSQual"), dop = out.known("GPSDOP");

    long long day = start_day.value_or(0);
    std::optional<double> epoch;  // the time of day of the sample being filled
    bool epoch_taken = false;     // false: its time went back, its sentences are skipped
    std::string_view raw;
    bool overlong = false;
    std::string why;
    Sentence s;
    for (std::size_t line = 1; in.next(raw, overlong); ++line) {
        if (overlong) {
            out.skip("the line is too long", line);
            continue;
        }
        const std::string_view text = trim(raw);
        if (text.empty()) continue;
        if (!read_sentence(text, why, s)) {
            if (!why.empty()) out.skip(why, line);
            continue;
        }
        if (s.type != "VTG") {
            const auto tod = time_of_day(field(s, 1));
            if (!tod) {
                out.skip("the sentence has no time", line);
                continue;
            }
            // RMC brings the date; past midnight the time of day starts again.
            const std::optional<long long> date =
                s.type == "RMC" ? date_of(field(s, 9)) : std::optional<long long>();
            const long long new_day = date.value_or(-1);
            if (!epoch || std::abs(*tod - *epoch) > 1e-6) {
                out.end_row();
                if (epoch && *tod < *epoch - kSecondsPerDay / 2) ++day;
                if (new_day >= 0) day = new_day;
                epoch = tod;
                // The time of day in whole microseconds: it is written in
                // decimal, so samples 40 ms apart stay 40 ms apart rather
                // than 40.000000004 (and take a whole number's room on disk).
                const double time_ms = static_cast<double>(day) * kSecondsPerDay * 1000.0 +
                                       std::round(*tod * 1e6) / 1e3;
                epoch_taken = out.begin_row(time_ms, line);
            } else if (new_day >= 0) {
                day = new_day;
            }
        } else if (!epoch) {
            continue;  // a VTG before any time belongs to no sample
        }
        if (!epoch_taken) continue;

        if (s.type == "GGA") {
            const auto fix = parse_number(field(s, 6));
            if (fix) out.set(quality, *fix);
            if (fix && *fix > 0) {
                const auto lat = angle_of(field(s, 2), field(s, 3), line, "latitude");
                const auto lon = angle_of(field(s, 4), field(s, 5), line, "longitude");
                if (lat && lon) out.set_position(line, *lat, *lon);
                if (auto a = parse_number(field(s, 9))) out.set(altitude, *a * kFeetPerMetre);
            }
            if (auto n = parse_number(field(s, 7))) out.set(sats, *n);
            if (auto h = parse_number(field(s, 8))) out.set(dop, *h);
        } else if (s.type == "RMC") {
            if (field(s, 2) != "A") continue;  // no valid fix
            const auto lat = angle_of(field(s, 3), field(s, 4), line, "latitude");
            const auto lon = angle_of(field(s, 5), field(s, 6), line, "longitude");
            if (lat && lon) out.set_position(line, *lat, *lon);
            if (auto v = parse_number(field(s, 7))) out.set(speed, *v * kMphPerKnot);
            if (auto c = parse_number(field(s, 8))) out.set(heading, *c);
        } else {
            if (auto c = parse_number(field(s, 1))) out.set(heading, *c);
            if (auto v = parse_number(field(s, 5)))
                out.set(speed, *v * kMphPerKnot);
            else if (auto k = parse_number(field(s, 7)))
                out.set(speed, *k * kMphPerKph);
        }
    }
    out.end_row();
}

}  // namespace dravik::foreign
