#pragma once
// A backup of every configuration read from a logger: configuration files in
// the data folder, one folder per serial number, the last
// CONFIG_BACKUPS_KEPT of each, readable by the owner only (they hold
// passwords and the streaming key). Each opens like any configuration file.
#include <cstdint>
#include <string>
#include <vector>

#include "config/dvx_config.h"

namespace dravik {

inline constexpr std::size_t CONFIG_BACKUPS_KEPT = 20;

struct ConfigBackup {
    std::string path;
    std::string date;  // local time of the read, "2026-12-19 22:41:07"
};

// data_dir/config_backups/<serial>; characters of the serial other than
// letters, digits, "-" and "_" become "_" (the serial comes from the logger).
std::string config_backup_folder(const std::string& data_dir, const std::string& serial);

// Writes the backup of `cfg` read at `seconds_since_1970` (local time names
// it) and removes all but the newest CONFIG_BACKUPS_KEPT. Returns the error,
// "" on success.
std::string save_config_backup(const std::string& data_dir, const DvxConfig& cfg,
                               const ConfigJson& app_prefs, std::int64_t seconds_since_1970);

// The backups of that serial, newest first.
std::vector<ConfigBackup> list_config_backups(const std::string& data_dir,
                                              const std::string& serial);

}  // namespace dravik
