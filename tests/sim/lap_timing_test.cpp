// The car on a known circuit and the logger's lap timing against it.
#include "sim/lap_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "sim/car_model.h"
#include "sim/config_store.h"
#include "sim/venue_records.h"
#include "sim_harness.h"

using namespace dravik;
using namespace dravik::sim;
using namespace dravik::test;

namespace {

struct DriveResult {
    std::vector<double> lap_ms;
    std::vector<double> sector_sum_ms;
    std::vector<double> line_s;  // the car's own start/finish crossings
    std::vector<double> lap_distance_m;
    double top_speed = 0;
    double max_lat_g = 0;
    double last_prediction_error_ms = 0;
};

// Drives `laps` full laps of the circuit with the timer set to its default track.
DriveResult drive(const Circuit& circuit, std::uint64_t seed, int laps) {
    CarModel car(circuit, seed);
    SimLapTimer timer;
    timer.set_track(ConfigStore::track_from_circuit(circuit), 0.0001);
    DriveResult run;
    double sectors = 0;
    double distance_at_start = 0;
    const double dt_ms = 10;
    for (int step = 0; step < 1000000 && static_cast<int>(run.lap_ms.size()) < laps; ++step) {
        const CarState before = car.state();
        car.step(dt_ms / 1000.0);
        const CarState& now = car.state();
        run.top_speed = std::max(run.top_speed, now.speed_mps);
        run.max_lat_g = std::max(run.max_lat_g, std::abs(now.accel_lat_g));
        const double predicted = timer.stats().predicted_ms;
        for (const auto& e : timer.update(before.position, now.position, now.time_s * 1000, dt_ms,
                                          now.odometer_m - before.odometer_m)) {
            if (e.kind == LapEvent::Kind::sector) sectors += e.time_ms;
            if (e.kind == LapEvent::Kind::lap_completed) {
                run.lap_ms.push_back(e.time_ms);
                run.sector_sum_ms.push_back(sectors);
                run.lap_distance_m.push_back(now.odometer_m - distance_at_start);
                run.last_prediction_error_ms = predicted - e.time_ms;
                sectors = 0;
            }
            if (e.kind == LapEvent::Kind::lap_started) distance_at_start = now.odometer_m;
        }
    }
    run.line_s = car.line_crossings();
    return run;
}

}  // namespace

// The service, the shipped library and the track cards give lengths in miles.
TEST(SimCircuit, VenueRecordsGiveTheLengthInMiles) {
    const auto all = sim_circuits().all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i]->id());
        const double miles = sim::venue_record(*all[i], i).at("length").get<double>();
        EXPECT_NEAR(miles, all[i]->length() / 1609.344, 0.005);
        EXPECT_GT(miles, 2.0);  // the shortest, Monaco, is 2.07 miles
        EXPECT_LT(miles, 4.5);  // the longest, Spa, is 4.35 miles
    }
}

TEST(SimCircuit, OutlinesMatchTheirPublishedLengths) {
    for (const Circuit* c : sim_circuits().all()) {
        SCOPED_TRACE(c->id());
        EXPECT_GT(c->track_id(), 0);
        // The geometry's own "length" property, in metres, within 2 %.
        const std::map<std::string, double> published = {
            {"at-1969", 4318}, {"be-1925", 7004}, {"gb-1948", 5891}, {"hu-1986", 4381},
            {"it-1922", 5793}, {"mc-1929", 3337}, {"nl-1948", 4259}, {"us-2012", 5514}};
        EXPECT_NEAR(c->length(), published.at(c->id()), published.at(c->id()) * 0.02);
        // Smooth: the outline turns by up to 56 degrees at one vertex (the
        // Red Bull Ring's hairpin); the centre line spreads every turn over
        // several 2 m samples.
        const auto& s = c->samples();
        for (std::size_t i = 1; i < s.size(); ++i) {
            const double turn = std::remainder(s[i].heading - s[i - 1].heading, 2 * M_PI);
            ASSERT_LT(std::abs(turn), 0.5) << "at " << s[i].s << " m";
        }
    }
    EXPECT_EQ(sim_circuits().default_circuit().name(), "Red Bull Ring");
    EXPECT_EQ(sim_circuits().find("monza")->id(), "it-1922");
    EXPECT_EQ(sim_circuits().find("SILVERSTONE CIRCUIT")->id(), "gb-1948");
    EXPECT_EQ(sim_circuits().find("nowhere"), nullptr);
}

TEST(SimLapTiming, RedBullRingLapsAreTimedAgainstTheCarsOwnLineCrossings) {
    const Circuit& ring = sim_circuits().default_circuit();
    const DriveResult run = drive(ring, 1, 4);
    ASSERT_EQ(run.lap_ms.size(), 4u);
    // The car crossed the line once before each lap and once after the last.
    ASSERT_GE(run.line_s.size(), 5u);
    for (std::size_t i = 0; i < run.lap_ms.size(); ++i) {
        SCOPED_TRACE(i);
        const double reference_ms = (run.line_s[i + 1] - run.line_s[i]) * 1000;
        // Timed from GPS positions with noise, interpolated within the 10 ms step.
        EXPECT_NEAR(run.lap_ms[i], reference_ms, 15.0);
        // A club racer on this 4.3 km circuit: well over a minute, under two.
        EXPECT_GT(run.lap_ms[i], 80000.0);
        EXPECT_LT(run.lap_ms[i], 120000.0);
        // The sectors add up to the lap.
        EXPECT_NEAR(run.sector_sum_ms[i], run.lap_ms[i], 1.0);
        EXPECT_NEAR(run.lap_distance_m[i], ring.length(), 2.0);
    }
    // Laps differ a little, not a lot.
    double lo = run.lap_ms[1], hi = run.lap_ms[1];
    for (std::size_t i = 1; i < run.lap_ms.size(); ++i) {
        lo = std::min(lo, run.lap_ms[i]);
        hi = std::max(hi, run.lap_ms[i]);
    }
    EXPECT_GT(hi - lo, 20.0);
    EXPECT_LT(hi - lo, 0.02 * lo);
    // Realistic limits: top speed on the straights, cornering grip.
    EXPECT_GT(run.top_speed * 3.6, 200.0);
    EXPECT_LT(run.top_speed * 3.6, 250.0);
    EXPECT_GT(run.max_lat_g, 1.2);
    EXPECT_LT(run.max_lat_g, 1.7);
    // The prediction against the best lap lands near the lap's real time.
    EXPECT_LT(std::abs(run.last_prediction_error_ms), 2000.0);
}

TEST(SimLapTiming, SeedDecidesTheLapTimes) {
    const Circuit& monza = *sim_circuits().find("it-1922");
    const DriveResult a = drive(monza, 5, 2);
    const DriveResult b = drive(monza, 5, 2);
    const DriveResult c = drive(monza, 6, 2);
    EXPECT_EQ(a.lap_ms, b.lap_ms);
    EXPECT_NE(a.lap_ms, c.lap_ms);
}

TEST(SimLapTiming, TargetsAndEdgeCases) {
    // A straight road north through a start/finish point; 10 m steps of 1 s.
    const LatLon sf{45.0, 9.0};
    const LocalProjection p(sf);
    auto at = [&](double y) { return p.to_latlon(0.3, y); };
    SimLapTimer timer;
    timer.set_track({{"id", 5}, {"type", 0}, {"sec", Json::array()}, {"sf", {45.0, 9.0}}}, 0.0001);
    EXPECT_TRUE(timer.stats().armed);
    EXPECT_EQ(timer.track_id(), 5);
    auto events = timer.update(at(-5), at(5), 1000, 1000, 10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LapEvent::Kind::lap_started);
    EXPECT_EQ(timer.stats().current_lap, 1);
    // Steps still inside the circle do not start another lap.
    EXPECT_TRUE(timer.update(at(5), at(8), 2000, 1000, 3).empty());
    // Standing on the line counts for nothing.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(timer.update(at(0), at(0), 3000 + i, 1, 0).empty());
    // Away and back: the lap ends where the step came closest to the point,
    // here a quarter of the way through a 1 s step.
    timer.update(at(8), at(500), 60000, 1000, 492);
    events = timer.update(at(-2.5), at(7.5), 100000, 1000, 10);
    // The last (here the only) sector ends at the line with the lap, and the next lap starts.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, LapEvent::Kind::sector);
    EXPECT_EQ(events[1].kind, LapEvent::Kind::lap_completed);
    EXPECT_EQ(events[2].kind, LapEvent::Kind::lap_started);
    EXPECT_NEAR(events[1].time_ms, 99250.0 - 500.0, 1.0);
    EXPECT_EQ(events[0].time_ms, events[1].time_ms);
    EXPECT_EQ(timer.stats().lap_count, 1);
    EXPECT_EQ(timer.stats().current_lap, 2);

    // A stage: timing starts at the start and ends at the finish, once.
    SimLapTimer stage;
    stage.set_track({{"type", 1}, {"st", {45.0, 9.0}}, {"fin", {45.01, 9.0}}}, 0.0001);
    const LocalProjection q(LatLon{45.0, 9.0});
    double fx, fy;
    q.to_xy({45.01, 9.0}, fx, fy);
    ASSERT_EQ(stage.update(q.to_latlon(0, -5), q.to_latlon(0, 5), 1000, 1000, 10).size(), 1u);
    stage.update(q.to_latlon(0, 5), q.to_latlon(0, fy - 5), 60000, 1000, fy - 10);
    events = stage.update(q.to_latlon(0, fy - 5), q.to_latlon(0, fy + 5), 61000, 1000, 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, LapEvent::Kind::lap_completed);
    EXPECT_NEAR(events[1].time_ms, 60500.0 - 500.0, 1.0);
    // Driving on past the finish starts nothing until the car is back at the start.
    EXPECT_TRUE(
        stage.update(q.to_latlon(0, fy + 5), q.to_latlon(0, fy + 50), 62000, 1000, 45).empty());
    EXPECT_FALSE(stage.stats().in_lap);

    // A track without a start point arms nothing.
    SimLapTimer none;
    none.set_track({{"type", 0}, {"sf", {0, 0}}}, 0.0001);
    EXPECT_FALSE(none.stats().armed);
}

TEST(SimLapTiming, LoggerReportsLapsInStatusAndSamples) {
    SimHarness sim;
    sim.advance(12000);
    Json track = sim.request({{"getStatus", nullptr}})["status"]["track"];
    EXPECT_EQ(track["status"], 2);  // detected from the track database
    EXPECT_EQ(track["trackId"], 1561939201);
    EXPECT_EQ(track["inLap"], 1);  // the car started 120 m before the line
    EXPECT_EQ(sim.request({{"getStatus", nullptr}})["status"]["logging"]["status"], 1);
    sim.advance(200000);
    const Json s = sim.request({{"s", {{"meta", 1}}}})["s"];
    const auto values = decode_sample_data(s["d"], s["meta"].size());
    ASSERT_TRUE(values.has_value());
    std::map<std::string, double> v;
    for (std::size_t i = 0; i < s["meta"].size(); ++i)
        v[s["meta"][i]["nm"]] = (*values)[i].value_or(-1);
    EXPECT_GE(v["LapCount"], 1);
    EXPECT_EQ(v["CurrentLap"], v["LapCount"] + 1);
    EXPECT_GT(v["LapTime"], 80000.0 / 60000);  // minutes
    EXPECT_LT(v["LapTime"], 120000.0 / 60000);
    EXPECT_GT(v["ElapsedTime"], 0);
    EXPECT_GT(v["SessionTime"], 3.0);
    EXPECT_LT(v["Distance"], 4.4);  // km into the lap
    // Reset of the lap statistics starts counting afresh.
    sim.send({{"resetLapStats", nullptr}});
    EXPECT_EQ(sim.request({{"getStatus", nullptr}})["status"]["track"]["inLap"], 0);
    // A track without a start point is not taken.
    sim.send({{"setActiveTrack", {{"track", {{"id", 9}, {"type", 0}, {"sf", {0, 0}}}}}}});
    EXPECT_EQ(sim.request({{"getStatus", nullptr}})["status"]["track"]["status"], 2);
    // A manually set track is reported as such.
    sim.send({{"setActiveTrack",
               {{"track", sim::ConfigStore::track_from_circuit(*sim_circuits().find("monza"))}}}});
    track = sim.request({{"getStatus", nullptr}})["status"]["track"];
    EXPECT_EQ(track["status"], 3);
    EXPECT_EQ(track["trackId"], sim_circuits().find("monza")->track_id());
}
