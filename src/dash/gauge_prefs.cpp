/*
 * Looks up a gauge's preferences in nested JSON and converts single entries to text, whole numbers
 * or JSON values. gauge_prefs_section yields the inner object in which pref_text and json_pref
 * look up a key, and text from pref_text can go on to parse_whole_number. No state is kept; an
 * unexpected shape gives an empty object or null.
 */
#include "dash/gauge_prefs.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/json_reader.h"

namespace dravik {

const nlohmann::json& gauge_prefs_section(const nlohmann::json& settings_entry,
                                          const std::string& section,
                                          const std::string& prefs_key) {
    // Returning a reference needs a fallback that outlives the call, hence static; a found section
    // refers into settings_entry and is valid only while that entry is.
    static const nlohmann::json empty = nlohmann::json::object();
    if (!settings_entry.is_object()) return empty;
    const auto outer = settings_entry.find(section);
    if (outer == settings_entry.end() || !outer->is_object()) return empty;
    const auto inner = outer->find(prefs_key);
    if (inner == outer->end() || !inner->is_object()) return empty;
    return *inner;
}

std::optional<std::string> pref_text(const nlohmann::json& prefs, const std::string& key) {
    if (!prefs.is_object()) return std::nullopt;
    const auto it = prefs.find(key);
    if (it == prefs.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
    if (it->is_number_integer()) return it->dump();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // A float 12.0 becomes "12", which parse_whole_number accepts.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
            return fmt::format("{:.0f}", v);
        return fmt::format("{}", v);
    }
    return std::nullopt;
}

std::optional<long long> parse_whole_number(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    std::size_t end = text.find_last_not_of(" \t") + 1;
    if (text[begin] == '+') ++begin;
    long long value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole text must be consumed, so "12a" and "1.5" give null, as does a number too large
    // for long long.
    if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
    return value;
}

std::optional<nlohmann::json> json_pref(const nlohmann::json& prefs, const std::string& key) {
    if (!prefs.is_object()) return std::nullopt;
    const auto it = prefs.find(key);
    if (it == prefs.end() || it->is_null()) return std::nullopt;
    // Text is parsed, so the string "12" comes back as the number 12.
    if (!it->is_string()) return *it;
    try {
        return read_json(it->get<std::string>());
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

}  // namespace dravik
