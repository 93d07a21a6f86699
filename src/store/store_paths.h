#pragma once
// Where the command-line tools find the session database and the migration
// scripts when they are not told.
#include <string>

namespace dravik::store_paths {

// The preference datastore_location (datastore.sq3 in the user data folder).
std::string default_datastore_location();
// The folder holding resource/, found from the running program's folder.
std::string program_base_dir();

}  // namespace dravik::store_paths
