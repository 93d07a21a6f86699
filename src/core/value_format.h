#pragma once
// Text forms of the values gauges and lists show: lap times, times of day,
// fixed-point numbers and time deltas. No widgets needed, so the command line
// prints exactly what a gauge shows.
#include <optional>
#include <string>

namespace dravik {

inline constexpr const char* NULL_LAPTIME = "--:--.---";
inline constexpr const char* NULL_TIME_OF_DAY = "--:--:--";

// Minutes in; "M:SS.hh". Rounded to hundredths of a second before it is split,
// so 1.99999 gives "2:00.00". Null, 0 and values that are not finite give
// NULL_LAPTIME; negative times keep their sign.
std::string format_laptime(std::optional<double> minutes);

// UTC milliseconds since the epoch in; the local time of day in the locale's
// time format (LC_TIME). Null, 0 and values out of range give NULL_TIME_OF_DAY.
std::string format_utc_millis(std::optional<double> millis);

// A whole value without a decimal part (3.0 gives "3"), any other as it is ("3.25").
std::string autoformat_number(double value);

// A fixed-point number with `precision` decimals (0 to 15), rounded half to
// even as printf does (12.5 at 0 gives "12"). A result that rounds to zero
// shows no minus sign. Not finite: "nan", "inf", "-inf".
std::string format_fixed(double value, int precision);

// Seconds in; signed with one decimal and ending in U+2206: "+0.4∆", "-0.3∆".
// Null counts as 0, which shows "+0.0∆".
std::string format_time_delta(std::optional<double> seconds);

}  // namespace dravik
