/*
 * Exercises the connection engine from detection to shutdown against scripted peers, with
 * callbacks counting each connect, disconnect and failed detection. A typical test connects by
 * detection, then makes the peer stay silent, send noise or drop the link, and watches the engine
 * retry, recover and detect again. The engine works while the test thread waits, so results are
 * polled with wait_for and the counters are atomic. Some tests run over both WiFi and USB links.
 */
#include "device/dvx_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "device/socket_comm.h"
#include "support/linked_peer.h"
#include "support/scripted_peer.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::ScriptedPeer;
using test::wait_for;

// Major, minor and bugfix are compared as "2.10.1" further down, and a version with major 0 is the
// invalid counterpart.
constexpr const char* kVer =
    R"({"ver":{"name":"DVX_MK3","fname":"DVX MK3","serial":"S1","major":2,"minor":10,"bugfix":1}})";

// A WiFi transport whose candidate list is fixed, so detection order is visible.
class ListedSocketComm : public SocketComm {
  public:
    explicit ListedSocketComm(std::vector<std::string> devices) : devices_(std::move(devices)) {}
    std::vector<std::string> get_available_devices() override { return devices_; }

  private:
    std::vector<std::string> devices_;
};

// Shortens the waits so that timeouts, retries and new detection passes finish within a test.
// Tests that need a step or a pause to last longer change single fields of this copy.
DvxApiTiming fast_timing() {
    DvxApiTiming t;
    t.msg_rx_timeout_ms = 60;
    t.connect_timeout_ms = 60;
    t.autodetect_cooloff_ms = 50;
    t.version_wait_ms = 300;
    t.rx_error_pause_ms = 5;
    t.rx_recover_pause_ms = 50;
    t.port_not_open_delay_ms = 20;
    t.sequence_wait_ms = 50;
    return t;
}

// Compares the whole line, so the match relies on getVer being sent in compact form with a null
// payload. Every other request is left unanswered, and that silence is what the timeout tests
// build on.
std::vector<std::string> answer_version(const std::string& line) {
    if (line == R"({"getVer":null})") return {kVer};
    return {};
}

// The callbacks capture the fixture, so the counters, the mutex and the dispatcher live here,
// where they outlast the engine that a test holds as a local.
class DvxApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        prefs = std::make_unique<DravikUserPrefs>(dir.path(), dir.path());
        prefs->load();
    }
    std::unique_ptr<DvxApi> make_api(DvxApiTiming timing = fast_timing()) {
        auto api = std::make_unique<DvxApi>(
            clock, prefs.get(), [this] { ++connects; }, [this] { ++disconnects; }, dispatcher,
            timing);
        // Detection reports candidates while the test thread may be reading the list, so the mutex
        // guards both this append and the copy taken in tried_copy().
        api->detect_activity_callback = [this](const std::string& c) {
            std::lock_guard lock(mutex);
            tried.push_back(c);
        };
        api->detect_fail_callback = [this] { ++fails; };
        return api;
    }
    std::vector<std::string> tried_copy() {
        std::lock_guard lock(mutex);
        return tried;
    }
    // Giving the transport a device makes detection try that address first, without any search.
    // The result is false when no valid version arrives within five seconds, so callers assert on
    // it.
    bool connect_to(DvxApi& api, const std::string& address) {
        auto comm = std::make_shared<SocketComm>();
        comm->set_device(address);
        api.init_api(comm);
        api.run_auto_detect();
        return wait_for([&] { return api.connected(); }, 5000, &clock);
    }

    test::TempDir dir;
    std::unique_ptr<DravikUserPrefs> prefs;
    ManualClock clock;
    ApiDispatcher dispatcher;
    std::atomic<int> connects{0}, disconnects{0}, fails{0};
    std::mutex mutex;
    std::vector<std::string> tried;
};

TEST_F(DvxApiTest, DetectionTriesLastKnownDeviceBetweenEveryOther) {
    // Nobody listens at these addresses, so every candidate fails and the pass runs to its end.
    const std::string a = ScriptedPeer::unique_address(), b = ScriptedPeer::unique_address(),
                      c = ScriptedPeer::unique_address();
    prefs->set(prefs::kLastKnownDevice, b);
    auto api = make_api();
    api->init_api(std::make_shared<ListedSocketComm>(std::vector<std::string>{a, b, c}));
    api->run_auto_detect();  // nobody answers
    // A reported failure means that a whole pass is in the list. More passes may have begun since,
    // which is why at least five entries are required and just the first five compared.
    ASSERT_TRUE(wait_for([&] { return fails >= 1; }, 10000, &clock));
    const auto order = tried_copy();
    ASSERT_GE(order.size(), 5u);
    // With b as the last known device and a, b, c on offer, b goes first and again after each of
    // the others: b, then a and b, then c and b.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5),
              (std::vector<std::string>{b, a, b, c, b}));
    EXPECT_FALSE(api->connected());
    api->shutdown_api();
}

TEST_F(DvxApiTest, DetectionStopsAtTheFirstValidVersionAndRemembersIt) {
    const std::string a = ScriptedPeer::unique_address(), b = ScriptedPeer::unique_address();
    // a answers with an invalid version (major 0), b with a valid one.
    ScriptedPeer peer_a(a, 7223, [](const std::string&) -> std::vector<std::string> {
        return {R"({"ver":{"name":"DVX_MK3","fname":"DVX MK3","major":0,"minor":9,"bugfix":0}})"};
    });
    ScriptedPeer peer_b(b, 7223, answer_version);
    auto api = make_api();
    VersionConfig won;
    api->detect_win_callback = [&won](const VersionConfig& v) { won = v; };
    api->init_api(std::make_shared<ListedSocketComm>(std::vector<std::string>{a, b}));
    api->run_auto_detect();
    ASSERT_TRUE(wait_for([&] { return api->connected(); }, 5000, &clock));
    // Both peers answer, but a reports major 0 and is passed over, so the list shows that
    // detection went on to b and stopped there.
    EXPECT_EQ(tried_copy(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(won.version_string(), "2.10.1");
    EXPECT_EQ(api->connected_version()->friendlyName, "DVX MK3");
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(api->level_2_retries(), DEFAULT_LEVEL2_RETRIES);
    // The stored device is polled instead of read once, because connected() may turn true before
    // the preference has been written.
    EXPECT_TRUE(wait_for([&] { return prefs->get(prefs::kLastKnownDevice) == b; }, 2000));
    api->shutdown_api();
}

TEST_F(DvxApiTest, PortGivenIsTheOnlyCandidateOfTheFirstPassAndIsClearedAfter) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    auto api = make_api();
    // The transport's own list names a different address, so finding just the given one in the
    // tried list proves that the list was not used in this pass.
    auto comm = std::make_shared<ListedSocketComm>(std::vector<std::string>{"127.0.0.2"});
    comm->set_device(address);
    api->init_api(comm);
    api->run_auto_detect();
    ASSERT_TRUE(wait_for([&] { return api->connected(); }, 5000, &clock));
    EXPECT_EQ(tried_copy(), std::vector<std::string>{address});
    // Clearing the device afterwards returns later passes to the transport's list instead of tying
    // them to one address.
    EXPECT_TRUE(wait_for([&] { return !comm->device().has_value(); }, 2000));
    api->shutdown_api();
}

// The same engine over both kinds of link.
using test::Link;
using test::LinkedPeer;

// Inherits the counters and callbacks of DvxApiTest and takes the link kind as its parameter, so
// one test body checks the same behaviour over WiFi and USB.
class DvxApiLinkTest : public DvxApiTest, public ::testing::WithParamInterface<Link> {
  protected:
    LinkedPeer make_link(ScriptedPeer::Handler handler) {
        return test::make_link(GetParam(), std::move(handler));
    }
    // No address is set here, unlike in connect_to: the transport made by make_link already leads
    // to its peer.
    bool connect_over(DvxApi& api, LinkedPeer& link) {
        api.init_api(link.transport);
        api.run_auto_detect();
        return wait_for([&] { return api.connected(); }, 5000, &clock);
    }
};

INSTANTIATE_TEST_SUITE_P(Links, DvxApiLinkTest, ::testing::Values(Link::wifi, Link::usb),
                         [](const auto& info) { return test::link_name(info.param); });

TEST_P(DvxApiLinkTest, StepWithoutReplySendsFourTimesPokesEightTimesAndRecoversOnce) {
    auto link = make_link(answer_version);
    ScriptedPeer& peer = *link.peer;
    auto api = make_api();
    ASSERT_TRUE(connect_over(*api, link));
    // Detection has already sent at least one getVer, so this count is the baseline that shows a
    // later pass asked again.
    const int vers_before = peer.count_lines_containing("getVer");
    std::string failure;
    // The step name is both the first member that a reply must have and the name in the timeout
    // text. The handler ignores getFoo, so each attempt runs out after 60 ms.
    api->executeSingle(
        DvxCmd{"foo", [&api](const DvxCmd&) { api->sendGet("getFoo"); }}, [](const Message&) {},
        [&failure](const std::string& detail) { failure = detail; });
    ASSERT_TRUE(wait_for([&] { return !failure.empty(); }, 5000, &clock));
    EXPECT_EQ(failure, "Timeout waiting for foo");
    // The step is sent four times and the pokes come to eight, two for each send. They are polled
    // because the peer may see the last ones after the failure callback has run.
    EXPECT_EQ(peer.count_lines_containing("getFoo"), 4);
    EXPECT_TRUE(wait_for([&] { return peer.pokes() == 8; }, 2000)) << peer.pokes();
    EXPECT_EQ(disconnects, 1);
    // The recovery asked for detection, which finds the logger again.
    EXPECT_TRUE(wait_for([&] { return api->connected() && connects == 2; }, 5000, &clock));
    EXPECT_GT(peer.count_lines_containing("getVer"), vers_before);
    // Checked again once the link is back: unchanged numbers mean that the reconnection did not
    // set off another recovery.
    EXPECT_EQ(peer.pokes(), 8);
    EXPECT_EQ(disconnects, 1);
    api->shutdown_api();
}

TEST_P(DvxApiLinkTest, UnparsedLinesAreLoggedByLengthAndAMaskedPrefixOnly) {
    // Masking can be checked just when the lines are written, hence the debug level, and clearing
    // the recent lines keeps entries of earlier tests out of the search.
    log::set_level(log::Level::debug);
    log::clear_recent();
    auto link = make_link(answer_version);
    auto api = make_api();
    ASSERT_TRUE(connect_over(*api, link));
    struct Case {
        std::string line;    // a reply cut short: not JSON
        std::string logged;  // how its start is logged
    };
    // The prefix is cut at 64 bytes of the raw line and masked in that cut. In the first row the
    // 64 bytes end after "ch":, and replacing the 13 characters of the password with eight
    // asterisks leaves 59 characters before the dots. Unprintable bytes appear as hex escapes.
    const Case cases[] = {
        {R"({"wifiCfg":{"ap":{"ssid":"Pits","password":"wifi-secret-1","ch":6},"client":{"password":"wifi-secret-2)",
         R"({"wifiCfg":{"ap":{"ssid":"Pits","password":"********","ch":...)"},
        {R"({"connCfg":{"cellCfg":{"apnPass":"apn-secret-3)",
         R"({"connCfg":{"cellCfg":{"apnPass":"********")"},
        {R"({"connCfg":{"telCfg":{"deviceId":"key-secret-4"},"btCfg":{"pass":"pin-secret-5)",
         R"({"connCfg":{"telCfg":{"deviceId":"********"},"btCfg":{"pass"...)"},
        {R"({"wifiCfg":{"client":{"password": 86420975 ,"ssid")",
         R"({"wifiCfg":{"client":{"password": ******** ,"ssid")"},
        // The first 64 bytes end inside the secret.
        {R"({"wifiCfg":{"client":{"ssid":"Home-net","password":"wifi-secret-long-enough-to-be-cut"}})",
         R"({"wifiCfg":{"client":{"ssid":"Home-net","password":"********"...)"},
        {"\x1b[0m#@!\xff", R"(\x1b[0m#@!\xff)"},
    };
    // One at a time: the serial receive queue holds only five lines.
    std::atomic<int> done{0};
    // The link delivers lines in order, so when a "done" marker reaches its listener, the broken
    // line sent just ahead of it has already been handled and logged.
    Subscription sub = dispatcher.add_listener(
        "done", [&done](const Message& msg, MessageSource*) { done = msg["done"].get<int>(); });
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        // The marker carries i + 1, never 0, so the initial value of done cannot be mistaken for
        // the first answer.
        link.peer->send_raw(cases[i].line + "\r\n{\"done\":" + std::to_string(i + 1) + "}\r\n");
        ASSERT_TRUE(wait_for([&] { return done == i + 1; }, 3000));
    }
    dispatcher.remove_listener("done", sub);
    // Every recent line is searched, not just the exception lines, because a secret could also
    // escape through another message.
    const auto lines = log::recent_lines();
    for (const auto& line : lines)
        for (const char* secret :
             {"wifi-secret", "apn-secret", "key-secret", "pin-secret", "86420975"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    for (const auto& c : cases) {
        // The logged size is that of the whole line without its line ending, even though no more
        // than the start of it is shown.
        const std::string expected =
            "DVXAPI: Message rx worker exception: " + std::to_string(c.line.size()) +
            " bytes: " + c.logged + " | not JSON";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(expected) != std::string::npos;
        })) << expected;
    }
    // Lowers the level again so that the tests that follow do not run with debug logging.
    log::set_level(log::Level::error);
    api->shutdown_api();
}

TEST_P(DvxApiLinkTest, AnUnparseableLineBeforeEveryReplyHoldsNothingUp) {
    // Each request is answered with a noise line and then the real reply, so the receiver must get
    // past the noise before the step's wait of 1000 ms ends.
    auto link = make_link([](const std::string& line) -> std::vector<std::string> {
        if (line == R"({"getVer":null})") return {kVer};
        for (const char* name : {"a", "b", "c"})
            if (line == std::string(R"({"get_)") + name + R"(":null})")
                return {"\x1b[0m#@! noise", std::string(R"({")") + name + R"(":1})"};
        return {};
    });
    DvxApiTiming timing = fast_timing();
    timing.msg_rx_timeout_ms = 1000;
    timing.rx_error_pause_ms =
        600000;  // were a bad line to pause the receiver, every step would time out
    auto api = make_api(timing);
    ASSERT_TRUE(connect_over(*api, link));
    std::vector<DvxCmd> steps;
    for (const std::string name : {"a", "b", "c"})
        steps.push_back(DvxCmd{name, [&api, name](const DvxCmd&) { api->sendGet("get_" + name); }});
    Message result;
    std::string failure;
    // Without a root name the replies are merged side by side into one object, which is why the
    // expected result has a, b and c at its top level.
    api->_queue_multiple(
        steps, std::nullopt, [&result](const Message& r) { result = r; },
        [&failure](const std::string& f) { failure = f; });
    ASSERT_TRUE(wait_for([&] { return !result.is_null() || !failure.empty(); }, 20000, &clock));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, Message::parse(R"({"a":1,"b":1,"c":1})"));
    // One request each proves that no step was repeated. A late reply would otherwise be hidden by
    // a successful retry.
    for (const char* request : {"get_a", "get_b", "get_c"})
        EXPECT_EQ(link.peer->count_lines_containing(request), 1) << request;
    EXPECT_EQ(disconnects, 0);
    api->shutdown_api();
}

TEST_F(DvxApiTest, MismatchedReplyIsDiscardedWithoutUsingAWait) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    auto api = make_api();
    ASSERT_TRUE(connect_to(*api, address));
    // The handler is replaced after connecting, because detection still needed answer_version to
    // reply to getVer.
    peer.set_handler([&peer](const std::string& line) -> std::vector<std::string> {
        if (line == R"({"getX":null})") {
            // First an object whose first member is another name, then the real reply
            // shortly before a full wait would run out.
            peer.send_raw("{\"other\":1,\"x\":2}\r\n");
            // The real reply comes 40 ms after the request, inside the 60 ms wait for a step. The
            // delay runs in its own thread so that the handler can return at once, and the test
            // stays alive until the reply has been received.
            std::thread([&peer] {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                peer.send_raw("{\"x\":3}\r\n");
            }).detach();
        }
        return {};
    });
    Message result;
    api->executeSingle(
        DvxCmd{"x", [&api](const DvxCmd&) { api->sendGet("getX"); }},
        [&result](const Message& r) { result = r; }, [](const std::string&) {});
    ASSERT_TRUE(wait_for([&] { return !result.is_null(); }, 3000, &clock));
    // The value 3 shows that the "x" inside the first object was not taken, and the single getX
    // that the wait continued instead of starting another attempt.
    EXPECT_EQ(result, Message::parse(R"({"x":3})"));
    EXPECT_EQ(peer.count_lines_containing("getX"), 1);
    api->shutdown_api();
}

TEST_F(DvxApiTest, SequenceWithRootNameDeliversOneMemberPerStep) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, [](const std::string& line) -> std::vector<std::string> {
        if (line == R"({"getVer":null})") return {kVer};
        // A step's index is sent as text, so index 1 arrives as "1", the same form as the key in
        // the reply.
        if (line == R"({"getAnalogCfg":"1"})") return {R"({"analogCfg":{"1":{"nm":"Oil"}}})"};
        if (line == R"({"getGpsCfg":null})") return {R"({"gpsCfg":{"sr":10}})"};
        return {};
    });
    auto api = make_api();
    ASSERT_TRUE(connect_to(*api, address));
    std::vector<int> progress;
    // Progress is reported at the start and after each step as a whole percentage rounded down:
    // with three steps 0, 33, 66 and 100.
    api->on_progress = [&progress](int p) { progress.push_back(p); };
    Message result;
    api->_queue_multiple(
        {DvxCmd{"analogCfg", [&api](const DvxCmd& s) { api->sendGet("getAnalogCfg", s.index); },
                std::nullopt, 1},
         DvxCmd{"ver", [&api](const DvxCmd&) { api->sendGet("getVer"); }},
         DvxCmd{"gpsCfg", [&api](const DvxCmd&) { api->sendGet("getGpsCfg"); }}},
        "dvxCfg", [&result](const Message& r) { result = r; }, [](const std::string&) {});
    ASSERT_TRUE(wait_for([&] { return !result.is_null(); }, 3000, &clock));
    // Everything sits below the root name, so the result has one member and the three replies are
    // found inside "dvxCfg".
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result["dvxCfg"]["analogCfg"]["1"]["nm"], "Oil");
    EXPECT_EQ(result["dvxCfg"]["ver"]["major"], 2);
    EXPECT_EQ(result["dvxCfg"]["gpsCfg"]["sr"], 10);
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 66, 100}));
    api->shutdown_api();
}

TEST_F(DvxApiTest, PeerDropIsRecoveredByReDetection) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    auto api = make_api();
    ASSERT_TRUE(connect_to(*api, address));
    peer.drop_client();
    // Waiting until the transport reports itself closed makes sure that the next command meets a
    // dead link and not one that is still closing.
    ASSERT_TRUE(wait_for([&] { return !api->comms()->isOpen(); }, 3000));
    // The next command finds the link down: disconnect listeners run, detection finds the logger
    // again.
    api->sendGet("getStatus");
    EXPECT_TRUE(wait_for([&] { return disconnects >= 1 && connects >= 2 && api->connected(); },
                         5000, &clock));
    // Two connections in total, the first one and the one made by detection after the drop, so
    // recovery did not connect repeatedly.
    EXPECT_EQ(peer.connections(), 2);
    api->shutdown_api();
}

TEST_F(DvxApiTest, AConnectionThePeerClosesIsALostLinkWithoutWaitingForACommand) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    auto api = make_api();
    ASSERT_TRUE(connect_to(*api, address));
    peer.drop_client();
    // Nothing is sent after the drop, so the closed connection itself has to be noticed and start
    // the recovery.
    EXPECT_TRUE(wait_for([&] { return disconnects == 1; }, 3000, &clock));
    EXPECT_TRUE(wait_for([&] { return connects == 2 && api->connected(); }, 5000, &clock));
    EXPECT_EQ(disconnects, 1);
    api->shutdown_api();
}

// Listeners of a lost link stop recorders and lower streaming rates; what they
// send fails as well. That is the same lost link: the listeners run once, and
// never again inside themselves, where a lock they hold would deadlock.
TEST_F(DvxApiTest, ListenersThatSendWhileTheLinkIsLostRunOnceAndNeverInsideThemselves) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    auto api = make_api();
    std::atomic<bool> inside{false};  // stands for a lock the listener keeps while it sends
    std::atomic<int> entered{0}, reentered{0};
    // Added before connecting, so it is in place for every loss of the link that the fixture's own
    // disconnect counter sees.
    const auto disconnect_sub = api->add_disconnect_listener([&] {
        // exchange sets the flag and returns its old value. An old value of true means that
        // another call is still in progress, from this thread or another, and that is counted
        // instead of going further.
        if (inside.exchange(true)) {
            ++reentered;
            return;
        }
        ++entered;
        // Both calls fail on the lost link while the listener is running, and neither may start
        // the disconnect listeners again.
        api->start_telemetry(0);
        api->sendGet("getStatus");
        inside = false;
    });
    ASSERT_TRUE(connect_to(*api, address));
    peer.drop_client();
    ASSERT_TRUE(wait_for([&] { return !api->comms()->isOpen(); }, 3000));
    // Two threads meet the dead link at once.
    std::thread other([&] { api->sendGet("getStatus"); });
    api->sendGet("getStatus");
    other.join();
    ASSERT_TRUE(wait_for([&] { return api->connected(); }, 5000, &clock));
    EXPECT_EQ(reentered, 0);
    EXPECT_GE(entered, 1);
    // The fixture's callback and this listener are told about the same losses, so equal counts
    // show that neither ran an extra time. The number itself may exceed one if the link is lost
    // again.
    EXPECT_EQ(entered, disconnects);
    api->shutdown_api();
}

TEST_F(DvxApiTest, ShutdownIsNotHeldUpByADetectionPassNorBySendersWaitingForIt) {
    // No logger: the pass listens 3 s for a beacon that never comes, holding
    // the send lock; a status poll waits for it.
    DvxApi api(clock, nullptr, {}, {}, dispatcher, fast_timing());
    // No device is set, so detection has to listen for a beacon, and the last argument makes that
    // last 3000 ms, long enough to be caught in the middle.
    auto comm = std::make_shared<SocketComm>(SocketComm::default_policy(), 0,
                                             SocketConnection::READ_TIMEOUT_MS, 3000);
    api.init_api(comm);
    api.run_auto_detect();
    // The sender must start while the pass is running, or it would find the send lock free and
    // never have to wait.
    ASSERT_TRUE(wait_for([&] { return api.detect_busy(); }, 2000));
    std::atomic<bool> sent{false};
    std::thread poll([&] {
        api.sendGet("getStatus");
        sent = true;
    });
    // After 200 ms the request is still held back, which confirms that the later join really
    // depends on the shutdown having begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(sent);
    // The application stops its pumps before the engine: beginning the
    // shutdown lets their last requests go at once.
    const auto start = std::chrono::steady_clock::now();
    api.begin_shutdown();
    poll.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(
        wait_for([&] { return !api.detect_busy(); }, 500));  // the pass ends within a scan slice
    api.shutdown_api();
    // Measured from the same start, so the limit covers both halves of the shutdown together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(DvxApiTest, SixthUnparseableLineStartsRecovery) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    auto api = make_api();
    ASSERT_TRUE(connect_to(*api, address));
    // Five unusable lines, one below the limit. "[1,2]" and "\"str\"" are valid JSON but not
    // objects, and they count just like text that cannot be parsed.
    peer.send_raw("garbage\r\n[1,2]\r\nnope\r\n{bad\r\n\"str\"\r\n");
    // Gives the receiver time for all five lines, with its 5 ms pause after an error, so that the
    // zero below is not read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(disconnects, 0);
    peer.send_raw("sixth\r\n");
    EXPECT_TRUE(wait_for([&] { return disconnects == 1; }, 3000, &clock));
    api->shutdown_api();
}

TEST_F(DvxApiTest, SecretsNeverReachTheLog) {
    log::set_level(log::Level::debug);
    log::clear_recent();
    const std::string address = ScriptedPeer::unique_address();
    // The reply carries secrets too, so both directions are covered: setConnCfg is logged as it is
    // sent and connCfg as it is received.
    ScriptedPeer peer(address, 7223, [](const std::string& line) -> std::vector<std::string> {
        if (line == R"({"getVer":null})") return {kVer};
        if (line.find("getConnCfg") != std::string::npos)
            return {R"({"connCfg":{"btCfg":{"pass":"4321"},"cellCfg":{"apnPass":"apn-secret"}}})"};
        return {};
    });
    auto api = make_api();
    ASSERT_TRUE(connect_to(*api, address));
    api->sendCommand(Message::parse(
        R"({"setConnCfg":{"btCfg":{"pass":"9876"},"telCfg":{"deviceId":"KEY123"}}})"));
    api->sendGet("getConnCfg");
    ASSERT_TRUE(wait_for([&] { return peer.count_lines_containing("getConnCfg") == 1; }, 2000));
    // The peer's count proves that the request arrived, not that the reply has been read and
    // logged, hence the extra wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // These flags keep the test from passing on an empty log: both messages must appear by name
    // while their secrets do not.
    bool saw_tx = false, saw_rx = false;
    for (const auto& line : log::recent_lines()) {
        for (const char* secret : {"9876", "KEY123", "4321", "apn-secret"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        saw_tx |= line.find("DVXAPI: Tx: {\"setConnCfg\"") != std::string::npos;
        saw_rx |= line.find("DVXAPI: Rx: {\"connCfg\"") != std::string::npos;
    }
    EXPECT_TRUE(saw_tx);
    EXPECT_TRUE(saw_rx);
    log::set_level(log::Level::error);
    api->shutdown_api();
}

TEST_F(DvxApiTest, SetVChanFromAnotherSourceIsRelayedButNotEchoed) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    auto api = make_api();
    ASSERT_TRUE(connect_to(*api, address));
    // The sender is told apart by this object's address. It is not the engine itself, so the
    // message counts as coming from elsewhere and is passed on to the logger.
    MessageSource telemetry;
    dispatcher.dispatch_msg(Message::parse(R"({"setVChan":{"id":1,"val":5}})"), &telemetry);
    ASSERT_TRUE(wait_for([&] { return peer.count_lines_containing("setVChan") == 1; }, 2000));
    // This one reaches the dispatcher through the engine, and sending it back would return the
    // logger's own message to it. After the pause the count is still 1.
    peer.send_raw("{\"setVChan\":{\"id\":2}}\r\n");  // from the logger itself
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(peer.count_lines_containing("setVChan"), 1);
    api->shutdown_api();
}

TEST_F(DvxApiTest, ShutdownFinishesQuicklyEvenMidSequence) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, answer_version);
    DvxApiTiming slow = fast_timing();
    // An unanswered step is sent four times, so at 1000 ms each it would take about four seconds,
    // longer than the three that the shutdown is allowed.
    slow.msg_rx_timeout_ms = 1000;
    DvxApi api(clock, prefs.get(), {}, {}, dispatcher, slow);
    auto comm = std::make_shared<SocketComm>();
    comm->set_device(address);
    api.init_api(comm);
    api.run_auto_detect();
    ASSERT_TRUE(wait_for([&] { return api.connected(); }, 5000, &clock));
    api.executeSingle(DvxCmd{"never", [&api](const DvxCmd&) { api.sendGet("getNever"); }}, {}, {});
    // Lets the step send its request and begin to wait, so that the shutdown has to interrupt it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    api.shutdown_api();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Shutting down also closes the transport, even though the test still holds a reference to it.
    EXPECT_FALSE(comm->isOpen());
}

}  // namespace
}  // namespace dravik
