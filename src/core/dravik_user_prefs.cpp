/*
 * Fills in the preference store's defaults, loads and saves its structured sections, and repairs
 * folder settings. Two stores are in play: plain options, held as text by section and name, and
 * JSON sections for alerts, analysis and the dashboards. The loading and saving hooks handle the
 * JSON side, while validation works on the plain options. The setters for alert rules and for the
 * last track change memory under the mutex and then save at once, so each call is complete in
 * itself.
 */
#include "core/dravik_user_prefs.h"

#include "core/file_util.h"
#include "core/logging.h"
#include "core/paths.h"

namespace dravik {
namespace {

// The sections kept as JSON objects in prefs_dict_. Installing, loading and saving all loop over
// this list, so a name added here takes part in all three.
constexpr const char* kStructuredSections[] = {"alerts", "analysis", "dashboard", "dashboard_bar"};

}  // namespace

// Default values are text, numbers and switches included. The structured sections are added as
// empty objects only where missing, so content already there survives.
void DravikUserPrefs::install_defaults() {
    using namespace prefs;
    const std::string files = user_files_dir();
    const std::pair<Key, std::string> defaults[] = {
        {kDistanceUnits, "miles"},
        {kTemperatureUnits, "Fahrenheit"},
        {kShowLaptimes, "1"},
        {kStartupScreen, "Home Page"},
        {kPresetFileDir, files},
        {kConfigFileDir, files},
        {kDbcFileDir, files},
        {kExportFileDir, files},
        {kFirmwareDir, files},
        {kImportDatalogDir, files},
        {kSendTelemetry, "0"},
        {kRecordSession, "1"},
        {kGlobalHelp, "True"},
        {kConnType, get_default_connection_type()},
        {kDisplayOrientation, "Sensor Landscape"},
        {kLastDashScreen, "5x_gauge_view"},
        {kPitstopTimerEnabled, "1"},
        {kPitstopTimerTriggerSpeed, "5"},
        {kPitstopTimerAlertSpeed, "25"},
        {kPitstopTimerExitSpeed, "55"},
        {kPitToCarAlertsEnabled, "1"},
        {kPitToCarAlertsTimeout, "60"},
        {kAlertsDwellTime, "2"},
        {kAlertsMinimizeTime, "5"},
        {kRemoteDashNavEnabled, "1"},
        {kLastChannelMeta, "{}"},
        {kLastSelectedTrackId, "0"},
        {kLastSelectedTrackTimestamp, "0"},
        {kUserCancelledLocation, "0,0"},
        {kSelectedSessionsLaps, R"({"sessions": {}})"},
        {kSelectedAnalysisChannels, "Speed"},
        {kSetupEnabled, "1"},
    };
    init_pref_section(kHelp);
    for (const auto& [key, value] : defaults) set_default(key.section, key.option, value);
    std::lock_guard lock(mutex_);
    for (const char* section : kStructuredSections)
        if (!prefs_dict_.contains(section)) prefs_dict_[section] = Json::object();
}

// An absent section leaves the current one alone, and one that is not an object is skipped with a
// warning. Alerts are merged channel by channel, so channels missing from the input stay; the
// other sections are replaced whole.
void DravikUserPrefs::load_structured(const Json& prefs) {
    std::lock_guard lock(mutex_);
    for (const char* section : kStructuredSections) {
        auto it = prefs.find(section);
        if (it == prefs.end()) continue;
        if (!it->is_object()) {
            log::warning("DravikUserPrefs: ignoring {}: not an object", section);
            continue;
        }
        if (std::string(section) == "alerts") {
            // Each channel's rule collection is kept as its serialised form until
            // the alert engine owns it; a malformed entry is dropped, not fatal.
            for (const auto& [channel, rules] : it->items()) {
                if (rules.is_object() || rules.is_array())
                    prefs_dict_["alerts"][channel] = rules;
                else
                    log::warning("DravikUserPrefs: ignoring alert rules for {}", channel);
            }
        } else {
            prefs_dict_[section] = *it;
        }
    }
}

// Writes every structured section, using an empty object for one that is missing. It reads
// prefs_dict_ without locking here, so the caller must hold mutex_.
UserPrefs::Json DravikUserPrefs::structured_for_save() const {
    Json out = Json::object();
    for (const char* section : kStructuredSections) {
        auto it = prefs_dict_.find(section);
        out[section] = it != prefs_dict_.end() ? *it : Json::object();
    }
    return out;
}

// Folder options that are unset or point to a missing folder fall back to the user's files folder.
void DravikUserPrefs::validate() {
    log::info("DravikUserPrefs: Validating preferences");
    for (const prefs::Key& key :
         {prefs::kPresetFileDir, prefs::kConfigFileDir, prefs::kExportFileDir, prefs::kFirmwareDir,
          prefs::kImportDatalogDir}) {
        check_set_default_dir(key.section, key.option, user_files_dir());
    }
}

// Treats two cases differently. An unset or empty option is filled in memory only, with no save
// from here. A folder that has disappeared is replaced through set_pref.
void DravikUserPrefs::check_set_default_dir(const std::string& section, const std::string& option,
                                            const std::string& default_dir) {
    init_pref_section(section);
    const auto current = get_pref(section, option);
    if (!current || current->empty()) {
        log::info("DravikUserPrefs: setting default dir for {}:{} to {}", section, option,
                  default_dir);
        std::lock_guard lock(mutex_);
        options_[section][option] = default_dir;
        return;
    }
    // The comparison with the default matters when the default folder is missing too: without it,
    // each validation would set the same value again.
    if (!paths::is_dir(*current) && *current != default_dir) {
        log::info(
            "DravikUserPrefs: Current dir ({}) for {}:{} does not exist; setting default path {}",
            *current, section, option, default_dir);
        set_pref(section, option, default_dir);
    }
}

std::vector<std::string> DravikUserPrefs::get_all_alertrules_channels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    auto it = prefs_dict_.find("alerts");
    if (it != prefs_dict_.end())
        for (const auto& [channel, rules] : it->items()) out.push_back(channel);
    return out;
}

// An unknown channel gets a fresh record with its name and an empty rule list, so callers need no
// special case. That record is not stored: the channel is listed only after set_alertrules.
UserPrefs::Json DravikUserPrefs::get_alertrules(const std::string& channel) const {
    std::lock_guard lock(mutex_);
    auto it = prefs_dict_.find("alerts");
    if (it != prefs_dict_.end() && it->contains(channel)) return (*it)[channel];
    return Json{{"channel_name", channel}, {"alertrules", Json::array()}};
}

// Replaces the channel's whole collection rather than adding to it, so pass the complete set of
// rules.
void DravikUserPrefs::set_alertrules(const std::string& channel, const Json& rules) {
    std::lock_guard lock(mutex_);
    prefs_dict_["alerts"][channel] = rules;
    save();
}

void DravikUserPrefs::delete_alertrules(const std::string& channel) {
    // Erasing a channel that has no rules changes nothing, but the save still happens.
    std::lock_guard lock(mutex_);
    if (prefs_dict_.contains("alerts")) prefs_dict_["alerts"].erase(channel);
    save();
}

// Falls back to 0, the same value install_defaults sets, so "never selected" reads alike with or
// without a stored option.
long long DravikUserPrefs::get_last_selected_track_id() const {
    return get_pref_int(prefs::kLastSelectedTrackId.section, prefs::kLastSelectedTrackId.option, 0);
}

long long DravikUserPrefs::get_last_selected_track_timestamp() const {
    return get_pref_int(prefs::kLastSelectedTrackTimestamp.section,
                        prefs::kLastSelectedTrackTimestamp.option, 0);
}

std::string DravikUserPrefs::get_user_cancelled_location() const {
    return get(prefs::kUserCancelledLocation, "0,0");
}

// The three values belong together, so they change under one lock and are written with one save.
// Leaving out the cancelled location resets it to "0,0".
void DravikUserPrefs::set_last_selected_track(long long track_id, long long timestamp,
                                              const std::string& cancelled_location) {
    std::lock_guard lock(mutex_);
    // The getters look in each key's own section, so all three keys must belong to this one or
    // they would read something else.
    auto& section = options_[prefs::kTrackDetection];
    section[prefs::kLastSelectedTrackId.option] = std::to_string(track_id);
    section[prefs::kLastSelectedTrackTimestamp.option] = std::to_string(timestamp);
    section[prefs::kUserCancelledLocation.option] = cancelled_location;
    save();
}

std::string DravikUserPrefs::datastore_location() const {
    return join_path(data_dir(), "datastore.sq3");
}

std::string DravikUserPrefs::get_default_connection_type() { return prefs::kConnUsb; }

}  // namespace dravik
