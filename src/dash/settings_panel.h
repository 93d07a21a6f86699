#pragma once
// The description of a gauge's settings panel, shipped as a JSON file under
// resource/gauge/<name>/<name>_settings.json: which preferences the panel
// edits, with which editor, title and default. Read and checked here; the
// editor widgets are built from it.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

enum class SettingKind {
    heading,     // a section title, no key
    text,        // free text
    choice,      // one of "choices"
    toggle,      // "1" or "0"
    number,      // a whole number within "min".."max"
    thresholds,  // {"warn", "alert", "inverted"} as JSON text
    range,       // {"min_value", "max_value"} as JSON text
};

struct SettingItem {
    SettingKind kind = SettingKind::text;
    std::string key;  // empty for headings
    std::string label;
    std::string default_value;  // as stored: text
    std::vector<std::string> choices;
    std::optional<double> min, max;
};

struct SettingsPanel {
    std::string section;    // "overview": the entry under the record's "Settings"
    std::string prefs_key;  // "overview_prefs"
    std::vector<SettingItem> items;
    // Every keyed item's default, as the preferences object the panel edits.
    nlohmann::json defaults() const;
};

class SettingsPanelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws SettingsPanelError naming the item and what was wrong.
SettingsPanel read_settings_panel(std::string_view text);
// resource_dir/gauge/<name>/<name>_settings.json; throws naming the path.
std::string gauge_settings_path(const std::string& resource_dir, const std::string& name);
SettingsPanel load_gauge_settings_panel(const std::string& resource_dir, const std::string& name);

}  // namespace dravik
