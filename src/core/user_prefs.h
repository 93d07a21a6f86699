#pragma once
// The preference store: named sections of text options plus structured JSON
// sections, persisted as one file, "prefs.json", in the data directory.
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/pref_value.h"

namespace dravik {

// A getter or set_pref on a section that does not exist.
class NoSectionError : public std::runtime_error {
  public:
    explicit NoSectionError(const std::string& section)
        : std::runtime_error("No section: '" + section + "'") {}
};

class UserPrefs {
  public:
    using Json = nlohmann::json;  // keys sorted, as the file is written

    UserPrefs(std::string data_dir, std::string user_files_dir);
    virtual ~UserPrefs() = default;
    UserPrefs(const UserPrefs&) = delete;
    UserPrefs& operator=(const UserPrefs&) = delete;

    // Installs defaults, reads the file and validates. Run once after construction.
    void load();

    // ---- options ----
    std::optional<std::string> get_pref(const std::string& section,
                                        const std::string& option) const;
    std::string get_pref(const std::string& section, const std::string& option,
                         const std::string& default_value) const;
    bool get_pref_bool(const std::string& section, const std::string& option,
                       bool default_value) const;
    long long get_pref_int(const std::string& section, const std::string& option,
                           long long default_value) const;
    double get_pref_float(const std::string& section, const std::string& option,
                          double default_value) const;
    std::vector<std::string> get_pref_list(
        const std::string& section, const std::string& option,
        const std::vector<std::string>& default_value = {}) const;
    // Stores the text form; saves and raises on_pref_change when it differs from
    // the stored text (a missing option or a non-text value always differs).
    void set_pref(const std::string& section, const std::string& option, const PrefValue& value);
    void set_pref_list(const std::string& section, const std::string& option,
                       const std::vector<std::string>& values);
    void init_pref_section(const std::string& section);
    bool has_section(const std::string& section) const;
    // Every option as (section, option, value), sorted.
    std::vector<std::tuple<std::string, std::string, std::string>> all_options() const;

    // ---- structured sections ----
    Json get_pref_section(const std::string& section);
    Json get_pref_dict(const std::string& section, const std::string& option);
    void set_pref_dict(const std::string& section, const std::string& option, const Json& value);
    void remove_pref(const std::string& section, const std::string& option);

    // ---- file ----
    // Writes prefs.json; returns the error text, empty on success (the error is logged too).
    std::string save();
    // Merges a preference object (as written to the file), validates and saves.
    void import_prefs(const Json& prefs);
    // The preference object as written to the file.
    Json export_prefs() const;
    std::string to_json() const;

    const std::string& data_dir() const { return data_dir_; }
    const std::string& user_files_dir() const { return user_files_dir_; }
    const std::string& prefs_file() const { return prefs_file_; }

    Event<const std::string&, const std::string&, const PrefValue&> on_pref_change;

  protected:
    // Hooks for specialised stores.
    virtual void install_defaults() {}
    // Reads the structured members of a loaded preference object.
    virtual void load_structured(const Json& prefs);
    // The structured members to write (general_prefs is added by the caller).
    virtual Json structured_for_save() const;
    virtual void validate() {}

    // Sets a default without overwriting and without an event.
    void set_default(const std::string& section, const std::string& option,
                     const std::string& value);
    // Writes general_prefs options into the store, raising events for changed ones.
    void merge_general_prefs(const Json& general);
    void apply_prefs_object(const Json& prefs);

    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::map<std::string, std::string>> options_;
    Json prefs_dict_ = Json::object();

  private:
    std::string data_dir_;
    std::string user_files_dir_;
    std::string prefs_file_;
};

// Makes the store for SystemSettings: (data directory, user-files directory).
using UserPrefsFactory =
    std::function<std::unique_ptr<UserPrefs>(const std::string&, const std::string&)>;

}  // namespace dravik
