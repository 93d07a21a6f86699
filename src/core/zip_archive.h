#pragma once
// ZIP archives: the default libraries shipped with the application are
// extracted from them, and the data generator writes them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dravik {

// Extracts every file entry of the archive into `dir` (created when missing).
// The archive is checked whole first: an entry whose name holds "..", starts
// with "/" or a drive, or that is a link refuses the whole archive, and
// nothing is written. Files are written through a temporary file and a rename.
// Returns an error text naming what was wrong, empty on success.
std::string extract_zip(const std::string& zip_path, const std::string& dir);

// Writes an archive of the given (name, content) entries in that order, each
// dated `mtime` (seconds since 1970), so the same input gives the same bytes.
std::string write_zip(const std::string& zip_path,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      std::int64_t mtime);

// An entry name that may be extracted: relative, no "..", no backslash, no drive.
bool is_safe_entry_name(const std::string& name);

}  // namespace dravik
