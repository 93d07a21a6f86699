// The lap timer re-timing generated sessions row by row, through
// DatastoreLapTimer on a real database file.
#include <gtest/gtest.h>

#include <cmath>

#include "geo/datastore_lap_timer.h"
#include "store/datastore.h"
#include "support/lap_sessions.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using namespace test::laps;

// Sets only the start point, which then serves as the finish too; the stage test adds a separate
// finish_point to the result.
TrackMap circuit(const GeoPoint& start, std::vector<GeoPoint> sectors = {}) {
    TrackMap track;
    track.track_id = "test";
    track.start_finish_point = start;
    track.sector_points = std::move(sectors);
    return track;
}

// Gives each test its own database file in a temporary directory. dir is declared before store, so
// the store is destroyed first and doesn't outlive the directory its file lies in.
class LapTimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        store = std::make_unique<DataStore>(test::resource_base());
        store->open_db(dir.file("datastore.sq3"));
    }
    // With lap channels the rows start out with old values such as CurrentLap 7, which a
    // recalculation must replace; without them the session has no lap columns at all.
    std::int64_t make_session(const std::vector<Row>& rows, bool with_lap_channels = true) {
        return write_session(*store, rows, with_lap_channels);
    }
    std::vector<std::optional<double>> column(std::int64_t id, const std::string& name) {
        return store->query({id}, {name}).fetch_columns()[name];
    }
    bool recalc(std::int64_t id, const TrackMap& track,
                std::vector<std::string>* messages = nullptr) {
        DatastoreLapTimer timer(id, *store);
        return timer.recalculate(&track, [&](const std::string& m, auto, auto) {
            if (messages) messages->push_back(m);
        });
    }
    // Lap times are stored in minutes, so 0.495 becomes 29700; rounding gives whole milliseconds
    // that can be compared exactly. Lap 0, the rows before the first launch, and laps without a
    // time are left out.
    std::vector<double> lap_times_ms(std::int64_t id) {
        std::vector<double> out;
        for (const auto& [n, lap] : store->get_laps(id))
            if (n > 0 && lap.lap_time) out.push_back(std::round(*lap.lap_time * 60000.0));
        return out;
    }

    test::TempDir dir;
    std::unique_ptr<DataStore> store;
};

TEST_F(LapTimerTest, ACircleFromAStandingStartAtTenAndOneHertz) {
    const Circle circle{30};
    struct Case {
        int hz;
        double first_lap_tolerance_ms;
    };
    for (const Case c : {Case{10, 0}, Case{1, 100}}) {
        SCOPED_TRACE(c.hz);
        const auto id = make_session(circle.rows(c.hz, 3, 5));
        std::vector<std::string> messages;
        ASSERT_TRUE(recalc(id, circuit(circle.start()), &messages));
        // Launch at 5.0 s (the last slow moment in the start circle); the first
        // lap ends at the first entry into the 10 m circle, later laps entry to entry.
        const auto times = lap_times_ms(id);
        ASSERT_EQ(times.size(), 3u);
        EXPECT_NEAR(times[0], 29700, c.first_lap_tolerance_ms);
        EXPECT_EQ(times[1], 30000);
        EXPECT_EQ(times[2], 30000);
        // CurrentLap 1, 2, 3, 4 and LapCount 0 to 3, each in order, none skipped.
        std::vector<double> current, count;
        // Keeps a value only where it differs from the one before, so a skipped or returning lap
        // number would show up in the list, as would a stored 7 left in place.
        for (const auto& v : column(id, "CurrentLap"))
            if (current.empty() || current.back() != *v) current.push_back(*v);
        for (const auto& v : column(id, "LapCount"))
            if (count.empty() || count.back() != *v) count.push_back(*v);
        // The leading 0 comes from the rows before the launch.
        EXPECT_EQ(current, (std::vector<double>{0, 1, 2, 3, 4}));
        EXPECT_EQ(count, (std::vector<double>{0, 1, 2, 3}));
        EXPECT_EQ(messages.front(), "Loading Session...");
        EXPECT_EQ(messages.back(), "Complete: " + std::to_string(circle.rows(c.hz, 3, 5).size()) +
                                       " samples updated");
    }
}

TEST_F(LapTimerTest, SectorsSplitTheLap) {
    const Circle circle{30};
    const auto id = make_session(circle.rows(10, 2, 5));
    ASSERT_TRUE(recalc(
        id, circuit(circle.start(), {circle.at_angle(2 * kPi / 3), circle.at_angle(4 * kPi / 3)})));
    const auto sector = column(id, "Sector");
    const auto sector_time = column(id, "SectorTime");
    std::vector<double> seen;
    std::vector<double> times;
    for (std::size_t i = 0; i < sector.size(); ++i)
        if (seen.empty() || seen.back() != *sector[i]) {
            seen.push_back(*sector[i]);
            times.push_back(std::round(*sector_time[i] * 60000.0));
        }
    // -1 before the first lap; 0, 1, 2 in each lap; the finish closes sector 2.
    EXPECT_EQ(seen, (std::vector<double>{-1, 0, 1, 2, 0, 1, 2, 0}));
    // Second lap: each third of the circle takes 10 s.
    EXPECT_EQ(times[5], 10000);
    EXPECT_EQ(times[6], 10000);
}

TEST_F(LapTimerTest, GpsGapsUpToTenSecondsAreInterpolatedLongerOnesIgnored) {
    const Circle circle{120};
    struct Case {
        double gap_s;
        double expected_laps;
    };
    for (const Case c : {Case{9.5, 3}, Case{12.5, 2}}) {
        SCOPED_TRACE(c.gap_s);
        auto rows = circle.rows(10, 3, 5);
        // The gap opens one second before the end of lap 2.
        const std::int64_t from = (5 + 2 * 120 - 1) * 1000;
        // Both bounds are exclusive, so the fixes at 244.0 s and at 253.5 s (or 256.5 s) stay and
        // the step between them is exactly gap_s, once under the ten-second limit and once over
        // it.
        for (auto& r : rows)
            if (r.t > from && r.t < from + static_cast<std::int64_t>(c.gap_s * 1000)) r.qual = 0;
        const auto id = make_session(rows);
        ASSERT_TRUE(recalc(id, circuit(circle.start())));
        // After the long gap the finish of lap 2 goes unseen, so laps 2 and 3 run together and the
        // count ends at 2 instead of 3.
        EXPECT_EQ(column(id, "LapCount").back(), c.expected_laps);
    }
}

// The way out and back is 80 m in all, so coming back into the start circle must not close lap 1.
TEST_F(LapTimerTest, AnOutAndBackUnderATenthOfAKilometreFinishesNoLap) {
    // 40 m out along a straight line and back into the start circle.
    std::vector<Row> rows;
    for (std::int64_t t = 0; t <= 12000; t += 100) {
        // d is the distance from the start: 20 m at 4.5 s going out and 20 m again at 9.5 s coming
        // back. 40 m in 5 s is 8 m/s, the 28.8 km/h stored as speed.
        double d = 0;
        if (t > 2000 && t <= 7000) d = (t - 2000) / 5000.0 * 40;
        if (t > 7000) d = std::max(0.0, 40 - (t - 7000) / 5000.0 * 40);
        const GeoPoint p = offset(0, d);
        rows.push_back({t, p.latitude, p.longitude, t > 2000 && t < 12000 ? 28.8 : 0.0});
    }
    const auto id = make_session(rows);
    ASSERT_TRUE(recalc(id, circuit(offset(0, 0))));
    EXPECT_EQ(column(id, "CurrentLap").back(), 1.0);
    EXPECT_EQ(column(id, "LapCount").back(), 0.0);
}

TEST_F(LapTimerTest, ATwoRunStageFilesEachRunOnceUnderItsOwnNumber) {
    // Start at the origin, finish 500 m north; after each run the car goes on
    // 100 m, turns round and comes back to the start for the next run.
    const GeoPoint start = offset(0, 0), finish = offset(0, 500);
    std::vector<Row> rows;
    std::int64_t t = 0;
    // stand and drive share t and leave it 100 ms past their last row, so consecutive calls give
    // an unbroken time line.
    auto stand = [&](double y, double seconds) {
        for (int i = 0; i < seconds * 10; ++i, t += 100) {
            const GeoPoint p = offset(0, y);
            rows.push_back({t, p.latitude, p.longitude, 0});
        }
    };
    auto drive = [&](double from, double to, double seconds) {
        const int steps = static_cast<int>(seconds * 10);
        // Starts at step 1 because the preceding stand has already written the row at the starting
        // place.
        for (int i = 1; i <= steps; ++i, t += 100) {
            const GeoPoint p = offset(0, from + (to - from) * i / steps);
            rows.push_back({t, p.latitude, p.longitude, std::abs(to - from) / seconds * 3.6});
        }
    };
    stand(0, 3);
    drive(0, 600, 30);  // run 1: the finish is reached after 25 s
    stand(600, 2);
    drive(600, 0, 40);
    stand(0, 3);
    drive(0, 600, 20);  // run 2: after 16.7 s
    stand(600, 2);
    const auto id = make_session(rows, false);  // an imported log: no lap columns
    TrackMap stage = circuit(start);
    stage.finish_point = finish;
    ASSERT_TRUE(recalc(id, stage));
    const auto laps = store->get_laps(id);
    ASSERT_TRUE(laps.count(1) && laps.count(2));
    // The time runs from the last standing row to the entry into the 10 m finish circle: 490 m at
    // 20 m/s is 24.5 s. Run 2 covers the same 490 m at 30 m/s in about 16.3 s.
    EXPECT_NEAR(*laps.at(1).lap_time * 60000, 24500, 200);
    EXPECT_NEAR(*laps.at(2).lap_time * 60000, 16400, 200);
    // Still two at the end, so the drive back through the finish circle files no run.
    EXPECT_EQ(column(id, "LapCount").back(), 2.0);
    // The session was written without lap columns, so the recalculation has to add the channel
    // itself.
    bool listed = false;
    for (const auto& c : store->get_channel_list(id)) listed = listed || c.name == "SectorTime";
    EXPECT_TRUE(listed);
}

TEST_F(LapTimerTest, AnIntervalGoingBackwardsCountsAsOneStep) {
    // The circle session with one row's Interval 400 ms behind its predecessor.
    const Circle circle{30};
    auto rows = circle.rows(10, 2, 5);
    const auto straight_id = make_session(rows);
    rows[500].t -= 500;
    const auto id = make_session(rows);
    ASSERT_TRUE(recalc(straight_id, circuit(circle.start())));
    ASSERT_TRUE(recalc(id, circuit(circle.start())));
    // Distance never runs backwards, and the laps come out as before.
    const auto distance = column(id, "Distance");
    const auto lap_count = column(id, "LapCount");
    // Compared only within a lap, since Distance may start again when LapCount changes.
    for (std::size_t i = 1; i < distance.size(); ++i)
        if (lap_count[i] == lap_count[i - 1]) ASSERT_GE(*distance[i], *distance[i - 1]) << i;
    EXPECT_EQ(lap_times_ms(id).size(), lap_times_ms(straight_id).size());
    EXPECT_EQ(column(id, "LapCount").back(), 2.0);
}

// A session without a fix is no error: recalc still returns true and replaces the stored values.
// Comparing the optionals makes a row without a value fail as well.
TEST_F(LapTimerTest, NoFixAnywhereGivesLapZeroOnEveryRow) {
    auto rows = Circle{30}.rows(10, 1, 2);
    for (auto& r : rows) r.qual = 0;
    const auto id = make_session(rows);
    ASSERT_TRUE(recalc(id, circuit(Circle{30}.start())));
    for (const auto* name : {"CurrentLap", "LapCount"})
        for (const auto& v : column(id, name)) ASSERT_EQ(v, 0.0) << name;
    for (const auto& v : column(id, "Sector")) ASSERT_EQ(v, -1.0);
}

TEST_F(LapTimerTest, RowsWithoutAPositionGetTheTimersReadOutsNotTheirOldValues) {
    const Circle circle{30};
    auto rows = circle.rows(10, 2, 5);
    // A 0/0 position is invalid, so the timer can't place the car on these rows but must still
    // write to them.
    for (std::size_t i = 400; i < 420; ++i)
        rows[i].lat = rows[i].lon = 0;  // stored CurrentLap 7 there
    const auto id = make_session(rows);
    ASSERT_TRUE(recalc(id, circuit(circle.start())));
    for (const auto& v : column(id, "CurrentLap")) ASSERT_LE(*v, 3.0);
    EXPECT_EQ(store->get_laps(id).rbegin()->first, 3);
}

TEST_F(LapTimerTest, CancelAndMissingChannelsLeaveTheSessionUnchanged) {
    const Circle circle{30};
    const auto id = make_session(circle.rows(10, 2, 5));
    DatastoreLapTimer timer(id, *store);
    const TrackMap track = circuit(circle.start());
    // Cancels from inside the progress callback, while the run is under way; the result is false
    // and the 7s in CurrentLap are still there.
    EXPECT_FALSE(timer.recalculate(&track, [&](const std::string& m, auto, auto) {
        if (m == "Recalculating laps") timer.cancel();
    }));
    for (const auto& v : column(id, "CurrentLap")) ASSERT_EQ(v, 7.0);

    OrderedMap<ChannelMeta> metas;
    for (const char* n : {"Interval", "Latitude", "Longitude", "GPSQual"})
        metas.insert_or_assign(n, ChannelMeta(n));
    const auto no_speed = store->init_session("no speed", &metas);
    DatastoreLapTimer missing(no_speed, *store);
    try {
        missing.recalculate(&track, {});
        // FAIL returns from the test instead of throwing, so the catch below can't swallow it.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Missing Speed channel");
    }
}

TEST_F(LapTimerTest, TheBackgroundRecalculationReportsOnTheClock) {
    const Circle circle{30};
    const auto id = make_session(circle.rows(10, 1, 5));
    ManualClock clock;
    DatastoreLapTimer timer(id, *store, &clock);
    // Empty means still running, which keeps that state apart from a finished run that reported
    // false.
    std::optional<bool> result;
    std::vector<std::string> messages;
    // The background run gets the track by address, so track has to live until the result is in;
    // the wait below holds the test until then.
    const TrackMap track = circuit(circle.start());
    timer.recalculate_laps(
        id, &track, [&](const std::string& m, auto, auto) { messages.push_back(m); },
        [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::wait_for([&] { return result.has_value(); }, 20000, &clock));
    EXPECT_TRUE(*result);
    EXPECT_EQ(messages.back().rfind("Complete: ", 0), 0u);
    // Points come back in recording order.
    std::optional<std::vector<GeoPoint>> points;
    timer.get_points([&](std::vector<GeoPoint> p) { points = std::move(p); });
    ASSERT_TRUE(test::wait_for([&] { return points.has_value(); }, 20000, &clock));
    EXPECT_EQ(points->size(), circle.rows(10, 1, 5).size());
    EXPECT_EQ(points->front(), circle.start());
}

}  // namespace
}  // namespace dravik
