// Data initialisation on a manual clock: the application creates the track
// and preset managers, fills both libraries from the shipped defaults without
// the network, tells the track listeners, and logs each outcome.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <cstdlib>
#include <filesystem>

#include "app_fixture.h"

namespace dravik {
namespace {

using test::logged;

class LibraryInit : public test::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Any request to the cloud service would arrive here.
        ASSERT_TRUE(cloud.listen(QHostAddress::LocalHost, 0));
        ::setenv("DRAVIK_CLOUD_URL",
                 ("http://127.0.0.1:" + std::to_string(cloud.serverPort())).c_str(), 1);
    }
    void TearDown() override {
        AppFixture::TearDown();
        ::unsetenv("DRAVIK_CLOUD_URL");
    }
    void make_app() {
        QTcpServer probe;  // a device port nobody answers
        probe.listen(QHostAddress::LocalHost, 0);
        AppArgsResult args;
        args.values = {{"conn_type", "wifi"},
                       {"port", "127.0.0.1:" + std::to_string(probe.serverPort())}};
        AppOptions options{
            dir.path() + "/data", test::resource_base(), dir.path(),
            std::make_shared<FileKeyStore>(dir.file("secrets.json"), DravikApp::app_key)};
        app = std::make_unique<DravikApp>(ConnectionParams::production(), options, args, clock);
        app->on_tracks_updated.subscribe([this](TrackManager& m) {
            ++tracks_updated;
            tracks_seen = m.track_ids().size();
        });
    }

    QTcpServer cloud;
    int tracks_updated = 0;
    std::size_t tracks_seen = 0;
};

TEST_F(LibraryInit, BothLibrariesComeFromTheDefaultsAndTheListenersHear) {
    make_app();
    // Created at construction, empty until data initialisation.
    EXPECT_TRUE(app->track_manager().track_ids().empty());
    EXPECT_TRUE(app->preset_manager().presets()->empty());
    app->post_launch();
    EXPECT_TRUE(app->track_manager().track_ids().empty());  // nothing before the clock runs

    ASSERT_TRUE(test::wait_for(
        [&] { return tracks_updated > 0 && logged("DravikApp: Current presets loaded"); }, 10000,
        &clock));
    EXPECT_EQ(tracks_updated, 1);
    EXPECT_EQ(tracks_seen, 8u);
    EXPECT_TRUE(logged("DravikApp: Current tracks loaded"));
    EXPECT_TRUE(logged("TrackManager: No tracks found; loading defaults"));
    EXPECT_TRUE(logged("PresetManager: No presets found; loading defaults"));
    EXPECT_TRUE(logged("DravikApp:Datastore Path: "));
    EXPECT_EQ(app->preset_manager().presets()->size(), 9u);
    EXPECT_EQ(app->preset_manager().get_presets_by_type("DVX").size(), 1u);
    EXPECT_TRUE(app->track_manager().find_track_by_short_id(1561939201));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/data/venues/9001.json"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/data/presets/7001.json"));
    // Start-up never asked the cloud service for anything.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cloud.hasPendingConnections());
    EXPECT_FALSE(logged("Error initializing"));
}

TEST_F(LibraryInit, ABrokenPresetFileIsLoggedAndTheRestLoads) {
    std::filesystem::create_directories(dir.path() + "/data/presets");
    test::write_text(dir.path() + "/data/presets/1.json", "{ broken");
    test::write_text(dir.path() + "/data/presets/2.json",
                     R"({"id": 2, "name": "Kept", "mapping_type": "can"})");
    make_app();
    app->post_launch();
    ASSERT_TRUE(test::wait_for([&] { return logged("DravikApp: Error initializing presets: "); },
                               10000, &clock));
    EXPECT_TRUE(
        logged("DravikApp: Error initializing presets: Could not read preset files: 1.json"));
    EXPECT_FALSE(logged("DravikApp: Current presets loaded"));
    EXPECT_EQ(app->preset_manager().presets()->size(), 1u);  // not seeded: the folder held files
    EXPECT_EQ(app->preset_manager().get_preset_by_id(2)->name, "Kept");
    ASSERT_TRUE(test::wait_for([&] { return tracks_updated == 1; }, 10000, &clock));
}

}  // namespace
}  // namespace dravik
