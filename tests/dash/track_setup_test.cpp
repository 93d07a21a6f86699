// The track set-up check's decisions over a small track library.
#include "dash/track_setup.h"

#include <gtest/gtest.h>

#include "config/track_config.h"
#include "core/dravik_user_prefs.h"
#include "library/track_map.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Members are built in declaration order, so dir has to stay first: prefs and tracks take their
// paths from it. The id, name and created texts in the constructor are test data, while config,
// in, tracks, prefs and now are the full input of decide(), so a test changes one of them and asks
// again.
struct SetupFixture {
    test::TempDir dir;
    DravikUserPrefs prefs{dir.file("prefs"), dir.file("prefs")};
    TrackManager tracks{dir.file("data"), dir.file("base"), "http://127.0.0.1:1"};
    TrackConfig config;
    TrackSetupInputs in;
    const std::int64_t now = 1800000000;

    SetupFixture() {
        prefs.load();
        add("lonely", "Lonely Ring", GeoPoint(47.2197, 14.7647), "2015-03-01T10:00:00Z");
        add("twin-a", "Twin A", GeoPoint(52.0700, -1.0160), "2016-03-01T10:00:00Z");
        add("twin-b", "Twin B", GeoPoint(52.0720, -1.0140), "2017-03-01T10:00:00Z");
        // From here on the inputs allow a choice: the position lies 0.0003 degrees from the centre
        // of "lonely" in both latitude and longitude, and the twins are almost five degrees
        // further north.
        config.autoDetect = 1;
        in = {true, true, 1, GeoPoint(47.2200, 14.7650)};
    }
    void add(const std::string& id, const std::string& name, GeoPoint centre,
             const std::string& created) {
        TrackMap t;
        t.track_id = id;
        t.name = name;
        t.created = created;
        // Eight steps of 0.785, about a quarter of pi, go once round an ellipse of 0.002 by 0.003
        // degrees. At i = 0 the cosine is 1 and the sine 0, so the first point, also used as start
        // and finish, lies 0.002 degrees north of the centre.
        for (int i = 0; i < 8; ++i)
            t.map_points.emplace_back(centre.latitude + 0.002 * std::cos(i * 0.785),
                                      centre.longitude + 0.003 * std::sin(i * 0.785));
        t.start_finish_point = t.map_points.front();
        tracks.add_track(t);
    }
    TrackSetupDecision decide() { return decide_track_setup(in, config, tracks, prefs, now); }
};

TEST(TrackSetup, OneNearbyTrackIsChosenUnlessItWasJustSet) {
    SetupFixture f;
    auto d = f.decide();
    ASSERT_EQ(d.result, TrackSetupResult::auto_selected);
    EXPECT_EQ(*d.track->track_id, "lonely");

    // Configured and chosen less than a day ago: left alone; a day later, chosen again.
    f.config.track.import_trackmap(*d.track);
    // The clock value is fixed, so the age is exact: 3600 s falls inside the window, and
    // TRACK_RECENTLY_SET_S + 1 falls one second outside it.
    f.prefs.set_last_selected_track(d.track->short_id(), f.now - 3600);
    EXPECT_EQ(f.decide().result, TrackSetupResult::recently_set);
    f.prefs.set_last_selected_track(d.track->short_id(), f.now - TRACK_RECENTLY_SET_S - 1);
    EXPECT_EQ(f.decide().result, TrackSetupResult::auto_selected);
}

TEST(TrackSetup, NotReadyCasesAndTheDeclinedPlace) {
    struct Case {
        const char* what;
        void (*change)(SetupFixture&);
    } cases[] = {
        {"not shown", [](SetupFixture& f) { f.in.dashboard_shown = false; }},
        {"not connected", [](SetupFixture& f) { f.in.device_connected = false; }},
        {"no fix", [](SetupFixture& f) { f.in.gps_quality = 0; }},
        {"detection off", [](SetupFixture& f) { f.config.autoDetect = 0; }},
        {"no position", [](SetupFixture& f) { f.in.position = GeoPoint(); }},
    };
    // Each row gets a new fixture, because a change left over from an earlier row could give
    // not_ready by itself and hide a condition that no longer works.
    for (const auto& c : cases) {
        SetupFixture f;
        c.change(f);
        EXPECT_EQ(f.decide().result, TrackSetupResult::not_ready) << c.what;
    }

    // Two tracks nearby: the user chooses, unless they declined close by.
    SetupFixture f;
    // This is the midpoint of the twins, 0.0010 degrees from each centre on both axes, so neither
    // is the obvious choice.
    f.in.position = GeoPoint(52.0710, -1.0150);
    EXPECT_EQ(f.decide().result, TrackSetupResult::needs_user);
    // The declined place is 0.009 degrees of latitude and 0.005 of longitude away, roughly 1 km,
    // which still counts as close by.
    f.prefs.set_last_selected_track(0, 0, "52.08,-1.02");
    EXPECT_EQ(f.decide().result, TrackSetupResult::near_cancelled);
    f.prefs.set_last_selected_track(0, 0, "53.5,-1.02");  // about 160 km away
    EXPECT_EQ(f.decide().result, TrackSetupResult::needs_user);
}

TEST(TrackSetup, CancelledLocationText) {
    EXPECT_EQ(parse_cancelled_location("45.1,-93.2"), GeoPoint(45.1, -93.2));
    EXPECT_EQ(parse_cancelled_location("45.1, -93.2"), GeoPoint(45.1, -93.2));
    // Both halves must be whole, finite numbers: a missing half, letters, a trailing "x" and "nan"
    // are all refused rather than read in part.
    for (const char* bad : {"", "45.1", "a,b", "45.1,-93.2x", "nan,1"})
        EXPECT_FALSE(parse_cancelled_location(bad)) << bad;
}

}  // namespace
}  // namespace dravik
