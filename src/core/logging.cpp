/*
 * Sends the process's log lines through one default spdlog logger whose only sink is a distributor
 * feeding standard error, a ring buffer and, when a path is given, a file. init() builds that
 * chain and keeps the sinks in one shared state, so set_file() and clear_recent() can swap a
 * single sink under the state's mutex while the logger stays in place. Before init() those two do
 * nothing and recent_lines() is empty.
 */
#include "core/logging.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace dravik::log {
namespace {

constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";

// The mutex guards these pointers, not the writing of lines: the _mt sinks lock themselves, so a
// log call does not take it.
struct State {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> root;
    std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> console;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> ring;
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
};

State& state() {
    static State s;
    return s;
}

spdlog::level::level_enum to_spd(Level level) {
    switch (level) {
        case Level::trace:
            return spdlog::level::trace;
        case Level::debug:
            return spdlog::level::debug;
        case Level::info:
            return spdlog::level::info;
        case Level::warning:
            return spdlog::level::warn;
        case Level::error:
            return spdlog::level::err;
        case Level::critical:
            return spdlog::level::critical;
    }
    return spdlog::level::info;
}

}  // namespace

// default_logger_raw() skips the reference count, so the result lasts only while that logger is
// the default: don't keep it across init(), which puts another in its place.
spdlog::logger& logger() {
    static std::once_flag created;
    std::call_once(created, [] { (void)spdlog::default_logger(); });
    return *spdlog::default_logger_raw();
}

void init(const Options& options) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.root = std::make_shared<spdlog::sinks::dist_sink_mt>();
    s.console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    s.ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(options.ring_capacity);
    s.root->add_sink(s.console);
    s.root->add_sink(s.ring);
    s.file.reset();
    if (!options.file_path.empty()) {
        try {
            s.file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(options.file_path);
            s.root->add_sink(s.file);
        } catch (const spdlog::spdlog_ex&) {
            s.file.reset();  // a log file we cannot open never stops the program
        }
    }
    auto logger = std::make_shared<spdlog::logger>("dravik", s.root);
    // The distributor hands the pattern to the sinks it holds at this moment, so this must follow
    // the add_sink() calls; sinks added later set it themselves.
    logger->set_pattern(kPattern);
    // One level for every sink, checked before formatting, so trace and debug
    // lines (one per received sample) cost nothing unless asked for.
    logger->set_level(to_spd(options.console_level));
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(logger);
}

void set_file(const std::string& path) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.root) return;
    // The old file is detached first, so when the new one cannot be opened logging goes on without
    // a file.
    if (s.file) s.root->remove_sink(s.file);
    s.file.reset();
    try {
        s.file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
        s.file->set_pattern(kPattern);
        s.root->add_sink(s.file);
    } catch (const spdlog::spdlog_ex& e) {
        spdlog::warn("Logging: cannot open log file {}: {}", path, e.what());
    }
}

void set_level(Level level) {
    if (auto logger = spdlog::default_logger()) logger->set_level(to_spd(level));
}

// Matching is exact and case-sensitive. Without a match out keeps its value, so a default set
// beforehand survives.
bool parse_level(const std::string& text, Level& out) {
    static const std::pair<const char*, Level> names[] = {
        {"trace", Level::trace},      {"debug", Level::debug},  {"info", Level::info},
        {"warning", Level::warning},  {"warn", Level::warning}, {"error", Level::error},
        {"critical", Level::critical}};
    for (const auto& [name, level] : names) {
        if (text == name) {
            out = level;
            return true;
        }
    }
    return false;
}

std::vector<std::string> recent_lines() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.ring) return {};
    return s.ring->last_formatted();
}

void clear_recent() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.ring) return;
    // The ring is emptied by putting a new one in its place. root needs no check of its own, as
    // init() sets it together with ring.
    s.root->remove_sink(s.ring);
    s.ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(2000);
    s.ring->set_pattern(kPattern);
    s.root->add_sink(s.ring);
}

}  // namespace dravik::log
