/*
 * Lists one folder for browsing and finds the folder above a path. Entries are split into folders
 * and files while iterating, sorted separately and then joined. Patterns apply to files only, so
 * every visible sub-folder can still be entered.
 */
#include "core/folder_listing.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace dravik {

namespace fs = std::filesystem;

bool name_matches(const std::string& name, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        return ::fnmatch(p.c_str(), name.c_str(), FNM_PERIOD) == 0;
    });
}

FolderListing list_folder(const std::string& folder, const std::vector<std::string>& patterns) {
    FolderListing listing;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), fs::directory_options::none, ec);
    if (ec) {
        listing.error = "Cannot read folder " + folder + ": " + ec.message();
        return listing;
    }
    std::vector<FolderEntry> folders, files;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        // A separate error code keeps a failed type query from looking like a failed iteration;
        // such an entry is treated as a file.
        std::error_code type_ec;
        if (it->is_directory(type_ec)) {
            folders.push_back({name, true});
        } else if (name_matches(name, patterns)) {
            files.push_back({name, false});
        }
    }
    // A failed increment ends the loop as if the folder were finished, so only this check tells a
    // partial listing from a whole one.
    if (ec) {
        listing.error = "Cannot read folder " + folder + ": " + ec.message();
        return listing;
    }
    auto by_name = [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    listing.entries = std::move(folders);
    listing.entries.insert(listing.entries.end(), files.begin(), files.end());
    return listing;
}

std::string parent_folder(const std::string& folder) {
    fs::path path = fs::path(folder).lexically_normal();
    // A trailing slash leaves an empty last piece: "/a/b/" must become "/a/b" first, so that the
    // parent is "/a".
    if (path.has_filename() == false && path.has_parent_path() && path != path.root_path())
        path = path.parent_path();
    const fs::path parent = path.parent_path();
    return parent.empty() ? folder : parent.string();
}

}  // namespace dravik
