#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace dravik {

// Writes the whole file through a temporary file and a rename, so a crash or
// power loss mid-write leaves either the old file or the new one, never a
// truncated mix. Returns an error text, empty on success.
std::string write_file_atomically(const std::string& path, const std::string& content);

// As write_file_atomically, for files holding secrets: the temporary file
// and the result are readable and writable by the owner only.
bool write_private_file(const std::string& path, const std::string& content, std::string& error);

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> read_file(const std::string& path);

// Reads a whole file of at most max_bytes. On failure returns nullopt and sets
// `error` to why, in words: no such file, a folder, too large, unreadable.
std::optional<std::string> read_text_file(const std::string& path, std::size_t max_bytes,
                                          std::string& error);

// Joins two path pieces with one separator.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace dravik
