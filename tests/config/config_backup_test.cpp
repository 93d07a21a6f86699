/*
 * Saves 22 backups of one logger's configuration into a temporary folder, then lists them and
 * opens the newest. The steps build on each other: the folder name comes from the serial, the
 * listing from that folder, and the opened file must hold what the last save wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_backups.h"
#include "config/config_file.h"
#include "support/config_fixture.h"
#include "support/test_support.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

TEST(ConfigBackups, TheLastTwentyOfEachLoggerAreKeptOwnerOnlyAndOpen) {
    test::TempDir dir;
    DvxConfig cfg = test::full_logger_config();
    cfg.versionConfig.serial = "../0417 x";  // from the logger: never a path of its own
    const std::int64_t start = 1766180000;
    for (int i = 0; i < 22; ++i) {
        // The rate alternates, so the opened file can be told from its neighbour: the last save
        // has i = 21, which is odd and gives 10.
        cfg.gpsConfig.sampleRate = i % 2 ? 10 : 25;
        ASSERT_EQ(save_config_backup(dir.path(), cfg, ConfigJson::object(), start + 60 * i), "");
    }
    const std::string folder = config_backup_folder(dir.path(), cfg.versionConfig.serial);
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(dir.path()) / "config_backups");
    // Two dots, the slash and the space each become an underscore, which keeps the folder directly
    // under config_backups.
    EXPECT_EQ(fs::path(folder).filename(), "___0417_x");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto backups = list_config_backups(dir.path(), cfg.versionConfig.serial);
    ASSERT_EQ(backups.size(), CONFIG_BACKUPS_KEPT);
    // Comparing paths works as a date order because later backups sort higher by name.
    EXPECT_GT(backups.front().path, backups.back().path) << "newest first";
    EXPECT_EQ(backups.front().date.size(), 19u) << backups.front().date;
    for (const auto& b : backups)
        EXPECT_EQ(fs::status(b.path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);

    // The newest opens like any configuration file.
    std::string error;
    const auto doc = read_config_file(backups.front().path, error);
    ASSERT_TRUE(doc) << error;
    DvxConfig opened;
    std::vector<std::string> warnings;
    ASSERT_EQ(open_config_file(*doc, opened, warnings), "");
    EXPECT_EQ(opened.gpsConfig.sampleRate, 10);
    EXPECT_TRUE(list_config_backups(dir.path(), "another").empty());
}

}  // namespace
}  // namespace dravik
