/*
 * Builds the settings root: it takes over the directories, makes the channel catalogues, then
 * creates the preference store and loads it, so a constructed object has its preferences ready.
 */
#include "core/system_settings.h"

#include "core/file_util.h"
#include "core/logging.h"
#include "core/paths.h"

namespace dravik {

void AppConfig::setUserDir(const std::string& dir) {
    userDir_ = dir;
    log::info("AppConfig: using user storage directory: {}", dir);
}

SystemSettings::SystemSettings(std::string data_dir_in, std::string base_dir_in,
                               const UserPrefsFactory& factory, std::string user_files_dir)
    : data_dir(std::move(data_dir_in)),
      base_dir(std::move(base_dir_in)),
      systemChannels(base_dir),
      runtimeChannels(systemChannels) {
    if (user_files_dir.empty()) user_files_dir = paths::get_default_user_files_dir();
    paths::ensure_dir(data_dir);
    userPrefs = factory ? factory(data_dir, user_files_dir)
                        : std::make_unique<UserPrefs>(data_dir, user_files_dir);
    // load() calls virtual hooks such as install_defaults(), so it runs on the finished store;
    // inside the UserPrefs constructor a derived class's versions would not be reached.
    userPrefs->load();
}

std::string SystemSettings::resource_dir() const { return join_path(base_dir, "resource"); }

}  // namespace dravik
