#pragma once
// What a file browser shows of a folder: its sub-folders to move into and the
// files matching the browser's name patterns. Names come from the file
// system as raw bytes; a folder that cannot be read gives a message instead.
#include <string>
#include <vector>

namespace dravik {

struct FolderEntry {
    std::string name;  // as the file system has it (not necessarily UTF-8)
    bool is_folder = false;
};

struct FolderListing {
    std::vector<FolderEntry> entries;  // folders first, then files, each sorted by name
    std::string error;                 // why the folder could not be read; empty when it could
};

// Shell patterns such as "*.json"; none means every file. Hidden entries
// (names starting with ".") are left out.
bool name_matches(const std::string& name, const std::vector<std::string>& patterns);
FolderListing list_folder(const std::string& folder, const std::vector<std::string>& patterns);

// The folder above `folder` (itself at the root).
std::string parent_folder(const std::string& folder);

}  // namespace dravik
