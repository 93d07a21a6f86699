/*
 * Checks how a folder's contents are listed and how a path is stepped up one level. The two
 * listing tests build fresh temporary folders on the real file system and compare names, order and
 * counts. A folder that cannot be read is reported as text in the result's error, with no entries,
 * rather than as an exception.
 */
#include "core/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

TEST(FolderListing, FoldersFirstThenMatchingFilesSorted) {
    test::TempDir dir;
    for (const char* f : {"b.json", "a.json", "c.txt", ".hidden.json", "A.JSON"})
        std::ofstream(fs::path(dir.path()) / f) << "x";
    fs::create_directory(fs::path(dir.path()) / "zeta");
    fs::create_directory(fs::path(dir.path()) / "alpha");
    fs::create_directory(fs::path(dir.path()) / ".git");
    const auto listing = list_folder(dir.path(), {"*.json"});
    ASSERT_TRUE(listing.error.empty());
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : listing.entries) got.emplace_back(e.name, e.is_folder);
    const std::vector<std::pair<std::string, bool>> want = {
        {"alpha", true}, {"zeta", true}, {"a.json", false}, {"b.json", false}};
    EXPECT_EQ(got, want);
    // Two folders plus a.json, b.json, c.txt and A.JSON make six: names that start with a dot stay
    // out even without a pattern.
    EXPECT_EQ(list_folder(dir.path(), {}).entries.size(), 6u) << "no pattern: every file";
    // Patterns filter files only and respect case, so this leaves both folders, c.txt and A.JSON.
    EXPECT_EQ(list_folder(dir.path(), {"*.txt", "*.JSON"}).entries.size(), 4u);
}

TEST(FolderListing, UnreadableFolderGivesAMessage) {
    test::TempDir dir;
    const auto missing = list_folder(dir.file("gone"), {});
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_NE(missing.error.find("Cannot read folder"), std::string::npos);
    EXPECT_NE(missing.error.find("gone"), std::string::npos);
    std::ofstream(fs::path(dir.path()) / "file") << "x";
    EXPECT_FALSE(list_folder(dir.file("file"), {}).error.empty()) << "a file is not a folder";
}

TEST(FolderListing, ParentFolder) {
    EXPECT_EQ(parent_folder("/a/b"), "/a");
    EXPECT_EQ(parent_folder("/a/b/"), "/a");
    EXPECT_EQ(parent_folder("/a"), "/");
    EXPECT_EQ(parent_folder("/"), "/");
}

}  // namespace
}  // namespace dravik
