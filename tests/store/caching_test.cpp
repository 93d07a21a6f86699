/*
 * Checks a datastore that answers channel and location fetches through callbacks and keeps the
 * results in memory. Each test imports a small text log into a database in a temp folder and
 * starts its fetches; the results arrive once the worker is idle and the ManualClock runs what is
 * pending. The difference in query_count() before and after a call shows whether the database or
 * the memory answered. The tests also cover what drops cached data and how summary queries treat
 * zeros.
 */
#include "store/caching_analysis_datastore.h"
#include "store_test_util.h"

namespace dravik::test {
namespace {

class CachingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_qt_app();
        store = std::make_unique<CachingAnalysisDatastore>(resource_base(), clock);
        store->open_db(dir.file("datastore.sq3"));
    }
    // The name serves as both file name and session name, so a series fetched later carries
    // "lapped.log" as its own name.
    std::int64_t import(const std::string& name, const std::string& text) {
        write_text(dir.file(name), text);
        return store->import_datalog(dir.file(name), name);
    }
    // Runs the fetches, then delivers their results on this (the clock's) thread.
    void deliver() {
        // The order matters: run_pending() called before the fetches are done would miss results
        // posted after it.
        store->wait_idle();
        clock.run_pending();
    }
    // The callback writes to locals of this function by reference, so the result has to be
    // delivered before it returns.
    ChannelDataMap fetch(const SourceRef& ref, const std::vector<std::string>& channels) {
        ChannelDataMap result;
        bool called = false;
        store->get_channel_data(ref, channels, [&](const ChannelDataMap& r) {
            result = r;
            called = true;
        });
        EXPECT_FALSE(called);  // never inside the caller's own call
        deliver();
        EXPECT_TRUE(called);
        return result;
    }

    // Members are destroyed in reverse order: the store goes first, while its clock and the folder
    // with its database still exist.
    TempDir dir;
    ManualClock clock;
    std::unique_ptr<CachingAnalysisDatastore> store;
};

// A lap's time stands on the rows after it: 1.5 with LapCount 1 is the time of lap 1, though
// CurrentLap is already 2. The first row has zeros for speed and position, which stand for no
// reading in the checks below.
constexpr const char* kLapped =
    "\"Interval\"|\"ms\"|0|1|1000,\"CurrentLap\"|\"\"|0|0|10,\"LapCount\"|\"\"|0|0|10,\"LapTime\"|"
    "\"min\"|0|0|10,"
    "\"Speed\"|\"mph\"|0|150|10,\"Latitude\"|\"\"|-90|90|10,\"Longitude\"|\"\"|-180|180|10\n"
    "0,1,0,0,0,0,0\n100,1,0,0,40,50.1,8.1\n200,2,1,1.5,90,50.2,8.2\n300,2,1,1.5,0,50.3,8.3\n400,3,"
    "2,1.4,70,50.4,8.4\n";

TEST_F(CachingTest, ChannelDataIsFetchedOncePerLapAndChannel) {
    const auto id = import("lapped.log", kLapped);
    const auto before = store->query_count();
    auto first = fetch(SourceRef(2, id), {"Speed", "RPM"});  // no RPM in this session
    EXPECT_EQ(first.keys(), (std::vector<std::string>{"Speed"}));
    ASSERT_TRUE(*first.find("Speed"));
    const auto& speed = **first.find("Speed");
    EXPECT_EQ(*speed.values, (ChannelData::Values{90.0, 0.0}));  // lap 2 only
    // The maximum is the one declared in the header, not the 90 reached in the data.
    EXPECT_EQ(speed.max, 150);
    EXPECT_EQ(speed.name, "lapped.log");
    EXPECT_EQ(store->query_count(), before + 1);

    auto again = fetch(SourceRef(2, id), {"Speed"});
    EXPECT_EQ(store->query_count(), before + 1);  // served from memory
    EXPECT_EQ(*again.find("Speed"), *first.find("Speed"));

    // The Speed in memory belongs to lap 2, so for lap 1 all seven channels are missing.
    auto all = fetch(SourceRef(1, id), {"*"});
    EXPECT_EQ(all.keys(), (std::vector<std::string>{"Interval", "CurrentLap", "LapCount", "LapTime",
                                                    "Latitude", "Longitude", "Speed"}));
    EXPECT_EQ(store->query_count(), before + 2);  // every missing channel in one query
}

TEST_F(CachingTest, SessionWithoutLapsGivesTheWholeSessionForAnyLap) {
    const auto id = import(
        "plain.log", "\"Interval\"|\"ms\"|0|1|1000,\"Speed\"|\"\"|0|1|10\n0,1\n100,2\n200,3\n");
    // The log has no CurrentLap channel, so lap 7 filters nothing out.
    auto data = fetch(SourceRef(7, id), {"Speed"});
    EXPECT_EQ(*(*data.find("Speed"))->values, (ChannelData::Values{1.0, 2.0, 3.0}));
}

TEST_F(CachingTest, DeleteAndLapRecalculationDropCachedSeries) {
    const auto id = import("lapped.log", kLapped);
    fetch(SourceRef(2, id), {"Speed"});
    const auto count = store->query_count();
    store->update_laps(id);
    fetch(SourceRef(2, id), {"Speed"});
    EXPECT_EQ(store->query_count(), count + 1);  // fetched again after the recalculation

    ASSERT_TRUE(store->get_cached_session_laps(id));
    EXPECT_EQ(store->get_cached_lap_info(SourceRef(1, id))->lap_time, 1.5);
    store->delete_session(id);
    EXPECT_FALSE(store->get_cached_session_laps(id));
    // A deleted session still gets its callback, with an empty map; fetch() would fail if none
    // came.
    auto gone = fetch(SourceRef(2, id), {"Speed"});
    EXPECT_TRUE(gone.empty());
}

TEST_F(CachingTest, LocationPathIsCachedAndDeliveredThroughTheClock) {
    const auto id = import("lapped.log", kLapped);
    // Without a callback the call reports just what is in memory, and starts as null here.
    EXPECT_EQ(store->get_location_data(SourceRef(1, id)), nullptr);
    std::shared_ptr<const LapPath> delivered;
    store->get_location_data(SourceRef(1, id), [&](const auto& path) { delivered = path; });
    EXPECT_EQ(delivered, nullptr);
    deliver();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(*delivered, (LapPath{{50.1, 8.1}}));  // lap 1 without the (0, 0) fix
    const auto count = store->query_count();
    EXPECT_EQ(store->get_location_data(SourceRef(1, id)), delivered);
    std::shared_ptr<const LapPath> second;
    store->get_location_data(SourceRef(1, id), [&](const auto& path) { second = path; });
    deliver();
    EXPECT_EQ(second, delivered);
    EXPECT_EQ(store->query_count(), count);
}

TEST_F(CachingTest, SummaryQueries) {
    const auto id = import("lapped.log", kLapped);
    const auto zero = import("zero.log",
                             "\"Interval\"|\"ms\"|0|1|1000,\"Speed\"|\"\"|0|1|10,\"Latitude\"|\"\"|"
                             "0|1|1,\"Longitude\"|\"\"|0|1|1\n0,0,0,0\n100,0,0,0\n");
    EXPECT_EQ(store->get_channel_max("Speed", {}, {id}), 90);
    EXPECT_EQ(store->get_channel_max("Speed", {}, {zero}), std::nullopt);
    EXPECT_EQ(store->get_channel_min("Speed", {}, {id}), 40);  // zeros excluded
    EXPECT_EQ(store->get_channel_max("Speed", {1}, {id}), 40);
    // Laps 2 and 3 hold 90, 0 and 70: without the zero the average is 160 / 2 = 80, with it about
    // 53.3.
    EXPECT_DOUBLE_EQ(*store->get_channel_average("Speed", {2, 3}, {id}), 80);
    // The extra channel is read from the row holding the minimum: 1.4 stands beside LapCount 2.
    const auto best = store->get_channel_min("LapTime", {}, {id}, {"LapCount"});
    EXPECT_EQ(best, (std::vector<std::optional<double>>{1.4, 2.0}));
    EXPECT_THROW(store->get_channel_max("Boost"), InvalidChannelException);

    // The four fixes from 50.1 to 50.4 centre on 50.25; the (0, 0) row would pull both results
    // towards zero.
    const auto centre = store->get_location_center({id});
    EXPECT_DOUBLE_EQ(*centre.first, 50.25);
    EXPECT_DOUBLE_EQ(*centre.second, 8.25);
    EXPECT_EQ(store->get_location_center({zero}),
              std::make_pair(std::optional<double>(), std::optional<double>()));
}

}  // namespace
}  // namespace dravik::test
