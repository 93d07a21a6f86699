#pragma once
// The application's preference store: the option table with its defaults,
// the structured sections dashboard, dashboard_bar, analysis and alerts, the
// validation of the user's folders and the track-detection helpers.
#include "core/pref_keys.h"
#include "core/user_prefs.h"

namespace dravik {

class DravikUserPrefs : public UserPrefs {
  public:
    using UserPrefs::UserPrefs;

    // Convenience over a Key.
    std::string get(const prefs::Key& key, const std::string& default_value = {}) const {
        return get_pref(key.section, key.option, default_value);
    }
    void set(const prefs::Key& key, const PrefValue& value) {
        set_pref(key.section, key.option, value);
    }

    // ---- alert rules (channel name -> serialised rule collection) ----
    std::vector<std::string> get_all_alertrules_channels() const;
    Json get_alertrules(const std::string& channel) const;
    void set_alertrules(const std::string& channel, const Json& rules);
    void delete_alertrules(const std::string& channel);

    // ---- track detection ----
    long long get_last_selected_track_id() const;
    long long get_last_selected_track_timestamp() const;
    std::string get_user_cancelled_location() const;
    void set_last_selected_track(long long track_id, long long timestamp,
                                 const std::string& cancelled_location = "0,0");

    std::string datastore_location() const;
    static std::string get_default_connection_type();
    // Installs default_dir when the option is unset; replaces a folder that no
    // longer exists (through set_pref, so it is saved and announced).
    void check_set_default_dir(const std::string& section, const std::string& option,
                               const std::string& default_dir);

  protected:
    void install_defaults() override;
    void load_structured(const Json& prefs) override;
    Json structured_for_save() const override;
    void validate() override;
};

}  // namespace dravik
