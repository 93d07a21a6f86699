// The dashboard's track set-up check end to end: a GPS fix near the only
// library track writes that track to the logger and remembers it.
#include <gtest/gtest.h>

#include "config/dvx_config.h"
#include "dash_fixture.h"
#include "library/track_manager.h"
#include "library/track_map.h"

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

}  // namespace
}  // namespace dravik
