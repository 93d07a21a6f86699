// The dashboard's track set-up check end to end: a GPS fix near the only
// library track writes that track to the logger and remembers it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListView>
#include <QTabWidget>
#include <QTest>

#include "config/dvx_config.h"
#include "dash_fixture.h"
#include "library/track_manager.h"
#include "library/track_map.h"
#include "ui/foundation/popup.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

Json gps_status(int quality, double lat, double lon) {
    return {{"status", {{"GPS", {{"qual", quality}, {"lat", lat}, {"lon", lon}}}}}};
}

TEST(DashboardTrackSetup, AFixNearTheOnlyTrackWritesItToTheLogger) {
    test::DashFixture f;
    TrackManager library(f.dir.file("data"), f.dir.file("base"), "http://127.0.0.1:1");
    TrackMap ring;
    ring.track_id = "ring";
    ring.name = "Alpine Ring";
    ring.created = "2015-03-01T10:00:00Z";
    for (int i = 0; i < 8; ++i)
        ring.map_points.emplace_back(47.2197 + 0.002 * std::cos(i * 0.785),
                                     14.7647 + 0.003 * std::sin(i * 0.785));
    ring.start_finish_point = ring.map_points.front();
    library.add_track(ring);
    f.tracks = &library;
    f.open();

    std::vector<Json> sent;
    bool connected = true;
    ui::DashboardLinks links;
    links.send_to_device = [&](const Message& m) { sent.push_back(m); };
    links.device_connected = [&] { return connected; };
    f.view->set_links(links);
    DvxConfig config;
    config.trackConfig.autoDetect = 1;
    f.view->on_config_updated(config);
    EXPECT_TRUE(sent.empty()) << "no GPS fix yet";

    f.view->status_updated(gps_status(0, 0, 0));
    f.view->status_updated(gps_status(1, 47.2199, 14.7650));  // the fix arrives
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].contains("setTrackCfg"));
    EXPECT_EQ(sent[0]["setTrackCfg"]["trackCfg"]["track"]["id"], ring.short_id());
    EXPECT_EQ(sent[1], Json::parse(R"({"flashCfg":null})"));
    EXPECT_EQ(config.trackConfig.track.track_id(), ring.short_id());
    EXPECT_EQ(f.prefs.get_last_selected_track_id(), ring.short_id());

    // Set moments ago: a new fix (after losing it) leaves it alone.
    f.view->status_updated(gps_status(0, 0, 0));
    f.view->status_updated(gps_status(2, 47.2199, 14.7650));
    EXPECT_EQ(sent.size(), 2u);

    // Detection off on the logger: nothing happens.
    f.prefs.set_last_selected_track(0, 0);
    config.trackConfig.autoDetect = 0;
    f.view->on_config_updated(config);
    EXPECT_EQ(sent.size(), 2u);
}

TEST(DashboardTrackSetup, ChoosingADetectedTrackWritesItToTheLogger) {
    test::DashFixture f;
    TrackManager library(f.dir.file("data"), f.dir.file("base"), "http://127.0.0.1:1");
    for (int k = 0; k < 2; ++k) {  // two tracks nearby: the user chooses
        TrackMap t;
        t.track_id = "ring" + std::to_string(k);
        t.name = k ? "Alpine Club" : "Alpine Ring";
        t.created = k ? "2016-03-01T10:00:00Z" : "2015-03-01T10:00:00Z";
        for (int i = 0; i < 8; ++i)
            t.map_points.emplace_back(47.2197 + 0.01 * k + 0.002 * std::cos(i * 0.785),
                                      14.7647 + 0.003 * std::sin(i * 0.785));
        t.start_finish_point = t.map_points.front();
        library.add_track(t);
    }
    f.tracks = &library;
    f.open();
    std::vector<Json> sent;
    ui::DashboardLinks links;
    links.send_to_device = [&](const Message& m) { sent.push_back(m); };
    links.device_connected = [] { return true; };
    f.view->set_links(links);
    DvxConfig config;
    config.trackConfig.autoDetect = 1;
    f.view->on_config_updated(config);
    f.view->status_updated(gps_status(1, 47.2199, 14.7650));
    EXPECT_TRUE(sent.empty());  // two nearby: nothing chosen by itself

    ui::Popup* prefs = f.view->open_preferences();
    auto* tabs = prefs->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(0), "Detected Tracks");
    auto* browser = prefs->findChild<ui::TracksBrowser*>();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->region_selector()->itemText(0), "Nearby");
    ASSERT_EQ(browser->shown_ids(), (std::vector<std::string>{"ring1", "ring0"}));
    test::save_picture(f.window, "dashboard_detected_tracks.png");
    const QRect row = browser->list()->visualRect(browser->list()->model()->index(1, 0));
    QTest::mouseClick(browser->list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["setTrackCfg"]["trackCfg"]["track"]["id"],
              library.get_track_by_id("ring0")->short_id());
    EXPECT_EQ(sent[1], Json::parse(R"({"flashCfg":null})"));
    EXPECT_EQ(config.trackConfig.track.track_id(), library.get_track_by_id("ring0")->short_id());
}

}  // namespace
}  // namespace dravik
