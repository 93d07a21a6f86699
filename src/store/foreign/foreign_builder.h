#pragma once
// What the readers of other loggers' files share: the session being handed to
// the store's importer, the catalogue's names and units for what they know,
// number and field parsing, and the readers themselves.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/datalog_rows.h"
#include "store/foreign/foreign_log.h"

namespace dravik {

class LogLineReader;

namespace foreign {

// Unit conversions into the catalogue's units.
inline constexpr double kMphPerKnot = 1.150779448;
inline constexpr double kMphPerMps = 2.236936292;
inline constexpr double kMphPerKph = 0.621371192;
inline constexpr double kFeetPerMetre = 3.280839895;

// A channel of the catalogue that the readers fill: its name, units and range.
struct KnownChannel {
    const char* name;
    const char* units;
    double min, max;
};
// Latitude, Longitude, Speed, Altitude, Heading, GPSSats, GPSQual, GPSDOP,
// AccelX (lateral), AccelY (longitudinal), AccelZ, RPM, TPS.
const std::vector<KnownChannel>& known_channels();

// The session being read: channels first, then rows in time order, handed to
// the store's importer as they come (the channels with the first row);
// finish() gives it the ranges and rates learnt from the rows.
class ForeignLogBuilder {
  public:
    ForeignLogBuilder(LogFormat format, DatalogRows& rows);
    ForeignLogBuilder(const ForeignLogBuilder&) = delete;
    ForeignLogBuilder& operator=(const ForeignLogBuilder&) = delete;

    // The file being read, for the progress shown.
    void watch(const LogLineReader& in) { input_ = &in; }

    // A catalogue channel by its name (its units and range; once, however
    // often asked), or one of the file's own; a name already taken (in any
    // case) gets a number after it. Latitude brings GPSQual with it: 1 on every
    // row with a position when the file gives no fix quality.
    // All channels come before the first row.
    std::size_t known(const char* name);
    std::size_t own(const std::string& name, const std::string& units);
    std::size_t channel_count() const { return names_.size(); }
    // Whether a channel (or a system channel) has this name, in any case.
    bool has_channel(const std::string& name) const;

    // Whether the times are milliseconds since 1970 (a Utc channel is
    // written) or since the recording started.
    void set_absolute_time(bool absolute) { absolute_ = absolute; }

    // A row at time_ms. A time before the last row's skips the row (counted,
    // with the line) and returns false.
    bool begin_row(double time_ms, std::size_t line);
    void set(std::size_t column, double value);
    // Writes the row when it holds any value.
    void end_row();
    // Leaves the row begun out (a line found bad after its time was read).
    void drop_row() { in_row_ = false; }

    // A line left out, counted under its reason with the first line it happened on.
    void skip(const std::string& reason, std::size_t line);
    // A value the catalogue cannot hold: the import fails naming the line.
    [[noreturn]] static void fail(std::size_t line, const std::string& why);
    // Latitude and longitude checked against their ranges.
    void set_position(std::size_t line, double latitude, double longitude);

    // After the last line: the channels' final ranges and rates to the importer.
    ForeignImportReport finish();

  private:
    std::size_t add(const std::string& name, const std::string& units, double min, double max,
                    bool ranged);
    // Interval, Utc when the times are absolute, then the file's channels.
    std::vector<DatalogChannel> channels(int rate) const;
    LogFormat format_;
    DatalogRows& rows_;
    const LogLineReader* input_ = nullptr;
    DatalogRows::Fields fields_;
    std::vector<std::string> names_, units_;
    std::vector<double> min_, max_;
    std::vector<bool> ranged_;  // catalogue channels keep the catalogue's range
    std::vector<std::optional<double>> row_;
    bool absolute_ = false;
    bool in_row_ = false;
    std::optional<double> first_time_, last_time_;
    double row_time_ = 0;
    std::vector<double> steps_;  // the first time steps, for the sample rate
    std::optional<std::size_t> latitude_, longitude_, quality_;
    ForeignImportReport report_;
};

// A decimal number (a sign, a fraction and an exponent allowed), nothing after it.
std::optional<double> parse_number(std::string_view text);
// Fields of a comma- (or other-) separated line; quoted fields may hold the separator.
void split_fields(std::string_view line, char separator, std::vector<std::string>& out);
std::string lower(std::string_view text);
std::string_view trim(std::string_view text);
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long days_from_civil(int year, int month, int day);

void read_nmea(const std::string& path, ForeignLogBuilder& out);
void read_gpx(const std::string& path, ForeignLogBuilder& out);
void read_racechrono(LogLineReader& in, ForeignLogBuilder& out);
void read_vbo(LogLineReader& in, ForeignLogBuilder& out);
void read_csv(LogLineReader& in, ForeignLogBuilder& out);

}  // namespace foreign
}  // namespace dravik
