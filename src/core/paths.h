#pragma once
// Where Dravik keeps its files.
#include <string>

namespace dravik::paths {

// "dravik": the application class name without its trailing "App", lower case.
inline constexpr const char* kAppName = "dravik";

// Per-user application data directory: $XDG_DATA_HOME/dravik (or ~/.local/share/dravik).
std::string user_data_dir();
// Where preferences, the track library and the preset library live.
std::string get_default_data_dir();
// The desktop documents folder: "Documents" in the user's home folder.
std::string get_default_desktop_config_dir();
// Default folder for the user's own files (configurations, exports, firmware).
std::string get_default_user_files_dir();
// The folder that holds the resource/ tree: $DRAVIK_BASE_DIR when set, else the
// program's own folder or the nearest parent of it that has a resource/ folder
// (or, installed, a share/dravik/resource folder: then its share/dravik).
std::string resource_base_dir(const std::string& program_dir);
// Creates a directory and its parents; true when it exists afterwards.
bool ensure_dir(const std::string& dir);
bool is_dir(const std::string& path);

}  // namespace dravik::paths
