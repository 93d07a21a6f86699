/*
 * Drives the data bus pump, the status pump and the GPS source choice without a real device. For
 * the pumps, the fixture's connect() opens a socket to a scripted peer, lets auto-detection bring
 * the link up and returns the api, which the test then hands to a pump. What a pump did is read
 * mostly from the request lines the peer recorded, so checks wait for the expected count before
 * comparing. The GPS tests need no peer and move a manual clock instead.
 */
#include <gtest/gtest.h>

#include <thread>

#include "device/socket_comm.h"
#include "geo/geo_provider.h"
#include "live/data_bus_pump.h"
#include "live/status_pump.h"
#include "live/system_channels.h"
#include "support/scripted_peer.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::ScriptedPeer;
using test::wait_for;

constexpr const char* kVer =
    R"({"ver":{"name":"DVX_MK3","fname":"DVX MK3","major":2,"minor":10,"bugfix":1}})";

// Answers getVer always, getCapabilities with the given flags (or never), getStatus when asked to.
struct Logger {
    // flags is JSON text pasted unquoted into the reply, so a caller passes a whole array such as
    // ["telemstream"]; nullopt leaves the capability query unanswered. The handler captures both
    // arguments by value because it outlives the constructor call.
    explicit Logger(std::optional<std::string> flags, bool answer_status = true)
        : address(ScriptedPeer::unique_address()),
          peer(address, 7223,
               [flags, answer_status](const std::string& line) -> std::vector<std::string> {
                   // Requests are matched as whole lines, so other requests, setTelemetry and
                   // getMeta included, get the empty reply at the end.
                   if (line == R"({"getVer":null})") return {kVer};
                   if (line == R"({"getCapabilities":null})" && flags)
                       return {R"({"capabilities":{"flags":)" + *flags + "}}"};
                   if (line == R"({"getStatus":null})" && answer_status)
                       return {R"({"status":{"system":{"uptime":1}}})"};
                   return {};
               }) {}
    // Declared before peer because members are initialised in declaration order and peer is
    // constructed from address.
    std::string address;
    ScriptedPeer peer;
};

class PumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        catalogue = std::make_unique<SystemChannels>(test::resource_base());
        bus = DataBusFactory::create_standard_databus(*catalogue);
    }
    // One value sets both the reply and the connect timeout; a test that needs a query to fail
    // quickly passes a small one.
    std::unique_ptr<DvxApi> connect(const std::string& address, int rx_timeout_ms = 300) {
        DvxApiTiming t;
        t.msg_rx_timeout_ms = rx_timeout_ms;
        t.connect_timeout_ms = rx_timeout_ms;
        t.autodetect_cooloff_ms = 50;
        auto api = std::make_unique<DvxApi>(clock, nullptr, nullptr, nullptr, dispatcher, t);
        auto comm = std::make_shared<SocketComm>();
        comm->set_device(address);
        api->init_api(comm);
        api->run_auto_detect();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(wait_for([&] { return api->connected(); }, 5000, &clock));
        return api;
    }
    // Members are destroyed in reverse order, so the bus goes before the catalogue it was made
    // from and the clock goes last. An api from connect() is local to its test and is gone before
    // them.
    ManualClock clock;
    ApiDispatcher dispatcher;
    std::unique_ptr<SystemChannels> catalogue;
    std::unique_ptr<DataBus> bus;
};

TEST_F(PumpTest, StreamingRateFollowsTheViewAndRecording) {
    Logger logger(std::string(R"(["telemstream"])"));
    auto api = connect(logger.address);
    DataBusPump pump;
    Event<bool> recording;
    pump.start(*bus, *api, &recording, false);
    ASSERT_TRUE(wait_for([&] { return pump.streaming(); }, 3000, &clock));
    // The peer records other requests too, such as getVer, so the setTelemetry lines are picked
    // out in order of arrival.
    auto rates = [&] {
        std::vector<int> out;
        for (const auto& line : logger.peer.lines()) {
            const auto m = nlohmann::json::parse(line);
            if (m.contains("setTelemetry")) out.push_back(m["setTelemetry"]["rate"]);
        }
        return out;
    };
    // A rate is sent even when it stays the same: start gives 1, dash 50, analysis 1, recording on
    // 50, dash 50, config 50, recording off 1.
    pump.on_view_change("dash");
    pump.on_view_change("analysis");
    recording.emit(true);
    pump.on_view_change("dash");
    pump.on_view_change("config");  // recording keeps the active rate
    recording.emit(false);
    ASSERT_TRUE(wait_for([&] { return rates().size() == 7; }, 3000));
    EXPECT_EQ(rates(), (std::vector<int>{1, 50, 1, 50, 50, 50, 1}));
    pump.stop();  // a streaming device is told to stop
    ASSERT_TRUE(wait_for([&] { return rates().size() == 8; }, 3000));
    EXPECT_EQ(rates().back(), 0);
    EXPECT_FALSE(pump.is_running());
    api->shutdown_api();
}

TEST_F(PumpTest, PollsWhenTheCapabilityQueryFailsFastOnTheDashboard) {
    Logger logger(std::nullopt);  // never answers getCapabilities
    auto api = connect(logger.address, 40);
    api->disable_autorecover();  // keep the link as it is after the failed query
    DataBusPump pump;
    pump.start(*bus, *api, nullptr, false);
    ASSERT_TRUE(wait_for([&] { return pump.polling(); }, 5000, &clock));
    auto polls = [&] { return logger.peer.count_lines_containing(R"({"s":0})"); };
    // Away from the dashboard: about one request a second.
    const int before = polls();
    // 1.5 seconds at one request a second gives one or two; the upper limit of 3 leaves room for
    // timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int idle = polls() - before;
    EXPECT_GE(idle, 1);
    EXPECT_LE(idle, 3);
    pump.on_view_change("dash");
    std::this_thread::sleep_for(
        std::chrono::milliseconds(1100));  // the worker picks the new pace up
    const int start = polls();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GE(polls() - start, 12);  // 20 ms pace: about 25 in half a second
    pump.stop();
    EXPECT_FALSE(pump.polling());
    api->shutdown_api();
}

TEST_F(PumpTest, UndecodableSamplesAskForMetadataOnceInEleven) {
    Logger logger(std::string(R"(["telemstream"])"));
    auto api = connect(logger.address);
    DataBusPump pump;
    pump.start(*bus, *api, nullptr, false);
    pump.on_meta(nlohmann::ordered_json::parse(R"({"meta": [{"nm": "RPM"}, {"nm": "Speed"}]})"));
    // Two channels allow one to three entries, at most two values and one mask word, so five
    // entries cannot be decoded.
    const auto bad = nlohmann::ordered_json::parse(R"({"s": {"t": 1, "d": [1, 2, 3, 4, 3]}})");
    for (int i = 0; i < 11; ++i) pump.on_sample(bad);
    ASSERT_TRUE(wait_for([&] { return logger.peer.count_lines_containing("getMeta") == 2; }, 3000));
    // The wait above ends as soon as the count reaches two; this pause gives a surplus request
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(logger.peer.count_lines_containing("getMeta"), 2);
    EXPECT_THROW(bus->getData("RPM"), std::out_of_range);  // nothing of a broken sample is applied
    // A metadata reply in between makes the next failure ask at once.
    pump.on_meta(nlohmann::ordered_json::parse(R"({"meta": [{"nm": "RPM"}, {"nm": "Speed"}]})"));
    pump.on_sample(bad);
    EXPECT_TRUE(wait_for([&] { return logger.peer.count_lines_containing("getMeta") == 3; }, 3000));
    // Mask 1 selects the first channel alone, so 7000 goes to RPM and the sample carries nothing
    // for Speed.
    pump.on_sample(nlohmann::ordered_json::parse(R"({"s": {"t": 2, "d": [7000, 1]}})"));
    EXPECT_DOUBLE_EQ(bus->getData("RPM"), 7000);
    pump.stop();
    api->shutdown_api();
}

TEST_F(PumpTest, StatusPollingPace) {
    struct Case {
        bool answers;
        // Bounds for a run of one second: 1000 / 50 is 20 requests when answered, 1000 / 300 a
        // little over 3 when not.
        int min_requests, max_requests;
    };
    // With a 50 ms interval and a 250 ms reply wait: answered, one request per 50 ms;
    // unanswered, one per 300 ms.
    for (const Case c : {Case{true, 12, 22}, Case{false, 3, 5}}) {
        Logger logger(std::string("[]"), c.answers);
        auto api = connect(logger.address);
        StatusPump status(clock, StatusPumpTiming{50, 250});
        int delivered = 0;
        const auto sub = status.add_listener(
            [&delivered](const Message& m) { delivered += m.contains("status"); });
        status.start(*api);
        status.start(*api);  // already running: nothing changes
        const auto begin = std::chrono::steady_clock::now();
        // The pace is measured in real time, so this loop keeps running the manual clock's queued
        // work while a real second goes by.
        while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1000))
            clock.run_pending();
        status.stop();
        const int requests = logger.peer.count_lines_containing("getStatus");
        EXPECT_GE(requests, c.min_requests) << c.answers;
        EXPECT_LE(requests, c.max_requests) << c.answers;
        // Picks up what was still queued at the stop. The reply to the last request may be
        // missing, hence the minimum less one below.
        clock.run_pending();
        if (c.answers)
            EXPECT_GE(delivered, c.min_requests - 1);
        else
            EXPECT_EQ(delivered, 0);
        EXPECT_FALSE(status.running());
        api->shutdown_api();
    }
}

TEST_F(PumpTest, GeoProviderPrefersTheLoggerWithAFixElseTheInternalService) {
    bool connected = true;
    auto service = std::make_unique<ScriptedLocationService>();
    // The provider takes ownership of the service; this raw pointer scripts it from outside and is
    // valid while the provider lives, which includes the check after shutdown().
    ScriptedLocationService* internal = service.get();
    GeoProvider provider(
        *bus, clock, [&connected] { return connected; }, std::move(service));
    std::vector<std::pair<GeoPoint, int>> seen;
    int source = GPS_SOURCE_NONE;
    provider.on_location.subscribe([&](const GeoPoint& p) { seen.push_back({p, source}); });
    provider.on_gps_source.subscribe([&](int s) { source = s; });

    provider.on_sample(2, 45.1, 7.1, true);  // logger with a 3D fix
    internal->fix = LocationFix{1, 46.0, 8.0};
    clock.advance(INTERNAL_GPS_UPDATE_INTERVAL_MS);
    // One entry, from the logger: the internal position was available at the interval but was held
    // back.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(provider.current_source(), GPS_SOURCE_DRAVIK);
    provider.on_sample(0, 0.0, 0.0, true);  // the logger loses its fix
    internal->fix = LocationFix{2, 46.1, 8.1};
    clock.advance(INTERNAL_GPS_UPDATE_INTERVAL_MS);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().first, GeoPoint(46.1, 8.1));
    EXPECT_EQ(provider.current_source(), GPS_SOURCE_INTERNAL);
    clock.advance(INTERNAL_GPS_UPDATE_INTERVAL_MS);  // same time stamp: nothing new
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_THROW(provider.on_sample(2, std::nullopt, 7.0, true), std::invalid_argument);
    provider.shutdown();
    EXPECT_FALSE(internal->started);
}

TEST(GeoProviderDesktop, ReportsNoLocationService) {
    ManualClock clock;
    DataBus bus;
    bool available = true;
    GeoProvider provider(bus, clock, [] { return false; });
    (void)available;
    EXPECT_FALSE(provider.location_source_internal());
    EXPECT_EQ(clock.pending(), 0u);  // no periodic check without a service
}

}  // namespace
}  // namespace dravik
