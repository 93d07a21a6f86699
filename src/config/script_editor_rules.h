#pragma once
// The rules of the "Scripting" tab without its widgets: the log levels the
// logger offers, how much of the logger's own log the window keeps and in
// what form, and what a script preset holds.
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dravik {

// How often "Poll Log" asks the logger for its log.
inline constexpr int LOGFILE_POLL_INTERVAL_MS = 1000;
// A log request the logger has not answered by then counts as unanswered;
// the next one may go out.
inline constexpr int LOGFILE_ANSWER_TIMEOUT_MS = 3000;
// The log window keeps at most this many characters (the newest).
inline constexpr std::size_t LOGWINDOW_MAX_LENGTH_DESKTOP = 10000;
inline constexpr std::size_t LOGWINDOW_MAX_LENGTH_MOBILE = 1000;

struct LogfileLevel {
    int level;
    const char* label;
};
inline constexpr std::array<LogfileLevel, 4> LOGFILE_LEVELS{
    {{3, "Error"}, {6, "Info"}, {7, "Debug"}, {8, "Trace"}}};
inline constexpr int DEFAULT_LOGFILE_LEVEL = 6;

// Appends one `logfile` text to the window's text: carriage returns and NUL
// characters are dropped, and only the last `max_chars` characters (UTF-8
// code points, so a character is never cut in half) are kept.
void append_device_log(std::string& window, std::string_view incoming, std::size_t max_chars);

// The script a "Script" preset carries ({"scriptCfg": {"data": text}}, or
// that document as JSON text, as the cloud hands it over). Throws
// std::runtime_error naming what is wrong with a malformed preset.
std::string script_from_preset(const nlohmann::json& content);
// What a saved "Script" preset holds.
nlohmann::json script_preset_content(const std::string& script);

}  // namespace dravik
