#pragma once
// How a stored session is named to the user: its age as the sessions dialog
// and `dravik-cli sessions --ago` show it, and the file name an export
// suggests. Session dates are local wall-clock seconds (DataStore::local_now),
// so both take "now" on that same scale.
#include <cstddef>
#include <optional>
#include <string>

namespace dravik {

// The longest session name and notes the import form and the session editor take.
inline constexpr std::size_t SESSION_NAME_MAX = 100;
inline constexpr std::size_t SESSION_NOTES_MAX = 1024;

// "Just now" under a minute, "5 mins ago" under an hour, "1 hour 30 mins ago"
// under a day; an older date, or one more than a minute ahead of now (a
// logger with a wrong clock), is shown as the locale's short date and time.
std::string session_age_text(double date, double now);

// The session name without surrounding blanks, "_", and now as
// day_month_year_hour_minute_second, cleaned: blank runs become "_", then
// every character that is not a letter, digit, underscore or blank goes;
// then ".log". Letters of any script are kept.
std::string suggested_export_name(const std::string& session_name, double now);

// "2026-12-19 22:34:46" of a session date (local wall-clock seconds, so it
// converts back without a time zone); empty for none.
std::string session_date_text(std::optional<double> date);

}  // namespace dravik
