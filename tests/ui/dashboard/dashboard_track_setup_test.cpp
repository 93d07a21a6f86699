// The dashboard's track set-up check end to end: a GPS fix near the only
// library track writes that track to the logger and remembers it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "config/dvx_config.h"
#include "dash/track_setup.h"
#include "dash_fixture.h"
#include "library/track_manager.h"
#include "library/track_map.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/popup.h"
#include "ui/trackmap/track_map_view.h"
#include "ui/tracks/track_builder_view.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

// Builds a status message as the logger sends it, with quality, latitude and longitude under
// status.GPS. These tests pass quality 0 for no fix and 1 or 2 for a fix.
Json gps_status(int quality, double lat, double lon) {
    return {{"status", {{"GPS", {{"qual", quality}, {"lat", lat}, {"lon", lon}}}}}};
}

// Runs the automatic path: with detection on and a single track near the fix, the track is sent
// without a question to the user. The later steps then check two cases in which nothing more may
// be sent.
TEST(DashboardTrackSetup, AFixNearTheOnlyTrackWritesItToTheLogger) {
    test::DashFixture f;
    TrackManager library(f.dir.file("data"), f.dir.file("base"), "http://127.0.0.1:1");
    TrackMap ring;
    ring.track_id = "ring";
    ring.name = "Alpine Ring";
    ring.created = "2015-03-01T10:00:00Z";
    // Eight points 0.785 rad (about 45 degrees) apart make an oval around 47.2197, 14.7647. The
    // first, at i = 0, is 47.2217, 14.7647, some 200 m north of the fix used below.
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
    // Keeps each message in the order sent, so the checks below can test the sequence as well as
    // the content.
    links.send_to_device = [&](const Message& m) { sent.push_back(m); };
    links.device_connected = [&] { return connected; };
    f.view->set_links(links);
    DvxConfig config;
    config.trackConfig.autoDetect = 1;
    f.view->on_config_updated(config);
    EXPECT_TRUE(sent.empty()) << "no GPS fix yet";

    f.view->status_updated(gps_status(0, 0, 0));
    f.view->status_updated(gps_status(1, 47.2199, 14.7650));  // the fix arrives
    // One track change makes exactly two messages, and their order counts: the track configuration
    // goes first, then flashCfg.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].contains("setTrackCfg"));
    EXPECT_EQ(sent[0]["setTrackCfg"]["trackCfg"]["track"]["id"], ring.short_id());
    EXPECT_EQ(sent[1], Json::parse(R"({"flashCfg":null})"));
    // The view writes the chosen track into the config object it was handed, so the caller's copy
    // and the logger agree afterwards.
    EXPECT_EQ(config.trackConfig.track.track_id(), ring.short_id());
    EXPECT_EQ(f.prefs.get_last_selected_track_id(), ring.short_id());

    // Set moments ago: a new fix (after losing it) leaves it alone.
    f.view->status_updated(gps_status(0, 0, 0));
    f.view->status_updated(gps_status(2, 47.2199, 14.7650));
    EXPECT_EQ(sent.size(), 2u);

    // Detection off on the logger: nothing happens.
    f.prefs.set_last_selected_track(0, 0);
    // The remembered track was cleared just above, so the rule about a track set moments ago
    // cannot be what keeps the count at two.
    config.trackConfig.autoDetect = 0;
    f.view->on_config_updated(config);
    EXPECT_EQ(sent.size(), 2u);
}

// Covers the manual path: two nearby tracks are ambiguous, so nothing is sent until the user
// clicks one in the preferences. That click must then send the same two messages as the automatic
// path.
TEST(DashboardTrackSetup, ChoosingADetectedTrackWritesItToTheLogger) {
    test::DashFixture f;
    TrackManager library(f.dir.file("data"), f.dir.file("base"), "http://127.0.0.1:1");
    for (int k = 0; k < 2; ++k) {  // two tracks nearby: the user chooses
        TrackMap t;
        t.track_id = "ring" + std::to_string(k);
        t.name = k ? "Alpine Club" : "Alpine Ring";
        t.created = k ? "2016-03-01T10:00:00Z" : "2015-03-01T10:00:00Z";
        // The second oval's centre is 0.01 degrees of latitude, about 1.1 km, north of the first,
        // so both count as near the fix.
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
    // Row 1 is ring0, as the order checked above shows. visualRect answers in viewport
    // coordinates, so the click has to go to the viewport and not to the list itself.
    const QRect row = browser->list()->visualRect(browser->list()->model()->index(1, 0));
    QTest::mouseClick(browser->list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["setTrackCfg"]["trackCfg"]["track"]["id"],
              library.get_track_by_id("ring0")->short_id());
    EXPECT_EQ(sent[1], Json::parse(R"({"flashCfg":null})"));
    EXPECT_EQ(config.trackConfig.track.track_id(), library.get_track_by_id("ring0")->short_id());
}

// A dashboard over a library whose one track lies far away, on a logger
// that detects tracks itself.
struct FarFromTheLibrary {
    // Must stay declared before library, which takes its directories from f.dir: members are
    // initialised in the order of their declaration.
    test::DashFixture f;
    TrackManager library{f.dir.file("data"), f.dir.file("base"), "http://127.0.0.1:1"};
    std::vector<Json> sent;
    DvxConfig config;
    // The library's track at 52.0, -1.0 is more than a thousand kilometres from this point, so no
    // track matches a fix here.
    const GeoPoint here{47.2200, 14.7650};

    FarFromTheLibrary() {
        TrackMap far;
        far.track_id = "far";
        far.name = "Far Away";
        far.created = "2015-03-01T10:00:00Z";
        far.map_points = {{52.0, -1.0}, {52.002, -1.0}, {52.002, -1.003}, {52.0, -1.0}};
        far.start_finish_point = far.map_points.front();
        library.add_track(far);
        f.tracks = &library;
        f.open();
        ui::DashboardLinks links;
        // The lambda keeps this object's address, so the struct has to stay where it was built and
        // must not be copied or moved.
        links.send_to_device = [this](const Message& m) { sent.push_back(m); };
        links.device_connected = [] { return true; };
        f.view->set_links(links);
        config.trackConfig.autoDetect = 1;
        f.view->on_config_updated(config);
    }
    // Loses the fix and then gets it back, so each call counts as a new fix. Returns the set-up
    // dialog, or nullptr if the view did not open one.
    ui::Popup* fix_here() {
        f.view->status_updated(gps_status(0, 0, 0));
        f.view->status_updated(gps_status(1, here.latitude, here.longitude));
        return f.view->track_setup_dialog();
    }
    // The logger's GPS channels, with their precision.
    void gps_meta() {
        // The positions below move in steps of 5 m, about 0.000045 degrees of latitude, so the
        // coordinates need this many decimals to keep neighbouring points apart.
        ChannelMetaCollection c;
        c.fromJson(nlohmann::ordered_json::parse(
            R"([{"nm":"GPSQual","ut":"","min":0,"max":5,"prec":0,"sr":10},
                {"nm":"Latitude","ut":"","min":-90,"max":90,"prec":7,"sr":10},
                {"nm":"Longitude","ut":"","min":-180,"max":180,"prec":7,"sr":10}])"));
        f.decoder.metas = c;
        f.bus->update_channel_meta(c);
    }
    // The logger's positions on the data bus, `north` metres from here, on a
    // curve to the east.
    void position(double north) {
        // The eastward offset grows with the square of the way north: 100 m at north = 200 and 400
        // m at north = 400. Metres become degrees with 111195 m per degree of latitude and about
        // 75000 m per degree of longitude at this latitude.
        const double east = north * north / 400;
        f.cycle({{"GPSQual", 2},
                 {"Latitude", here.latitude + north / 111195.0},
                 {"Longitude", here.longitude + east / 75000.0}});
    }
    // Presses the builder's choice with this text. A missing button fails the ASSERT and leaves
    // the helper before the click would use a null pointer.
    void click(const QString& text) {
        QPushButton* b = f.view->track_setup_builder()->choice_button(text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Counts a bubble only while it is visible, since a hidden one may still be a child of the
    // window.
    bool lap_setup_hint_shown() {
        for (auto* bubble : f.window.findChildren<ui::HelpBubble*>())
            if (bubble->isVisible()) return true;
        return false;
    }
};

TEST(DashboardTrackSetup, NowhereKnownTheBuilderAsksAndClosesByItselfAfterTenSeconds) {
    FarFromTheLibrary d;
    ui::Popup* dialog = d.fix_here();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(d.f.view->track_setup_builder()->step(), ui::TrackBuilderView::Step::create_prompt);
    EXPECT_EQ(dialog->title_label()->text(), "Create a new track?");
    EXPECT_LE(dialog->card()->width(), 500);
    test::save_picture(d.f.window, "dashboard_track_setup_prompt.png");

    // The two steps bracket the limit: at 9.9 s the prompt must still be there, at 10.1 s it must
    // be gone.
    test::advance_gui(9900);
    ASSERT_TRUE(d.f.view->track_setup_dialog()) << "still open before 10 s";
    test::advance_gui(200);
    EXPECT_FALSE(d.f.view->track_setup_dialog()) << "closed by itself";
    EXPECT_TRUE(d.sent.empty());
    // The place is stored as a preference and parsed back here; it has to come back equal to the
    // fix that raised the question.
    const auto declined = parse_cancelled_location(d.f.prefs.get_user_cancelled_location());
    ASSERT_TRUE(declined);
    EXPECT_EQ(*declined, d.here) << "this place is remembered as declined";
    EXPECT_EQ(d.f.prefs.get_last_selected_track_id(), 0);
    EXPECT_TRUE(d.lap_setup_hint_shown());

    // A new fix at the same place does not ask again.
    EXPECT_EQ(d.fix_here(), nullptr);
}

TEST(DashboardTrackSetup, NoThanksDeclinesTheTrackAtThisPlace) {
    FarFromTheLibrary d;
    ASSERT_NE(d.fix_here(), nullptr);
    d.click("No thanks");
    // Far less than the ten seconds after which the prompt closes by itself, so it is the press
    // that closed it.
    test::advance_gui(600);
    EXPECT_FALSE(d.f.view->track_setup_dialog());
    EXPECT_TRUE(parse_cancelled_location(d.f.prefs.get_user_cancelled_location()));
    EXPECT_TRUE(d.sent.empty());
}

// Goes through the whole builder: prompt, track type, recording from the data bus, name and
// finish. The new track must then reach the library, the logger, the config and the preferences
// under the same short id.
TEST(DashboardTrackSetup, ATrackBuiltFromTheLoggersPositionsIsAddedAndSetOnTheLogger) {
    FarFromTheLibrary d;
    d.gps_meta();
    ui::Popup* dialog = d.fix_here();
    ASSERT_NE(dialog, nullptr);
    d.click("Let's go");
    // Longer than the ten-second limit, which shows that the countdown ends once the user leaves
    // the prompt.
    test::advance_gui(12000);
    ASSERT_EQ(d.f.view->track_setup_dialog(), dialog) << "past its first screen it stays";
    QTest::mouseClick(d.f.view->track_setup_builder()->findChild<QPushButton*>("circuit"),
                      Qt::LeftButton);
    ui::TrackMapCreatorScreen* rec = d.f.view->track_setup_builder()->recorder();
    // This one position comes before the recording and enables the start button.
    d.position(0);
    ASSERT_TRUE(rec->start_button()->isEnabled()) << "a position came from the data bus";
    QTest::mouseClick(rec->start_button(), Qt::LeftButton);
    // Sends 40 positions up to 200 m north, then the sector button marks the place, and the next
    // loop sends 40 more up to 400 m.
    for (int m = 5; m <= 200; m += 5) d.position(m);
    QTest::mouseClick(rec->sector_button(), Qt::LeftButton);
    for (int m = 205; m <= 400; m += 5) d.position(m);
    test::advance_gui(300);
    test::save_picture(d.f.window, "dashboard_track_setup_recording.png");
    QTest::mouseClick(rec->finish_button(), Qt::LeftButton);
    QTest::mouseClick(rec->finish_button(), Qt::LeftButton);
    d.f.view->track_setup_builder()->name_field()->setText("Car Park");
    d.click("Finish");
    test::advance_gui(600);

    EXPECT_FALSE(d.f.view->track_setup_dialog());
    // The test does not know the new track's id, so it finds the track by the name typed above.
    // Collecting all matches also shows that it was added just once.
    std::vector<std::string> ids;
    for (const auto& id : d.library.track_ids())
        if (d.library.get_track_by_id(id)->name == "Car Park") ids.push_back(id);
    ASSERT_EQ(ids.size(), 1u) << "added to the library";
    const auto built = d.library.get_track_by_id(ids[0]);
    ASSERT_EQ(d.sent.size(), 2u);
    EXPECT_EQ(d.sent[0]["setTrackCfg"]["trackCfg"]["track"]["id"], built->short_id());
    EXPECT_EQ(d.sent[1], Json::parse(R"({"flashCfg":null})"));
    EXPECT_EQ(built->sector_points.size(), 1u);
    // 80 positions followed the start, so a limit of 70 leaves room for a few that are not kept.
    EXPECT_GT(built->map_points.size(), 70u) << "a point every 5 m over 400 m";
    EXPECT_EQ(d.config.trackConfig.track.track_id(), built->short_id());
    EXPECT_EQ(d.f.prefs.get_last_selected_track_id(), built->short_id());
    // With nothing declined the preference still parses, but to a point that is not valid, so the
    // check is on the point and not on whether there is a value.
    EXPECT_FALSE(parse_cancelled_location(d.f.prefs.get_user_cancelled_location())->valid())
        << "nothing declined";
}

}  // namespace
}  // namespace dravik
