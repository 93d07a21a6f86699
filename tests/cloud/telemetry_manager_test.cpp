// The telemetry link against a line peer on 127.0.0.1, with its timers on a
// manual clock: conditions, back-off, the authorisation time-out, a refused
// key, backfill across drops, the heartbeat time-out and API messages.
#include "cloud/telemetry_manager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "config/dvx_config.h"
#include "telemetry_peer.h"

namespace dravik {
namespace {

using test::eventually;
using test::TelemetryPeer;
using ojson = nlohmann::ordered_json;

// The order matters: sample lines list their values in it, RPM first. The rates differ from each
// other, and RPM's 50 is above the 10 that the link announces.
ChannelMetaCollection two_channels() {
    ChannelMetaCollection c;
    auto rpm = std::make_shared<ChannelMeta>("RPM");
    rpm->sampleRate = 50;
    auto speed = std::make_shared<ChannelMeta>("Speed");
    speed->sampleRate = 10;
    c.channel_metas = {rpm, speed};
    return c;
}

// Matches the client's exact spacing at the start of the line. If the serialised form changes, the
// peer stops answering and the tests run into their waits.
bool is_auth(const std::string& line) { return line.find("{\"cmd\": {\"auth\"") == 0; }

// The tick of a sample line, or -1 for other lines.
std::int64_t tick_of(const std::string& line) {
    // The false turns parse exceptions off: a broken line gives a discarded value, which is not an
    // object and so ends as -1.
    const auto j = ojson::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("s") || !j["s"].contains("t")) return -1;
    return j["s"]["t"].get<std::int64_t>();
}

// Keeps order and duplicates, so a sample sent twice on one connection would show up in the
// comparisons.
std::vector<std::int64_t> ticks(const std::vector<std::string>& lines) {
    std::vector<std::int64_t> out;
    for (const auto& l : lines)
        if (tick_of(l) >= 0) out.push_back(tick_of(l));
    return out;
}

// The peer answers each authentication as `answer` says ("" = stays silent).
struct Link {
    // Connections count from 0. Set a new answer before the connection that should get it opens,
    // because the peer calls this while it handles the authentication line.
    std::function<std::string(int)> answer = [](int) { return std::string(R"({"status": "ok"})"); };
    ManualClock clock;
    DataBus bus;
    // The callback names the peer it is being passed to. That works because it runs when a line
    // arrives, and no client knows the port until the peer is built.
    TelemetryPeer peer{[this](int conn, const std::string& line) {
        if (!is_auth(line)) return;
        const std::string reply = answer(conn);
        if (!reply.empty()) peer.send(conn, reply);
    }};
    std::unique_ptr<TelemetryManager> manager;
    std::atomic<int> disconnected{0}, auth_errors{0}, streaming{0}, errors{0};
    std::vector<std::string> disconnect_texts;
    std::vector<Message> api;

    // The channel metadata is on the bus before the manager exists, so all_conditions() has just
    // the key, the logger and the switch left to supply.
    explicit Link(std::string host = "127.0.0.1") {
        bus.update_channel_meta(two_channels());
        bus.notify_listeners();
        TelemetryManager::Options options;
        options.host = std::move(host);
        options.port = peer.port();
        // Without the producer, samples come from produce() alone, which makes the tick numbers in
        // the tests exact.
        options.run_producer = false;
        manager = std::make_unique<TelemetryManager>(bus, clock, options);
        manager->on_disconnected.subscribe([this](const std::string& m) {
            ++disconnected;
            disconnect_texts.push_back(m);
        });
        manager->on_auth_error.subscribe([this](const std::string&) { ++auth_errors; });
        manager->on_streaming.subscribe([this](const std::string&) { ++streaming; });
        manager->on_error.subscribe([this](const std::string&) { ++errors; });
        manager->on_api_msg.subscribe([this](const Message& m) { api.push_back(m); });
    }
    // The counters and lists are declared after the manager and would be destroyed before it.
    // Ending the manager here keeps its callbacks from reaching members that are gone.
    ~Link() { manager.reset(); }

    // The attempt starts with the last of the three calls, so one call to this function makes one
    // connection.
    void all_conditions() {
        manager->set_device_id("KEY1");
        manager->set_data_connected(true);
        manager->set_telemetry_enabled(true);
    }
    // Real time passes for the link's threads; the manual clock runs what falls due.
    bool until(const std::function<bool()>& done) {
        // Polling runs due work but does not move the manual time, so a slow machine cannot use up
        // a back-off or time-out that a test measures to the millisecond.
        return eventually([&] {
            clock.run_pending();
            return done();
        });
    }
    // Each call takes the next tick, connected or not. Samples made without a link therefore leave
    // a gap in the ticks if they are dropped later.
    void produce(int n) {
        for (int i = 0; i < n; ++i) manager->produce_sample();
    }
    // Waits until connection `conn` has sent samples up to `tick`.
    bool sent_up_to(int conn, std::int64_t tick) {
        // Looks at the last tick alone. Callers compare the full list when a missing or repeated
        // sample matters.
        return until([&] {
            const auto t = ticks(peer.lines(conn));
            return !t.empty() && t.back() >= tick;
        });
    }
};

TEST(TelemetryManager, ConnectsOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* what;
        bool data_connected, enabled, cell, key, channels;
        bool connects;
    };
    // Each row after the first breaks a single condition, so a failure names the one that was not
    // honoured.
    const Case cases[] = {
        {"all hold", true, true, false, true, true, true},
        {"no logger", false, true, false, true, true, false},
        {"telemetry off", true, false, false, true, true, false},
        {"the logger's cellular module is on", true, true, true, true, true, false},
        {"no streaming key", true, true, false, false, true, false},
        {"no channel metadata yet", true, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        DataBus bus;
        TelemetryPeer peer;
        if (c.channels) {
            bus.update_channel_meta(two_channels());
            bus.notify_listeners();
        }
        TelemetryManager::Options options{"127.0.0.1", peer.port(), false, {}, false};
        TelemetryManager manager(bus, clock, options);
        DvxConfig config;
        config.connectivityConfig.cellConfig.cellEnabled = c.cell;
        config.connectivityConfig.telemetryConfig.deviceId = c.key ? "KEY1" : "";
        manager.on_config_updated(config);
        manager.set_data_connected(c.data_connected);
        manager.set_telemetry_enabled(c.enabled);
        EXPECT_EQ(manager._should_connect(), c.connects) << c.what;
        // The conditions arrive one by one through three calls, yet just one attempt may result,
        // and none when a condition is missing.
        EXPECT_EQ(manager.stats().attempts, c.connects ? 1 : 0) << c.what;
        // The attempt is counted on the client side first; the peer may notice the connection a
        // little later, hence the wait.
        if (c.connects) {
            EXPECT_TRUE(peer.wait([&] { return peer.connections() == 1; })) << c.what;
        }
    }
}

TEST(TelemetryManager, BackOffGrowsToTenSecondsAndAnAuthorisationResetsIt) {
    Link link;
    const int authorise_on = 4;  // the connection of the step below that authorises
    // Every connection is dropped by the peer (after authorising the chosen one).
    link.answer = [&](int conn) {
        // A silent peer leaves the connection unauthorised, so its drop lengthens the next wait
        // instead of resetting it.
        return conn == authorise_on ? std::string(R"({"status": "ok"})") : std::string();
    };
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.peer.connections() == 1; }));
    struct Step {
        int wait_ms;
        bool authorise;
    };
    // After each drop the next attempt comes after exactly this wait.
    const Step steps[] = {{100, false},   {1000, false}, {10000, false},
                          {10000, false}, {100, true},   {1000, false}};
    int conn = 0;
    for (const auto& step : steps) {
        // One line is the authentication request. The second can only follow once the client has
        // handled the "ok", so dropping earlier could miss the reset.
        ASSERT_TRUE(
            link.until([&] { return link.peer.lines(conn).size() >= (step.authorise ? 2u : 1u); }));
        const int before = link.disconnected;
        link.peer.drop(conn);
        // "Lost Network" and the close are one disconnection: one back-off step.
        ASSERT_TRUE(link.until([&] { return link.disconnected == before + 1; }))
            << "connection " << conn;
        // Connections count from 0 and attempts from 1. For connection 2 the count is 3 after 9999
        // ms and must be 4 after one more.
        link.clock.advance(step.wait_ms - 1);
        EXPECT_EQ(link.manager->stats().attempts, conn + 1)
            << "too early after connection " << conn;
        link.clock.advance(1);
        EXPECT_EQ(link.manager->stats().attempts, conn + 2) << "wait after connection " << conn;
        ++conn;
        ASSERT_TRUE(link.until([&] { return link.peer.connections() == conn + 1; }));
    }
    EXPECT_EQ(link.disconnected, 6);
    EXPECT_EQ(link.disconnect_texts.front(), "Vantor: Lost Network");
}

TEST(TelemetryManager, AuthorisationTimeOutEndsTheAttemptAndRetriesAfterOneSecond) {
    Link link;
    // The first connection gets no answer and so runs into the time-out; later ones are
    // authorised.
    link.answer = [](int conn) {
        return conn == 0 ? std::string() : std::string(R"({"status": "ok"})");
    };
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.peer.lines(0).size() == 1; }));
    link.clock.advance(TelemetryManager::AUTHORIZATION_TIMEOUT_MS - 1);
    EXPECT_FALSE(link.peer.closed(0));
    link.clock.advance(1);
    EXPECT_TRUE(link.peer.wait([&] { return link.peer.closed(0); }));
    // A time-out waits 1000 ms at once, whereas a first dropped connection waits 100 ms. One
    // millisecond early there is still a single attempt.
    link.clock.advance(999);
    EXPECT_EQ(link.manager->stats().attempts, 1);
    link.clock.advance(1);
    EXPECT_EQ(link.manager->stats().attempts, 2);
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    // The first attempt's time-out is gone and the second's was cancelled by
    // its authorisation: the streaming link stays.
    link.clock.advance(3 * TelemetryManager::AUTHORIZATION_TIMEOUT_MS);
    link.produce(1);
    EXPECT_TRUE(link.sent_up_to(1, 1));
    EXPECT_EQ(link.peer.connections(), 2);
    EXPECT_FALSE(link.peer.closed(1));
}

TEST(TelemetryManager, ARefusedKeyMakesOneConnectionAndNoRetry) {
    Link link;
    link.answer = [](int) { return std::string(R"({"status": "error"})"); };
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.auth_errors == 1; }));
    EXPECT_TRUE(link.peer.wait([&] { return link.peer.closed(0); }));
    // A minute is six times the longest back-off, so a retry that was still scheduled would have
    // shown up.
    link.clock.advance(60000);
    EXPECT_EQ(link.peer.connections(), 1);
    EXPECT_EQ(link.manager->stats().attempts, 1);
    EXPECT_EQ(link.manager->stats().status, "auth_failed");
    // A new key is a new start.
    link.answer = [](int) { return std::string(R"({"status": "ok"})"); };
    // The changed key is enough to leave the failed state; the logger and the switch are not set
    // again.
    link.manager->set_device_id("KEY2");
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    EXPECT_NE(link.peer.lines(1).front().find("\"KEY2\""), std::string::npos);
}

TEST(TelemetryManager, SwitchingOffEndsTheLinkWithoutAReconnection) {
    Link link;
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    link.manager->set_telemetry_enabled(false);
    EXPECT_TRUE(link.peer.wait([&] { return link.peer.closed(0); }));
    link.clock.advance(60000);
    EXPECT_EQ(link.peer.connections(), 1);
    // Switching off is reported as one disconnection, and the closing socket does not add a
    // second.
    EXPECT_EQ(link.disconnect_texts, std::vector<std::string>{""});
}

TEST(TelemetryManager, BackfillResendsWhatTheServerLacksAndKeepsItUntilAcknowledged) {
    Link link;
    // Atomic, because the peer's callback reads it while the test changes it between connections.
    std::atomic<int> lt{5};
    link.answer = [&](int) {
        return R"({"status": "ok", "lt": )" + std::to_string(lt.load()) + "}";
    };
    link.all_conditions();
    // Samples queued before the first authorisation are dropped even though the server sent lt.
    link.produce(3);
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    link.produce(5);  // ticks 4..8
    ASSERT_TRUE(link.sent_up_to(0, 8));
    // Ticks 1 to 3 were used up by the dropped samples, so streaming begins at 4.
    EXPECT_EQ(ticks(link.peer.lines(0)), (std::vector<std::int64_t>{4, 5, 6, 7, 8}));
    const auto lines0 = link.peer.lines(0);
    EXPECT_EQ(lines0[1].rfind("{\"s\": {\"meta\": [{\"nm\": \"RPM\", \"ut\": \"\", \"sr\": 10,", 0),
              0u)
        << lines0[1];
    EXPECT_EQ(link.bus.meta_snapshot().find("RPM")->sampleRate, 50);

    // The heartbeat confirms everything up to tick 5. That removes 4 and 5 from the backfill and
    // leaves 6, 7 and 8.
    link.peer.send(0, R"({"hb": {"lt": 5}})");
    ASSERT_TRUE(link.until([&] { return link.manager->stats().acknowledged == 2; }));  // 4 and 5
    link.peer.drop(0);
    ASSERT_TRUE(link.until([&] { return link.disconnected == 1; }));
    link.produce(2);  // 9, 10 wait in the queue
    // The server now reports 6, one more than its last heartbeat. So 6 is not sent again: 7 and 8
    // come from the backfill, followed by 9 and 10 from the sample queue.
    lt = 6;
    link.clock.advance(100);
    ASSERT_TRUE(link.sent_up_to(1, 10));
    EXPECT_EQ(ticks(link.peer.lines(1)), (std::vector<std::int64_t>{7, 8, 9, 10}));

    // A second drop before any heartbeat: the re-sent samples are still queued.
    link.peer.drop(1);
    ASSERT_TRUE(link.until([&] { return link.disconnected == 2; }));
    link.clock.advance(100);  // authorised last time: the wait starts over
    ASSERT_TRUE(link.sent_up_to(2, 10));
    // By now 9 and 10 have been sent without being confirmed, so they come from the backfill too
    // and count as resent.
    EXPECT_EQ(ticks(link.peer.lines(2)), (std::vector<std::int64_t>{7, 8, 9, 10}));
    const TelemetryStats stats = link.manager->stats();
    EXPECT_EQ(stats.sent, 7);    // 4..10 once each
    EXPECT_EQ(stats.resent, 6);  // 7, 8 and then 7..10
    EXPECT_EQ(stats.first_tick, 4);
    EXPECT_EQ(stats.last_tick, 10);
}

TEST(TelemetryManager, ALaterAttemptWithoutLastTickClearsTheQueue) {
    Link link;
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    link.peer.drop(0);
    ASSERT_TRUE(link.until([&] { return link.disconnected == 1; }));
    // Ticks 1 to 3 wait in the queue. The default answer has no "lt", so the new authorisation
    // clears them and the next sample is tick 4.
    link.produce(3);
    link.clock.advance(100);
    ASSERT_TRUE(link.until([&] { return link.streaming == 2; }));
    link.produce(1);
    ASSERT_TRUE(link.sent_up_to(1, 4));
    EXPECT_EQ(ticks(link.peer.lines(1)), std::vector<std::int64_t>{4});
}

TEST(TelemetryManager, HeartbeatTimeOutReconnects) {
    Link link;
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    link.clock.advance(TelemetryConnection::HEARTBEAT_TIMEOUT_MS);
    link.produce(1);
    ASSERT_TRUE(link.sent_up_to(0, 1));  // exactly 20 s of silence is still in time
    link.clock.advance(1);
    ASSERT_TRUE(link.until([&] { return link.disconnected == 1; }));
    // The client gave up by itself here, so the text differs from the "Lost Network" of a
    // connection that the peer drops.
    EXPECT_EQ(link.disconnect_texts.back(), "Vantor disconnected");
    // The peer's thread sees the close a moment after the client made it.
    EXPECT_TRUE(link.peer.wait([&] { return link.peer.closed(0); }));
    link.clock.advance(100);
    EXPECT_TRUE(link.until([&] { return link.streaming == 2; }));
}

TEST(TelemetryManager, ServerObjectsAfterAuthorisationReachTheDispatcher) {
    Link link;
    // The peer does not answer by itself, so the test can slip an object in before the
    // authorisation.
    link.answer = [](int) { return std::string(); };
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.peer.lines(0).size() == 1; }));
    // Before authorisation nothing but the answer counts.
    link.peer.send(0, R"({"setVChan": {"ch": 1}})");
    link.peer.send(0, R"({"status": "ok"})");
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    std::vector<std::pair<Message, MessageSource*>> heard;
    // The dispatcher is shared by the whole process and the listener refers to the local list, so
    // it has to be removed before the test ends.
    auto& dispatcher = ApiDispatcher::get_instance();
    Subscription id = dispatcher.add_listener(
        "alertmessage",
        [&](const Message& m, MessageSource* source) { heard.emplace_back(m, source); });
    // The manager is passed along as the source, which tells a listener where the message came
    // from.
    link.manager->on_api_msg.subscribe(
        [&](const Message& m) { dispatcher.dispatch_msg(m, link.manager.get()); });
    link.peer.send(0, R"({"status": "ok"})");  // late: ignored
    link.peer.send(0, R"({"hb": {"lt": 0}})");
    link.peer.send(0, R"({"alertmessage": {"message": "Box this lap", "priority": 1, "id": 3}})");
    // The alert was sent last and lines arrive in order, so the two objects before it have been
    // handled as well.
    ASSERT_TRUE(link.until([&] { return heard.size() == 1; }));
    dispatcher.remove_listener("alertmessage", id);
    EXPECT_EQ(heard[0].first["alertmessage"]["message"], "Box this lap");
    EXPECT_EQ(heard[0].second, link.manager.get());
    // Just the heartbeat and the alert count. The early setVChan and the late status must not be
    // passed on.
    ASSERT_EQ(link.api.size(), 2u);
    EXPECT_TRUE(link.api[0].contains("hb"));
    // The replies go back as lines.
    EXPECT_TRUE(link.manager->send_api_msg(ojson::parse(R"({"alertmsgAck": {"id": 3}})")));
    EXPECT_TRUE(link.peer.wait(
        [&] { return link.peer.lines(0).back() == R"({"alertmsgAck": {"id": 3}})"; }));
}

TEST(TelemetryManager, SamplesCarryTheBusValuesAtTheirTick) {
    Link link;
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.streaming == 1; }));
    Sample sample(1, {}, two_channels());
    sample.samples = {{6000, sample.metas.channel_metas[0]}, {88.5, sample.metas.channel_metas[1]}};
    link.bus.update_samples(sample);
    link.clock.advance(20);  // the bus's update cycle
    link.produce(1);
    ASSERT_TRUE(link.sent_up_to(0, 1));
    // Values follow the channel order, and the whole number 6000 goes out without a decimal point.
    EXPECT_EQ(link.peer.lines(0).back(), "{\"s\": {\"d\": [6000, 88.5, 3], \"t\": 1}}");
}

TEST(TelemetryManager, AHostThatCannotBeFoundIsAnErrorAndRetried) {
    // The .invalid domain is reserved and never resolves, so the look-up fails on any network.
    Link link("no-such-host.invalid");
    link.all_conditions();
    ASSERT_TRUE(link.until([&] { return link.disconnected == 1; }));
    EXPECT_EQ(link.disconnect_texts.back(), "Vantor: Error connecting");
    link.clock.advance(100);
    EXPECT_EQ(link.manager->stats().attempts, 2);
}

TEST(TelemetryQueues, FullQueuesDropNewSamplesAndOldBackfill) {
    TelemetryQueues queues(3);
    // Capacity is 3. The sample queue refuses newcomers when full, so 1, 2 and 3 stay while 4 and
    // 5 are dropped.
    for (int t = 1; t <= 5; ++t) queues.offer({t, nullptr, {}});
    // The queues are read and the backfill is changed with this lock held, whereas offer() is
    // called without it.
    std::lock_guard lock(queues.mutex);
    ASSERT_EQ(queues.samples().size(), 3u);
    EXPECT_EQ(queues.samples().front().tick, 1);
    EXPECT_EQ(queues.samples().back().tick, 3);
    EXPECT_EQ(queues.counters().dropped, 2);
    // The backfill works the other way round: 4 pushes out 1 and 5 pushes out 2, which leaves 3, 4
    // and 5.
    for (int t = 1; t <= 5; ++t) queues.add_backfill({t, nullptr, {}});
    ASSERT_EQ(queues.backfill().size(), 3u);
    EXPECT_EQ(queues.backfill().front().tick, 3);
    EXPECT_EQ(queues.counters().backfill_dropped, 2);
    // Removes the entries up to and including tick 4. Only 3 and 4 were still held, so the count
    // rises by 2, not by 4.
    queues.acknowledge(4);
    ASSERT_EQ(queues.backfill().size(), 1u);
    EXPECT_EQ(queues.counters().acknowledged, 2);
}

TEST(TelemetryManager, AFullSampleQueueDropsTheNewest) {
    Link link;
    // The conditions are never set, so no connection drains the queue and exactly the two samples
    // over the limit are lost.
    link.produce(static_cast<int>(TelemetryManager::MAX_SAMPLE_QUEUE_SIZE) + 2);
    EXPECT_EQ(link.manager->stats().dropped, 2);
}

}  // namespace
}  // namespace dravik
