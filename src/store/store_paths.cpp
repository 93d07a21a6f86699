/*
 * Derives the database path from the user's saved preferences and the resource folder from the
 * program's location.
 */
#include "store/store_paths.h"

#include <QCoreApplication>

#include "core/dravik_user_prefs.h"
#include "core/paths.h"

namespace dravik::store_paths {

std::string default_datastore_location() {
    const std::string data_dir = paths::get_default_data_dir();
    paths::ensure_dir(data_dir);
    DravikUserPrefs prefs(data_dir, paths::get_default_user_files_dir());
    prefs.load();
    return prefs.datastore_location();
}

std::string program_base_dir() {
    // Qt knows the program's folder only once an application object exists; without one the search
    // starts at the current directory.
    const std::string program_dir = QCoreApplication::instance()
                                        ? QCoreApplication::applicationDirPath().toStdString()
                                        : std::string(".");
    return paths::resource_base_dir(program_dir);
}

}  // namespace dravik::store_paths
