/*
 * Drives a standard DataBus the way a live link would: channel metadata first, then samples whose
 * values point to those metadata records, then a notification cycle that passes the current values
 * to the listeners. A cycle is started by hand or by a clock after start_update. BestLap and
 * LapDelta are computed on the bus from the lap channels of the samples. DataFreshness observes
 * the same bus and reports when its values have become stale.
 */
#include "live/data_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "live/data_freshness.h"
#include "live/system_channels.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Members are destroyed in reverse order, so the bus goes before the catalogue it was created
// from.
class DataBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        catalogue = std::make_unique<SystemChannels>(test::resource_base());
        bus = DataBusFactory::create_standard_databus(*catalogue);
    }
    // The collection is also kept in the decoder, because sample() takes its records from there. A
    // later call replaces the set of channels that can be sent.
    void meta(const char* json) {
        ChannelMetaCollection c;
        c.fromJson(nlohmann::ordered_json::parse(json));
        decoder.metas = c;
        bus->update_channel_meta(c);
    }
    // Sends values for the named channels (in metadata order).
    void sample(const std::vector<std::pair<std::string, double>>& values) {
        // Starting empty makes a channel that is left out really absent from the sample. A name
        // without metadata is dropped silently by the loop below.
        decoder.samples.clear();
        for (const auto& meta : decoder.metas.channel_metas)
            for (const auto& [name, v] : values)
                if (meta->name == name) decoder.samples.push_back({v, meta});
        bus->update_samples(decoder);
    }
    // Throws std::out_of_range for a channel that has no value, for example right after new
    // metadata.
    double value(const char* name) { return bus->getData(name); }

    std::unique_ptr<SystemChannels> catalogue;
    std::unique_ptr<DataBus> bus;
    Sample decoder;
};

TEST_F(DataBusTest, BestLapFollowsTheSmallestLapTimeUntilTheLapCountDrops) {
    meta(R"([{"nm": "LapTime"}, {"nm": "LapCount"}])");
    struct Step {
        double lap_time, lap_count, best;
    };
    // A lap time of 0 is not taken as a best lap. 1.4 then beats 1.5 and survives the slower 1.6.
    // When the lap count falls from 4 to 1 the best goes back to 0, even though that sample still
    // carries 1.6, and 1.7 becomes the new best although it is slower than the old one.
    const Step steps[] = {{0, 1, 0},     {1.5, 2, 1.5}, {1.4, 3, 1.4},
                          {1.6, 4, 1.4}, {1.6, 1, 0},   {1.7, 2, 1.7}};
    for (const auto& s : steps) {
        sample({{"LapTime", s.lap_time}, {"LapCount", s.lap_count}});
        EXPECT_DOUBLE_EQ(value("BestLap"), s.best) << s.lap_time << " " << s.lap_count;
    }
}

TEST_F(DataBusTest, LapDeltaAgainstThePredictedOrCurrentLap) {
    meta(R"([{"nm": "LapTime"}, {"nm": "PredTime"}])");
    sample({{"LapTime", 1.5}});
    EXPECT_DOUBLE_EQ(value("LapDelta"), 0.0);  // its own best
    sample({{"PredTime", 1.55}});
    // Lap times are in minutes and the delta is in seconds: (1.55 - 1.5) * 60 = 3. The predicted
    // time takes precedence over the lap time of the earlier sample, which would give 0.
    EXPECT_NEAR(value("LapDelta"), 3.0, 1e-9);
    // Before any best lap the delta is the reference time in seconds.
    auto fresh = DataBusFactory::create_standard_databus(*catalogue);
    ChannelMetaCollection c;
    c.fromJson(nlohmann::ordered_json::parse(R"([{"nm": "PredTime"}])"));
    fresh->update_channel_meta(c);
    Sample s;
    s.samples.push_back({1.25, c.channel_metas[0]});
    fresh->update_samples(s);
    // With no best lap to subtract, the delta is 1.25 * 60 = 75. This needs a second bus, as the
    // fixture's bus already holds a best lap.
    EXPECT_DOUBLE_EQ(fresh->getData("LapDelta"), 75.0);
    EXPECT_DOUBLE_EQ(fresh->getData("BestLap"), 0.0);
}

TEST_F(DataBusTest, DerivedChannelsAreAnnouncedOnlyWithLapTiming) {
    meta(R"([{"nm": "RPM"}])");
    EXPECT_FALSE(bus->getMeta().contains("BestLap"));
    EXPECT_FALSE(bus->getMeta().contains("LapDelta"));
    sample({{"RPM", 5000}});
    // The derived channels read as 0 after a sample even though the metadata does not list them,
    // so reading them does not throw.
    EXPECT_DOUBLE_EQ(value("BestLap"), 0);
    EXPECT_DOUBLE_EQ(value("LapDelta"), 0);
    meta(R"([{"nm": "LapTime"}, {"nm": "RPM"}])");
    std::vector<std::string> names;
    for (const auto& [name, m] : bus->getMeta()) names.push_back(name);
    // The derived channels follow the device's own, and their metadata comes from the catalogue.
    EXPECT_EQ(names, (std::vector<std::string>{"LapTime", "RPM", "BestLap", "LapDelta"}));
    EXPECT_EQ(bus->getMeta().find("BestLap")->units,
              catalogue->find_channel_meta("BestLap")->units);
}

TEST_F(DataBusTest, UpdateCycleOrderAndWhatListenersSee) {
    meta(R"([{"nm": "RPM"}, {"nm": "Speed"}])");
    std::vector<std::string> calls;
    // The array keeps the subscriptions alive until the end of the test; a Subscription that is
    // destroyed ends its listener.
    const Subscription subs[] = {
        bus->addMetaListener(
            [&](const ChannelMetaMap& m) { calls.push_back("meta:" + std::to_string(m.size())); }),
        bus->addChannelListener(
            "RPM", [&](double v) { calls.push_back("RPM=" + std::to_string(int(v))); }),
        bus->addChannelListener(
            "Speed", [&](double v) { calls.push_back("Speed=" + std::to_string(int(v))); }),
        bus->add_sample_listener([&](const ChannelValueMap&) { calls.push_back("sample"); })};

    bus->notify_listeners();  // new metadata, no values yet
    // Metadata listeners run before sample listeners. The channel listeners stay silent because
    // neither channel has a value yet.
    EXPECT_EQ(calls, (std::vector<std::string>{"meta:2", "sample"}));
    calls.clear();
    // Two samples between cycles: the latest values win, absent channels keep theirs.
    sample({{"RPM", 1000}, {"Speed", 50}});
    sample({{"RPM", 2000}});
    bus->notify_listeners();
    // Speed was absent from the second sample and keeps its 50, while RPM is reported once, with
    // its latest value. The metadata listener is not called again, since nothing new was
    // announced.
    EXPECT_EQ(calls, (std::vector<std::string>{"RPM=2000", "Speed=50", "sample"}));
    calls.clear();
    bus->notify_listeners();  // every cycle repeats the current values
    EXPECT_EQ(calls, (std::vector<std::string>{"RPM=2000", "Speed=50", "sample"}));
    calls.clear();
    meta(R"([{"nm": "RPM"}])");  // new metadata empties the values
    bus->notify_listeners();
    EXPECT_EQ(calls, (std::vector<std::string>{"meta:1", "sample"}));
    EXPECT_THROW(bus->getData("RPM"), std::out_of_range);
}

// A throwing listener must stop neither the later listeners of its own kind nor the stages that
// follow in the cycle.
TEST_F(DataBusTest, FailingMetaAndSampleListenersAreIsolatedAndReported) {
    meta(R"([{"nm": "RPM"}])");
    std::string reported;
    bus->on_listener_error = [&](const std::string& text) { reported = text; };
    int later_meta = 0, later_sample = 0;
    const Subscription subs[] = {
        bus->addMetaListener([](const ChannelMetaMap&) { throw std::runtime_error("meta boom"); }),
        bus->addMetaListener([&](const ChannelMetaMap&) { ++later_meta; }),
        bus->add_sample_listener(
            [](const ChannelValueMap&) { throw std::runtime_error("sample boom"); })};
    auto id = bus->add_sample_listener([&](const ChannelValueMap&) { ++later_sample; });
    bus->notify_listeners();
    EXPECT_EQ(later_meta, 1);
    EXPECT_EQ(later_sample, 1);
    // Each report overwrites the previous text, so what remains is the sample failure, which comes
    // after the metadata stage.
    EXPECT_EQ(reported, "Databus: error during notify_listeners: sample boom");
    bus->remove_sample_listener(id);
    bus->notify_listeners();
    EXPECT_EQ(later_sample, 1);
}

TEST_F(DataBusTest, RunsOnTheClockEveryTwentyMilliseconds) {
    ManualClock clock;
    int cycles = 0;
    const auto sub = bus->add_sample_listener([&](const ChannelValueMap&) { ++cycles; });
    bus->start_update(clock);
    bus->start_update(clock);  // already scheduled: no second cycle
    clock.advance(200);
    // 200 ms at one cycle per 20 ms gives 10. A second schedule from the repeated start_update
    // would have made it 20.
    EXPECT_EQ(cycles, 10);
    bus->stop_update();
    clock.advance(200);
    EXPECT_EQ(cycles, 10);
}

// The bus keeps repeating the last values after the logger falls silent; the
// gauges must be told they are stale, and fresh again with the next sample.
TEST_F(DataBusTest, LiveValuesGoStaleWhenTheLinkIsLostOrSamplesStopAndFreshWithTheNext) {
    ManualClock clock;
    DataFreshness freshness(clock, *bus);
    std::vector<bool> changes;
    freshness.on_changed.subscribe([&](bool stale) { changes.push_back(stale); });
    meta(R"([{"nm": "RPM"}])");

    // Nothing has come yet: nothing to call stale.
    clock.advance(DATA_STALE_AFTER_MS * 2);
    EXPECT_FALSE(freshness.stale());

    struct Step {
        const char* what;
        std::function<void()> act;
        bool stale;
    };
    const Step steps[] = {
        {"a sample",
         [&] {
             sample({{"RPM", 3000}});
         },
         false},
        {"samples keep coming",
         [&] {
             // Twenty rounds of a quarter of the limit add up to five times the limit, so the
             // values stay fresh only if the silence is counted anew from the latest samples.
             for (int i = 0; i < 20; ++i) {
                 clock.advance(DATA_STALE_AFTER_MS / 4);
                 sample({{"RPM", 3000.0 + i}});
             }
         },
         false},
        {"silence shorter than the limit",
         [&] { clock.advance(DATA_STALE_AFTER_MS - DATA_FRESHNESS_CHECK_MS); }, false},
        {"silence past the limit", [&] { clock.advance(2 * DATA_FRESHNESS_CHECK_MS); }, true},
        {"a sample again",
         [&] {
             sample({{"RPM", 4000}});
         },
         false},
        {"the link is lost (from a link thread)",
         [&] { std::thread([&] { freshness.link_lost(); }).join(); }, true},
        {"the link comes back without data yet", [&] { clock.advance(DATA_FRESHNESS_CHECK_MS); },
         true},
        {"fresh data after the reconnect",
         [&] {
             sample({{"RPM", 5000}});
         },
         false},
    };
    for (const auto& step : steps) {
        step.act();
        // One more check interval passes after each step, so a periodic check can take effect
        // before the state is read. It also adds to any silence that continues into the next step.
        clock.advance(DATA_FRESHNESS_CHECK_MS);
        EXPECT_EQ(freshness.stale(), step.stale) << step.what;
    }
    // Listeners hear about changes only, so eight steps give four entries. The very first sample
    // adds none, because the state was not stale before it.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace dravik
