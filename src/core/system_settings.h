#pragma once
// The settings root handed to most components.
#include <memory>
#include <string>

#include "core/user_prefs.h"
#include "live/channel_catalogues.h"

namespace dravik {

class AppConfig {
  public:
    const std::string& userDir() const { return userDir_; }
    void setUserDir(const std::string& dir);

  private:
    std::string userDir_ = ".";
};

class SystemSettings {
  public:
    // factory: makes the preference store (the generic UserPrefs when empty);
    // it is called with the data directory and the default user-files directory.
    SystemSettings(std::string data_dir, std::string base_dir, const UserPrefsFactory& factory = {},
                   std::string user_files_dir = {});

    const std::string data_dir;
    const std::string base_dir;
    SystemChannels systemChannels;
    RuntimeChannels runtimeChannels;
    std::unique_ptr<UserPrefs> userPrefs;
    AppConfig appConfig;

    // The resource folder: base_dir joined with "resource".
    std::string resource_dir() const;
};

// Widgets that depend on preferences implement this.
class SettingsListener {
  public:
    virtual ~SettingsListener() = default;
    virtual void settings_updated(SystemSettings& settings) = 0;
    virtual void user_preferences_updated(UserPrefs& prefs) = 0;
};

}  // namespace dravik
