#pragma once
// Reading the type-specific settings that gauges keep in their record's
// "Settings" entry: {"<section>": {"<section>_prefs": {key: text}}}. The
// settings panels store every value as text, but records also arrive from
// presets written elsewhere, so numbers and booleans are read as their text.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dravik {

// gauge_config-style "Settings" entry -> entry[section][prefs_key], or an
// empty object when any level is absent or not an object.
const nlohmann::json& gauge_prefs_section(const nlohmann::json& settings_entry,
                                          const std::string& section, const std::string& prefs_key);

// The preference as text: strings as they are, whole numbers without a
// decimal part, other numbers as the shortest text, true/false as "1"/"0".
// Null when absent, null or of another type (object, array).
std::optional<std::string> pref_text(const nlohmann::json& prefs, const std::string& key);

// Text that is exactly a whole number (surrounding blanks allowed), else null.
std::optional<long long> parse_whole_number(const std::string& text);

// A JSON value given either as JSON text or as the value itself (presets do
// both). Null when the text is not JSON.
std::optional<nlohmann::json> json_pref(const nlohmann::json& prefs, const std::string& key);

}  // namespace dravik
