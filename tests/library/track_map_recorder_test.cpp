// Recording a track map from positions: where targets may go, which
// positions become map points, and what the user is told.
#include "library/track_map_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/test_support.h"

namespace dravik {
namespace {

// Reference position for at(). Its latitude also sets the scale of the longitude offsets there, so
// moving it changes the degrees but keeps the distances in metres.
const GeoPoint kOrigin(47.2200, 14.7650);

// A point `north` and `east` metres from the origin.
GeoPoint at(double north, double east) {
    // A degree of latitude is taken as 111195 m, so at(111.195, 0) lies 0.001 degrees north of the
    // origin.
    const double lat = kOrigin.latitude + north / 111195.0;
    // A degree of longitude shrinks with the cosine of the latitude, here about 0.679, which makes
    // it roughly 75.5 km. Without that factor an offset of 30 m east would measure only about 20
    // m.
    const double lon =
        kOrigin.longitude + east / (111195.0 * std::cos(kOrigin.latitude * M_PI / 180));
    return {lat, lon};
}

// The recorder writes straight into the track it was given, so the test drives rec and reads the
// result from track. The return value of add_position() tells whether a map point was appended,
// not whether the position was taken in.
TEST(TrackMapRecorder, PositionsBecomeMapPointsOnlyAfterTheStartAndAMetreApart) {
    TrackMap track = TrackMap::create_new();
    TrackMapRecorder rec(track, TrackMapType::circuit);
    EXPECT_EQ(rec.message(), "Waiting for GPS");
    EXPECT_FALSE(rec.can_start());

    // The refused position still becomes the current one: it ends the wait for GPS, allows the
    // start and is what start() then uses.
    EXPECT_FALSE(rec.add_position(at(0, 0))) << "nothing is recorded before the start";
    EXPECT_EQ(rec.message(), "Go to start line and press Start!");
    ASSERT_TRUE(rec.can_start());
    EXPECT_EQ(rec.start_label(), "Start");
    rec.start();
    // start() appends the current position itself, so the metre rule has a point to measure from.
    ASSERT_EQ(track.map_points.size(), 1u);
    EXPECT_EQ(track.start_finish_point, at(0, 0));
    EXPECT_EQ(rec.message(),
              "Now start your track walk. You can optionally mark sector points as you go");

    // Along the line north, 0.5 is dropped, 1.2 is kept, 1.6 is dropped because it is 0.4 m past
    // 1.2, and 2.3 is kept at 1.1 m past it. With the start that makes three map points.
    EXPECT_FALSE(rec.add_position(at(0.5, 0))) << "half a metre from the last point";
    EXPECT_TRUE(rec.add_position(at(1.2, 0)));
    EXPECT_FALSE(rec.add_position(at(1.6, 0))) << "measured from the last appended point";
    EXPECT_TRUE(rec.add_position(at(2.3, 0)));
    EXPECT_EQ(track.map_points.size(), 3u);
    EXPECT_EQ(rec.start_label(), "Re-start");
    EXPECT_EQ(rec.current_point(), at(2.3, 0));

    rec.add_position(at(80, 0));
    EXPECT_EQ(rec.message(), "") << "beyond 50 m of the start";
}

TEST(TrackMapRecorder, ACircuitWithoutSectorsFinishesAtOnceAsAMinimalTrack) {
    TrackMap track = TrackMap::create_new();
    TrackMapRecorder rec(track, TrackMapType::circuit);
    rec.add_position(at(0, 0));
    EXPECT_FALSE(rec.can_finish()) << "no start yet";
    rec.start();
    ASSERT_TRUE(rec.can_finish()) << "a circuit with a start and no sectors";
    EXPECT_TRUE(rec.finish_makes_minimal_track());
    rec.finish();
    EXPECT_TRUE(rec.map_finished());
    // can_finish() stays true after finish(), so it cannot tell whether recording is still going
    // on; map_finished() does that.
    EXPECT_TRUE(rec.can_finish()) << "now \"Next >\"";
    ASSERT_EQ(track.map_points.size(), 3u);
    EXPECT_EQ(track.map_points.back(), track.map_points.front()) << "the loop is closed";
    EXPECT_FALSE(GeoPoint::is_valid(track.finish_point)) << "a circuit has no separate finish";
    EXPECT_TRUE(track.is_circuit_track());
    EXPECT_FALSE(rec.add_position(at(5, 0))) << "a finished map takes no more points";
    EXPECT_FALSE(rec.can_add_sector());
}

// Each case starts at the origin, places its sectors, moves to `now` and asks what is allowed
// there. A new sector is measured from the last target: 20 m from the start is accepted once a
// sector lies 180 m away, but refused while the start is still the last target.
TEST(TrackMapRecorder, TargetsKeepFiftyMetresApart) {
    struct Case {
        const char* what;
        TrackMapType type;
        std::vector<GeoPoint> sectors_at;  // each added from a position there
        GeoPoint now;
        bool sector, finish;
    };
    const GeoPoint s1 = at(200, 0);
    const Case cases[] = {
        {"p2p: 49 m from the start", TrackMapType::point_to_point, {}, at(49, 0), false, false},
        {"p2p: 51 m from the start", TrackMapType::point_to_point, {}, at(51, 0), true, true},
        {"p2p: 40 m from the last sector",
         TrackMapType::point_to_point,
         {s1},
         at(240, 0),
         false,
         false},
        {"p2p: 60 m from the last sector",
         TrackMapType::point_to_point,
         {s1},
         at(260, 0),
         true,
         true},
        {"circuit: back near the start with a sector",
         TrackMapType::circuit,
         {s1},
         at(20, 0),
         true,
         false},
        {"circuit: near the start without sectors",
         TrackMapType::circuit,
         {},
         at(20, 0),
         false,
         true},
        {"circuit: 30 m past the sector", TrackMapType::circuit, {s1}, at(200, 30), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackMap track = TrackMap::create_new();
        TrackMapRecorder rec(track, c.type);
        rec.add_position(at(0, 0));
        rec.start();
        for (const GeoPoint& s : c.sectors_at) {
            // A sector is placed at the current position, so the recorder has to be moved there
            // before add_sector().
            rec.add_position(s);
            ASSERT_TRUE(rec.can_add_sector());
            rec.add_sector();
        }
        rec.add_position(c.now);
        EXPECT_EQ(rec.can_add_sector(), c.sector);
        EXPECT_EQ(rec.can_finish(), c.finish);
        // add_sector() is called whether or not it is allowed, to show that it applies the
        // distance rule itself and does not depend on the caller asking can_add_sector() first.
        const std::size_t sectors = track.sector_points.size();
        rec.add_sector();
        EXPECT_EQ(track.sector_points.size(), sectors + (c.sector ? 1 : 0))
            << "a refused sector is not added";
    }
}

TEST(TrackMapRecorder, APointToPointCourseEndsAtItsFinishAndARestartStartsOver) {
    TrackMap track = TrackMap::create_new();
    TrackMapRecorder rec(track, TrackMapType::point_to_point);
    rec.add_position(at(0, 0));
    rec.start();
    // Thirty positions 10 m apart, each well over the metre needed to be appended.
    for (int m = 10; m <= 300; m += 10) rec.add_position(at(m, 0));
    // Going back to 150 m puts the sector 150 m from both the start and the finish, clear of the
    // 50 m rule.
    rec.add_position(at(150, 0));
    rec.add_sector();
    rec.add_position(at(300, 0));
    EXPECT_FALSE(rec.finish_makes_minimal_track());
    rec.finish();
    EXPECT_TRUE(track.is_stage_track());
    EXPECT_EQ(track.finish_point, at(300, 0));
    EXPECT_EQ(track.sector_points.size(), 1u);
    EXPECT_NE(track.map_points.back(), track.map_points.front()) << "not closed into a loop";

    ASSERT_TRUE(rec.start_discards_map());
    // A finished map takes no more map points, yet the position still becomes the current one: the
    // restart below begins at 500 m.
    rec.add_position(at(500, 0));
    rec.start();
    EXPECT_FALSE(rec.map_finished());
    EXPECT_EQ(track.map_points.size(), 1u);
    EXPECT_TRUE(track.sector_points.empty());
    EXPECT_FALSE(GeoPoint::is_valid(track.finish_point));
    EXPECT_EQ(track.start_finish_point, at(500, 0));
}

TEST(SimulationLap, TheShippedLapIsOneClosedLapOfEvenlySpacedPoints) {
    std::string error;
    SimulationLap lap =
        SimulationLap::load(test::resource_base() + "/resource/" + SIMULATION_LAP_FILE, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(lap.size(), 335u);
    // next() moves on through the lap, so this call and the size() - 1 calls in the loop use up
    // each point once, and the call after them wraps round.
    const GeoPoint first = lap.next();
    GeoPoint previous = first;
    double longest = 0;
    for (std::size_t i = 1; i < lap.size(); ++i) {
        const GeoPoint p = lap.next();
        longest = std::max(longest, p.dist_pythag(previous));
        previous = p;
    }
    // 4.3 km over 335 points is about 13 m a step, so a missing stretch of points would show as a
    // step over 20 m.
    EXPECT_LT(longest, 20.0) << "evenly spread over a lap of about 4.3 km";
    // The last point must not repeat the first, or the lap would stand still for one step each
    // time it wraps.
    EXPECT_GT(previous.dist_pythag(first), 1.0);
    EXPECT_LT(previous.dist_pythag(first), 20.0) << "the last point comes back to the first";
    EXPECT_EQ(lap.next(), first) << "used again from the start after the last";
}

TEST(SimulationLap, ABadFileGivesAnEmptyLapAndSaysWhy) {
    test::TempDir dir;
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"{\"points\": [[47.2, 14.7], [47.2]]}", "a point is not [latitude, longitude]"},
        {"{\"points\": [[91.5, 14.7]]}", "out of range"},
        {"{\"points\": []}", "no points"},
        {"[1, 2]", "no \"points\" list"},
        {"{\"points\": [[47.2, 14.7", "JSON error at byte"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("lap.json");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before load() opens the file.
        std::ofstream(path) << c.text;
        std::string error;
        const SimulationLap lap = SimulationLap::load(path, error);
        EXPECT_TRUE(lap.empty()) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    }
    std::string error;
    EXPECT_TRUE(SimulationLap::load(dir.file("missing.json"), error).empty());
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace dravik
