/*
 * Reads the JSON description of a gauge's settings panel and checks it before an editor is built
 * from it. load_gauge_settings_panel() finds and reads the file, read_settings_panel() parses it
 * and checks the items in order, and the helpers check single fields. The first problem ends the
 * reading with a SettingsPanelError, so a caller gets a complete panel or none. Item numbers in
 * the messages count from 0.
 */
#include "dash/settings_panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/file_util.h"
#include "core/json_reader.h"

namespace dravik {

namespace {

// Upper limit handed to read_text_file() for a panel file.
constexpr std::size_t MAX_PANEL_BYTES = 1024 * 1024;

SettingKind kind_of(const std::string& name, std::size_t index) {
    static const std::pair<const char*, SettingKind> KINDS[] = {
        {"heading", SettingKind::heading}, {"text", SettingKind::text},
        {"choice", SettingKind::choice},   {"toggle", SettingKind::toggle},
        {"number", SettingKind::number},   {"thresholds", SettingKind::thresholds},
        {"range", SettingKind::range}};
    for (const auto& [n, k] : KINDS)
        if (name == n) return k;
    throw SettingsPanelError(fmt::format("item {}: unknown kind \"{}\"", index, name));
}

// A missing field gives empty text unless it is required, but a field that is present with another
// type is an error either way. Empty text passes here; callers that need more check it themselves.
std::string string_field(const nlohmann::json& item, const char* field, std::size_t index,
                         bool required) {
    const auto it = item.find(field);
    if (it == item.end()) {
        if (required) throw SettingsPanelError(fmt::format("item {}: no \"{}\"", index, field));
        return {};
    }
    if (!it->is_string())
        throw SettingsPanelError(fmt::format("item {}: \"{}\" is not text", index, field));
    return it->get<std::string>();
}

// A JSON default for the structured editors must itself be JSON text.
void check_json_default(const SettingItem& item, std::size_t index) {
    try {
        // Valid JSON that is not an object is thrown as a JsonReadError too, so both failures end
        // in the one message below that names the item.
        if (!read_json(item.default_value).is_object()) throw JsonReadError(0, "not an object");
    } catch (const JsonReadError&) {
        throw SettingsPanelError(
            fmt::format("item {} ({}): the default is not a JSON object", index, item.key));
    }
}

}  // namespace

// Headings have no key and are left out. Values stay text as stored, so a toggle gives "1" rather
// than true or the number 1.
nlohmann::json SettingsPanel::defaults() const {
    nlohmann::json prefs = nlohmann::json::object();
    for (const auto& item : items)
        if (!item.key.empty()) prefs[item.key] = item.default_value;
    return prefs;
}

SettingsPanel read_settings_panel(std::string_view text) {
    nlohmann::json doc;
    try {
        doc = read_json(text);
    } catch (const JsonReadError& e) {
        throw SettingsPanelError(fmt::format("not JSON: {}", e.what()));
    }
    if (!doc.is_object()) throw SettingsPanelError("not a JSON object");
    SettingsPanel panel;
    const auto section = doc.find("section");
    const auto prefs = doc.find("prefs");
    const auto items = doc.find("items");
    // Each lookup is compared with end() before it is used, since a missing field has nothing to
    // dereference.
    if (section == doc.end() || !section->is_string() || prefs == doc.end() || !prefs->is_string())
        throw SettingsPanelError("\"section\" and \"prefs\" must be text");
    if (items == doc.end() || !items->is_array())
        throw SettingsPanelError("\"items\" must be a list");
    panel.section = section->get<std::string>();
    panel.prefs_key = prefs->get<std::string>();
    // Keys seen so far. A repeated key would make two items edit one preference, and defaults()
    // would keep only the later default.
    std::set<std::string> keys;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const nlohmann::json& raw = (*items)[i];
        if (!raw.is_object()) throw SettingsPanelError(fmt::format("item {}: not an object", i));
        SettingItem item;
        item.kind = kind_of(string_field(raw, "kind", i, true), i);
        item.label = string_field(raw, "label", i, true);
        // Headings end here, before the key and default checks, which they could not pass.
        if (item.kind == SettingKind::heading) {
            panel.items.push_back(std::move(item));
            continue;
        }
        item.key = string_field(raw, "key", i, true);
        item.default_value = string_field(raw, "default", i, true);
        // The emptiness test comes first; insert() then reports through second whether the key is
        // new, so one call both checks and records it.
        if (item.key.empty() || !keys.insert(item.key).second)
            throw SettingsPanelError(
                fmt::format("item {}: key \"{}\" is empty or repeated", i, item.key));
        if (item.kind == SettingKind::choice) {
            const auto choices = raw.find("choices");
            if (choices == raw.end() || !choices->is_array() || choices->empty())
                throw SettingsPanelError(
                    fmt::format("item {} ({}): \"choices\" must be a non-empty list", i, item.key));
            for (const auto& c : *choices) {
                if (!c.is_string())
                    throw SettingsPanelError(
                        fmt::format("item {} ({}): a choice is not text", i, item.key));
                item.choices.push_back(c.get<std::string>());
            }
            // The default must match a choice exactly, including case, so that the panel never
            // starts on a value its list does not offer. This also has to wait until the whole
            // list is read.
            if (std::find(item.choices.begin(), item.choices.end(), item.default_value) ==
                item.choices.end())
                throw SettingsPanelError(
                    fmt::format("item {} ({}): the default is not a choice", i, item.key));
        }
        if (item.kind == SettingKind::toggle && item.default_value != "0" &&
            item.default_value != "1")
            throw SettingsPanelError(
                fmt::format("item {} ({}): a toggle's default is \"0\" or \"1\"", i, item.key));
        if (item.kind == SettingKind::number) {
            // Both bounds are required, which is what lets the comparison after the loop
            // dereference min and max without a check. Equal bounds are accepted.
            for (const char* bound : {"min", "max"}) {
                const auto b = raw.find(bound);
                if (b == raw.end() || !b->is_number())
                    throw SettingsPanelError(
                        fmt::format("item {} ({}): \"{}\" must be a number", i, item.key, bound));
                (std::string(bound) == "min" ? item.min : item.max) = b->get<double>();
            }
            if (*item.min > *item.max)
                throw SettingsPanelError(
                    fmt::format("item {} ({}): \"min\" is above \"max\"", i, item.key));
        }
        // These two kinds store an object as text, so the default is a string such as "{}" and not
        // a nested object. Only its being an object is checked here, not which fields it has.
        if (item.kind == SettingKind::thresholds || item.kind == SettingKind::range)
            check_json_default(item, i);
        panel.items.push_back(std::move(item));
    }
    return panel;
}

// The name is used twice, for the folder and for the start of the file name.
std::string gauge_settings_path(const std::string& resource_dir, const std::string& name) {
    return join_path(join_path(join_path(resource_dir, "gauge"), name), name + "_settings.json");
}

SettingsPanel load_gauge_settings_panel(const std::string& resource_dir, const std::string& name) {
    const std::string path = gauge_settings_path(resource_dir, name);
    std::string why;
    const auto text = read_text_file(path, MAX_PANEL_BYTES, why);
    if (!text) throw SettingsPanelError(path + ": " + why);
    try {
        return read_settings_panel(*text);
    } catch (const SettingsPanelError& e) {
        // Thrown again with the path in front, because read_settings_panel() only sees the text
        // and cannot say which file was wrong.
        throw SettingsPanelError(path + ": " + e.what());
    }
}

}  // namespace dravik
