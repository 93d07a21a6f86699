#pragma once
// Process-wide logging on spdlog. Every message starts with its component
// prefix ("DVXAPI: ", "UserPrefs: "), written by the caller as part of the text:
//
//   dravik::log::info("UserPrefs: Data Dir is: {}", dir);
//
// Sinks: standard error, an optional file in the data directory, and a ring
// buffer of recent records that the status screen copies to the clipboard.
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

namespace dravik::log {

enum class Level { trace, debug, info, warning, error, critical };

struct Options {
    Level console_level = Level::info;  // the level of every sink
    std::string file_path;              // empty: no file
    std::size_t ring_capacity = 2000;
};

// Sets up the default logger. Safe to call again (replaces the sinks).
void init(const Options& options);
// Adds (or replaces) the log file, e.g. once the data directory is known.
void set_file(const std::string& path);
void set_level(Level level);
// Level from text ("trace", "debug", "info", "warning", "error", "critical").
bool parse_level(const std::string& text, Level& out);

// The most recent records, oldest first, formatted as they were logged.
std::vector<std::string> recent_lines();
void clear_recent();

// The process's logger. Its first use, on whichever thread, creates spdlog's
// registry exactly once before any other thread can reach it.
spdlog::logger& logger();

template <typename... Args>
void trace(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger().trace(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger().debug(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void info(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger().info(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void warning(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger().warn(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void error(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger().error(fmt, std::forward<Args>(args)...);
}
template <typename... Args>
void critical(spdlog::format_string_t<Args...> fmt, Args&&... args) {
    logger().critical(fmt, std::forward<Args>(args)...);
}

}  // namespace dravik::log
