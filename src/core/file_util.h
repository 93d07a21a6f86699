#pragma once
#include <optional>
#include <string>

namespace dravik {

// Writes the whole file through a temporary file and a rename, so a crash or
// power loss mid-write leaves either the old file or the new one, never a
// truncated mix. Returns an error text, empty on success.
std::string write_file_atomically(const std::string& path, const std::string& content);

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> read_file(const std::string& path);

// Joins two path pieces with one separator.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace dravik
