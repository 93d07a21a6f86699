/*
 * Keeps preferences in two stores, text options in options_ and JSON sections in prefs_dict_, and
 * writes both to one file. Loading installs the defaults, lays the file's values over them and
 * then validates; a malformed file is read section by section to keep what is still readable.
 * set_pref(), set_pref_dict() and remove_pref() change memory under mutex_ and rewrite the whole
 * file before they let go of it. The mutex is recursive because save() and export_prefs() lock it
 * again. Change events exist for text options only and are raised after the method has released
 * its own lock.
 */
#include "core/user_prefs.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"

namespace dravik {
namespace {

// Text of blanks alone gives an empty string, which the number getters turn into their default.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a non-ASCII byte can be
    // negative as a plain char, hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The text form of a JSON scalar from the file; nullopt for objects and arrays.
std::optional<std::string> scalar_text(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return PrefValue(v.get<bool>()).text();
    if (v.is_number_integer()) return PrefValue(v.get<long long>()).text();
    if (v.is_number_float()) return PrefValue(v.get<double>()).text();
    // A null counts as empty text, not as a missing option, so in a merge it replaces a default.
    if (v.is_null()) return std::string();
    return std::nullopt;
}

// The members of an object, each read on its own: a broken one is logged and
// left out. The members of general_prefs are sections too, so a broken one of
// those costs only that section.
nlohmann::json read_sections(std::string_view text, const std::string& outer, bool& refused) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, value] : split_json_object(text)) {
        try {
            // The right side is evaluated before out[name] creates the member, so a throw leaves
            // no empty entry behind.
            out[name] = read_json(value);
        } catch (const JsonReadError& e) {
            // Only the outermost call descends, so the recursion is one level deep. With a good
            // section "a" and a broken "b" inside, the result keeps "a" and the inner call logs
            // "general_prefs.b". If the value cannot even be split into members, the inner call
            // throws as well and all of general_prefs is dropped below.
            if (outer.empty() && name == "general_prefs") {
                try {
                    out[name] = read_sections(value, name, refused);
                    continue;
                } catch (const JsonReadError&) {
                }
            }
            log::error("UserPrefs: ignoring section {}: {}",
                       outer.empty() ? name : outer + "." + name, e.what());
            refused = true;
        }
    }
    return out;
}

// The preference object of the file's text, or nullopt when the text is not
// an object at all. `refused` tells whether a broken section was left out.
std::optional<nlohmann::json> read_prefs_text(std::string_view text, bool& refused) {
    try {
        auto prefs = read_json(text);
        // Well-formed text that is not an object, such as [1, 2], ends here; only malformed text
        // goes on to the reading by sections.
        if (prefs.is_object()) return prefs;
        return std::nullopt;
    } catch (const JsonReadError&) {
    }
    try {
        return read_sections(text, "", refused);
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

}  // namespace

// prefs_file_ is built from the member data_dir_, because the parameter has been moved from by
// then. This relies on the class declaring data_dir_ before prefs_file_.
UserPrefs::UserPrefs(std::string data_dir, std::string user_files_dir)
    : data_dir_(std::move(data_dir)),
      user_files_dir_(std::move(user_files_dir)),
      prefs_file_(join_path(data_dir_, "prefs.json")) {}

// Defaults go in first, so an option the file lacks keeps its default. Where the file differs from
// a default, an event is raised, and that happens before validate() runs. A missing file is no
// error: the defaults stand and are validated too.
void UserPrefs::load() {
    log::info("UserPrefs: Data Dir is: {}", data_dir_);
    install_defaults();
    const auto text = read_file(prefs_file_);
    if (!text) {
        log::info("Error loading preferences, using defaults. {}", "cannot read " + prefs_file_);
    } else {
        bool refused = false;
        const auto prefs = read_prefs_text(*text, refused);
        if (prefs)
            apply_prefs_object(*prefs);
        else
            log::error("Error loading preferences, using defaults. {}",
                       prefs_file_ + " is not a JSON object");
        if (!prefs || refused) {
            // Keep the damaged file for the user before the next save overwrites it.
            const std::string bad = prefs_file_ + ".bad";
            const std::string err = write_file_atomically(bad, *text);
            if (err.empty())
                log::warning("UserPrefs: kept the unreadable preference file as {}", bad);
        }
    }
    validate();
}

// The two parts are treated differently: the base load_structured() replaces the JSON sections as
// a whole, while text options are merged one by one. An import therefore drops JSON sections it
// does not mention but keeps options it does not mention.
void UserPrefs::apply_prefs_object(const Json& prefs) {
    load_structured(prefs);
    const auto general = prefs.find("general_prefs");
    if (general != prefs.end()) {
        if (general->is_object()) {
            merge_general_prefs(*general);
        } else {
            log::warning("UserPrefs: ignoring general_prefs: not an object");
        }
    }
}

void UserPrefs::load_structured(const Json& prefs) {
    std::lock_guard lock(mutex_);
    prefs_dict_ = prefs;
    // These options live in options_, and export_prefs() adds the member back from there.
    prefs_dict_.erase("general_prefs");
}

// Takes no lock of its own, since export_prefs() calls it with mutex_ held.
UserPrefs::Json UserPrefs::structured_for_save() const { return prefs_dict_; }

void UserPrefs::merge_general_prefs(const Json& general) {
    // Changes are gathered under the lock and announced after it, so a listener sees the finished
    // merge and not half of it.
    std::vector<std::tuple<std::string, std::string, std::string>> changed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [section, options] : general.items()) {
            if (!options.is_object()) {
                log::warning("UserPrefs: ignoring section {}: not an object", section);
                continue;
            }
            // Creates the section even when it holds no options, so the getters no longer throw
            // for it.
            auto& store = options_[section];
            for (const auto& [option, value] : options.items()) {
                const auto text = scalar_text(value);
                if (!text) {
                    log::warning("UserPrefs: ignoring {}:{}: not a text value", section, option);
                    continue;
                }
                auto it = store.find(option);
                if (it == store.end() || it->second != *text) {
                    store[option] = *text;
                    changed.emplace_back(section, option, *text);
                }
            }
        }
    }
    for (const auto& [section, option, text] : changed)
        on_pref_change.emit(section, option, PrefValue(text));
}

void UserPrefs::set_default(const std::string& section, const std::string& option,
                            const std::string& value) {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing value alone, but the section is created in either case.
    options_[section].emplace(option, value);
}

// A missing section throws while a missing option gives nullopt. The typed getters all read
// through here, so their default value covers a missing option, not a missing section.
std::optional<std::string> UserPrefs::get_pref(const std::string& section,
                                               const std::string& option) const {
    std::lock_guard lock(mutex_);
    auto sec = options_.find(section);
    if (sec == options_.end()) throw NoSectionError(section);
    auto it = sec->second.find(option);
    if (it == sec->second.end()) return std::nullopt;
    return it->second;
}

std::string UserPrefs::get_pref(const std::string& section, const std::string& option,
                                const std::string& default_value) const {
    return get_pref(section, option).value_or(default_value);
}

bool UserPrefs::get_pref_bool(const std::string& section, const std::string& option,
                              bool default_value) const {
    const auto text = get_pref(section, option);
    if (!text) return default_value;
    // " Yes " becomes "yes" and gives true; a text outside both lists, such as "2", gives the
    // default.
    const std::string v = lower(trim(*text));
    if (v == "1" || v == "yes" || v == "true" || v == "on") return true;
    if (v == "0" || v == "no" || v == "false" || v == "off") return false;
    return default_value;
}

long long UserPrefs::get_pref_int(const std::string& section, const std::string& option,
                                  long long default_value) const {
    const auto text = get_pref(section, option);
    if (!text) return default_value;
    std::string v = trim(*text);
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!v.empty() && v[0] == '+') v.erase(0, 1);
    long long result = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), result);
    // The whole text must be one number in range: "12 laps" stops early, "3.5" stops at the point
    // and a value too large for long long sets ec, so each gives the default.
    if (ec != std::errc() || ptr != v.data() + v.size() || v.empty()) return default_value;
    return result;
}

double UserPrefs::get_pref_float(const std::string& section, const std::string& option,
                                 double default_value) const {
    const auto text = get_pref(section, option);
    if (!text) return default_value;
    std::string v = trim(*text);
    if (!v.empty() && v[0] == '+') v.erase(0, 1);
    double result = 0;
    // Uses a point as the decimal mark in every locale: "2.5e3" gives 2500, while "2,5" stops at
    // the comma and gives the default. "inf" and "nan" parse as numbers, so callers can receive
    // them.
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), result);
    if (ec != std::errc() || ptr != v.data() + v.size() || v.empty()) return default_value;
    return result;
}

std::vector<std::string> UserPrefs::get_pref_list(
    const std::string& section, const std::string& option,
    const std::vector<std::string>& default_value) const {
    const auto text = get_pref(section, option);
    if (!text) return default_value;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "a,,b" gives "a", "" and "b": empty items are kept and blanks are not trimmed. An empty
    // stored text gives one empty item, not an empty list.
    for (;;) {
        const auto comma = text->find(',', start);
        parts.push_back(
            text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// The section must exist already, through a default, a merge or init_pref_section(). A failed save
// is only logged: the new value stays in memory and the event is still raised.
void UserPrefs::set_pref(const std::string& section, const std::string& option,
                         const PrefValue& value) {
    const std::string text = value.text();
    {
        std::lock_guard lock(mutex_);
        auto sec = options_.find(section);
        if (sec == options_.end()) throw NoSectionError(section);
        auto it = sec->second.find(option);
        // Only a text value can count as unchanged; other kinds are saved and announced even if
        // their text form matches.
        const bool same = value.is_text() && it != sec->second.end() && it->second == text;
        if (same) return;
        sec->second[option] = text;
        save();
    }
    // Raised outside the lock block, so other threads can use the store while listeners run.
    on_pref_change.emit(section, option, value);
}

// Items must not contain a comma, because get_pref_list() splits there. Unlike set_pref(), an
// unknown section is logged here and does not reach the caller as an exception.
void UserPrefs::set_pref_list(const std::string& section, const std::string& option,
                              const std::vector<std::string>& values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) joined += ',';
        joined += values[i];
    }
    try {
        set_pref(section, option, joined);
    } catch (const std::exception& e) {
        log::error("UserPrefs: failed to set preference list for {}:{} - {} {}", section, option,
                   joined, e.what());
    }
}

void UserPrefs::init_pref_section(const std::string& section) {
    std::lock_guard lock(mutex_);
    // Does nothing to a section that exists, so its options survive a repeated call.
    options_.try_emplace(section);
}

bool UserPrefs::has_section(const std::string& section) const {
    std::lock_guard lock(mutex_);
    return options_.count(section) > 0;
}

std::vector<std::tuple<std::string, std::string, std::string>> UserPrefs::all_options() const {
    std::lock_guard lock(mutex_);
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    for (const auto& [section, options] : options_)
        for (const auto& [option, value] : options) out.emplace_back(section, option, value);
    return out;
}

// Returns a copy, so changes to it do not reach the store. A missing or non-object section is
// replaced by an empty object in memory, which the next save writes out; this is why the method is
// not const.
UserPrefs::Json UserPrefs::get_pref_section(const std::string& section) {
    std::lock_guard lock(mutex_);
    if (!prefs_dict_.contains(section) || !prefs_dict_[section].is_object())
        prefs_dict_[section] = Json::object();
    return prefs_dict_[section];
}

UserPrefs::Json UserPrefs::get_pref_dict(const std::string& section, const std::string& option) {
    std::lock_guard lock(mutex_);
    if (!prefs_dict_.contains(section) || !prefs_dict_[section].is_object())
        prefs_dict_[section] = Json::object();
    Json& sec = prefs_dict_[section];
    // Only a missing option is filled with an empty object; an existing value is returned as it
    // is, whatever its JSON type.
    if (!sec.contains(option)) sec[option] = Json::object();
    return sec[option];
}

// Saves on each call, even for an equal value, and raises no event.
void UserPrefs::set_pref_dict(const std::string& section, const std::string& option,
                              const Json& value) {
    std::lock_guard lock(mutex_);
    if (!prefs_dict_.contains(section) || !prefs_dict_[section].is_object())
        prefs_dict_[section] = Json::object();
    prefs_dict_[section][option] = value;
    save();
}

// Works on the JSON sections only; a text option with the same names stays in options_. The file
// is rewritten even if nothing was removed.
void UserPrefs::remove_pref(const std::string& section, const std::string& option) {
    std::lock_guard lock(mutex_);
    if (prefs_dict_.contains(section) && prefs_dict_[section].is_object())
        prefs_dict_[section].erase(option);
    save();
}

UserPrefs::Json UserPrefs::export_prefs() const {
    std::lock_guard lock(mutex_);
    Json prefs = structured_for_save();
    Json general = Json::object();
    for (const auto& [section, options] : options_) {
        Json sec = Json::object();
        // Values are written as JSON strings, so a number read from a hand-edited file comes back
        // as text after the next save.
        for (const auto& [option, value] : options) sec[option] = value;
        general[section] = std::move(sec);
    }
    prefs["general_prefs"] = std::move(general);
    return prefs;
}

// Indents by two spaces and escapes non-ASCII characters, so the file is plain ASCII.
std::string UserPrefs::to_json() const { return export_prefs().dump(2, ' ', true); }

std::string UserPrefs::save() {
    // Held through the write, so two threads cannot write the file at once and the text matches
    // one state of the store.
    std::lock_guard lock(mutex_);
    log::info("UserPrefs: Saving preferences");
    const std::string err = write_file_atomically(prefs_file_, to_json());
    if (!err.empty()) log::error("UserPrefs: could not save {}: {}", prefs_file_, err);
    return err;
}

// Anything but an object is ignored without saving. Validation comes before the save, so the file
// gets the corrected values, but events for merged options have gone out by then.
void UserPrefs::import_prefs(const Json& prefs) {
    if (!prefs.is_object()) return;
    apply_prefs_object(prefs);
    validate();
    save();
}

}  // namespace dravik
