// How the track map pairs positions, finds its centre and picks a library track.
#include "dash/track_selection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/series_data.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::series_of;

TEST(PositionPairing, SkipsSamplesWithoutAFixAndKeepsTheirHeatInStep) {
    const double nan = std::nan("");
    // Samples 1, 3 and 5 are dropped for three different reasons: a null, a latitude of exactly 0,
    // which counts as no fix, and NaN. That leaves 0, 2, 4 and 6.
    const ChannelData lat = series_of({50.1, std::nullopt, 50.3, 0.0, 50.5, nan, 50.7});
    const ChannelData lon =
        series_of({5.1, 5.2, 5.3, 5.4, 5.5, 5.6, 5.7, 5.8});  // one longer: the shorter decides
    const ChannelData heat = series_of({1, 2, 3, 4, 5, 6, 7});
    const PositionPath path = pair_positions(lat, lon, &heat);
    ASSERT_EQ(path.points.size(), 4u);
    EXPECT_EQ(path.points[0], GeoPoint(50.1, 5.1));
    EXPECT_EQ(path.points[1], GeoPoint(50.3, 5.3));
    EXPECT_EQ(path.points[3], GeoPoint(50.7, 5.7));
    // Heat is looked up by the sample's original index, not by its place among the kept points,
    // which would give 1, 2, 3, 4.
    ASSERT_EQ(path.heat.size(), 4u);
    EXPECT_EQ(path.heat[0], 1);
    EXPECT_EQ(path.heat[1], 3);
    EXPECT_EQ(path.heat[2], 5);
    EXPECT_EQ(path.heat[3], 7);

    // From an index on (an append), and a heat series of half the length.
    const ChannelData half = series_of({10, 30, 50, 70});
    // The start index counts samples, not kept points, so sample 5 is still skipped and 4 and 6
    // remain.
    const PositionPath tail = pair_positions(lat, lon, &half, 4);
    ASSERT_EQ(tail.points.size(), 2u);
    EXPECT_EQ(tail.heat[0], 50);  // floor(4 x 4 / 7) = 2
    EXPECT_EQ(tail.heat[1], 70);  // floor(6 x 4 / 7) = 3
    // Starting at the common length of 7 is allowed and gives nothing.
    EXPECT_TRUE(pair_positions(lat, lon, nullptr, 7).points.empty());
    EXPECT_TRUE(pair_positions(lat, lon, nullptr).heat.empty());

    EXPECT_EQ(position_at(lat, lon, 2), GeoPoint(50.3, 5.3));
    EXPECT_FALSE(position_at(lat, lon, 1));
    EXPECT_FALSE(position_at(lat, lon, 3));
    // Longitude has a sample 7 but latitude does not, so there is no position.
    EXPECT_FALSE(position_at(lat, lon, 7));
}

TEST(MapCentre, IsTheUpperMedianOfEachCoordinateOverAllPaths) {
    const std::vector<GeoPoint> a = {{50.0, 6.0}, {50.4, 6.3}};
    const std::vector<GeoPoint> b = {{50.2, 6.1}, {50.1, 6.9}};
    const auto centre = map_centre({&a, &b});
    ASSERT_TRUE(centre);
    // Latitudes sort to 50.0, 50.1, 50.2, 50.4 and longitudes to 6.0, 6.1, 6.3, 6.9; index 2 of
    // each is taken. The centre therefore need not be a point of either path.
    EXPECT_EQ(*centre, GeoPoint(50.2, 6.3));
    const std::vector<GeoPoint> none;
    EXPECT_FALSE(map_centre({&none}));
    EXPECT_FALSE(map_centre({}));
}

// A small library: two layouts at one circuit (the short one newer) and one far away.
struct Library {
    // Must stay declared before the manager: members are built in order, the manager's paths come
    // from this directory, and it has to outlive the manager.
    test::TempDir dir;
    TrackManager tracks{dir.file("data"), dir.file("base"), "http://127.0.0.1:1"};
    Library() {
        add("full", "Ring", "", "2015-03-01T10:00:00Z", 50.000, 6.000);
        add("short", "Ring", "Short", "2018-03-01T10:00:00Z", 50.010, 6.010);
        add("far", "Elsewhere", "", "2016-03-01T10:00:00Z", 45.000, 9.000);
    }
    void add(const std::string& id, const std::string& name, const std::string& config,
             const std::string& created, double lat, double lon) {
        TrackMap t;
        t.track_id = id;
        t.name = name;
        t.configuration = config;
        t.created = created;
        t.map_points = {{lat, lon}, {lat + 0.002, lon}, {lat + 0.002, lon + 0.003}};
        t.start_finish_point = GeoPoint(lat, lon);
        tracks.add_track(t);
    }
};

TEST(TrackPick, TakesTheSelectedNearbyTrackElseTheNewest) {
    Library lib;
    const GeoPoint at_ring(50.005, 6.004);
    // Both layouts must be in range, or the picks below would have nothing to choose between.
    ASSERT_EQ(lib.tracks.find_nearby_tracks(at_ring).size(), 2u);
    EXPECT_EQ(*pick_track(lib.tracks, at_ring, {})->track_id, "short");
    // "far" comes first among the selections but is not near, so it is passed over, and a nearby
    // selection beats the newer layout.
    EXPECT_EQ(*pick_track(lib.tracks, at_ring, {"far", "full"})->track_id, "full");
    EXPECT_EQ(*pick_track(lib.tracks, at_ring, {"far"})->track_id, "short");
    // With no track nearby the result is null, even though a selection exists.
    EXPECT_FALSE(pick_track(lib.tracks, GeoPoint(10.0, 10.0), {"far"}));
}

TEST(TrackPick, ChoosingATrackReplacesTheSelectionsNearIt) {
    Library lib;
    const auto full = lib.tracks.get_track_by_id("full");
    ASSERT_TRUE(full);
    // "short" goes because it is near the chosen track, the empty id is dropped, "far" stays, and
    // "full" appears once although it was already selected.
    const auto selections = select_track(lib.tracks, *full, {"short", "", "far", "full"});
    EXPECT_EQ(selections, (std::vector<std::string>{"far", "full"}));
    EXPECT_EQ(clean_selections({"", "a", "", "b"}), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace dravik
