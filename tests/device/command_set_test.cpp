/*
 * Runs reads and writes of a whole logger configuration through DvxApi against a scripted peer
 * that answers from a JSON document. The peer keeps the lines it receives, so the tests judge both
 * what the API hands back and which requests went over the link, in what order and with what
 * payload. A test connects first, through detection, then starts a transfer and waits for its
 * success or failure callback. The last test needs no peer, because it looks at the planned write
 * steps without sending them.
 */
#include <gtest/gtest.h>

#include "config/dvx_config.h"
#include "device/dvx_api.h"
#include "device/socket_comm.h"
#include "support/scripted_peer.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::ScriptedPeer;
using test::wait_for;

// A logger that answers every get from a configuration document and
// acknowledges every set with its own name.
class ConfigPeer {
  public:
    // The handler captures this, so the object has to stay where it was built for as long as peer_
    // can call it.
    explicit ConfigPeer(Message dvx)
        : dvx_(std::move(dvx)),
          address_(ScriptedPeer::unique_address()),
          peer_(address_, 7223, [this](const std::string& line) { return answer(line); }) {}

    std::vector<std::string> answer(const std::string& line) {
        const Message request = Message::parse(line);
        // A request is an object whose first member is the command, so the first key is enough to
        // tell commands apart.
        const std::string name = request.begin().key();
        if (name.rfind("get", 0) == 0) {
            // Turns a command into its section name by dropping "get" and lowering the next
            // letter: "getAnalogCfg" becomes "AnalogCfg" and then "analogCfg".
            std::string key = name.substr(3);
            key[0] = static_cast<char>(std::tolower(key[0]));
            // "capabilities" and "ver" are answered with an empty object even when the document
            // lacks them. Any other absent section gets no reply at all, which lets a test provoke
            // a timeout by erasing a key.
            if (key == "capabilities" || key == "ver" || dvx_.contains(key))
                return {Message{{key, dvx_.value(key, Message::object())}}.dump()};
            return {};
        }
        // Whatever does not begin with "get" is acknowledged, so addTrackDb and flashCfg are
        // confirmed in the same way as the set commands, for example {"flashCfg":1}.
        return {Message{{name, 1}}.dump()};
    }

    // Returns the payloads without the command name, in the order the lines arrived, so index i in
    // a test is the i-th message of that kind.
    std::vector<Message> requests(const std::string& name) const {
        std::vector<Message> out;
        for (const auto& line : peer_.lines()) {
            const Message m = Message::parse(line);
            if (m.begin().key() == name) out.push_back(m[name]);
        }
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& line : peer_.lines()) out.push_back(Message::parse(line).begin().key());
        return out;
    }
    const std::string& address() const { return address_; }

  private:
    // The order of these members matters: peer_ comes last because its handler reads dvx_ and its
    // construction needs address_. Destruction runs in reverse, so the peer is gone before the
    // document it answers from.
    Message dvx_;
    std::string address_;
    ScriptedPeer peer_;
};

// The capabilities decide what the read test expects: gpio, timer, pwm, canChan and script are
// zero, and the flags name just gps and usb. Four analog channels are declared although two are
// configured.
const char* kDevice = R"({
  "ver": {"name": "DVX_MK2", "fname": "DVX MK2", "major": 2, "minor": 10, "bugfix": 0},
  "capabilities": {"channels": {"analog": 4, "imu": 6, "gpio": 0, "timer": 0, "pwm": 0, "can": 2, "canChan": 0},
                   "sampleRates": {"sensor": 1000, "gps": 50}, "db": {"tracks": 0, "script": 0},
                   "flags": ["gps", "usb"]},
  "analogCfg": {"0": {"nm": "Oil", "sr": 10}, "1": {"nm": "Fuel", "sr": 1}},
  "imuCfg": {"0": {"nm": "AccelX", "sr": 25}},
  "gpsCfg": {"sr": 10},
  "lapCfg": {"lapCount": {"sr": 10}},
  "trackCfg": {"track": {}}, "canCfg": {"baud": [500000, 500000]}, "obd2Cfg": {"en": 0, "pids": []},
  "connCfg": {}, "trackDb": {"tracks": []}
})";

// The clock and the dispatcher belong to the fixture, so they outlive the DvxApi objects that the
// tests create as locals and hand them to.
class CommandSetTest : public ::testing::Test {
  protected:
    void SetUp() override { test::ensure_qt_app(); }
    // The device address must be set before detection starts, since it tells the transport where
    // the peer listens. Returning from here means that the version exchange is over, so a getVer
    // is already among the peer's lines.
    void connect(DvxApi& api, const std::string& address) {
        auto comm = std::make_shared<SocketComm>();
        comm->set_device(address);
        api.init_api(comm);
        api.run_auto_detect();
        ASSERT_TRUE(wait_for([&] { return api.connected(); }, 5000, &clock));
    }
    DvxApiTiming timing() {
        DvxApiTiming t;
        t.msg_rx_timeout_ms = 500;
        t.autodetect_cooloff_ms = 50;
        return t;
    }
    ManualClock clock;
    ApiDispatcher dispatcher;
};

TEST_F(CommandSetTest, ReadAsksOnlyForWhatTheLoggerHasAndAppliesTheWholeResult) {
    ConfigPeer peer(Message::parse(kDevice));
    DvxApi api(clock, nullptr, {}, {}, dispatcher, timing());
    connect(api, peer.address());
    DvxConfig cfg;
    bool done = false;
    std::string failure;
    api.getDvxCfg(
        cfg, [&done](DvxConfig&) { done = true; },
        [&failure](const std::string& f) { failure = f; });
    // Waiting for either outcome ends the test quickly on a failure and shows its text, instead of
    // running into the ten second limit.
    ASSERT_TRUE(wait_for([&] { return done || !failure.empty(); }, 10000, &clock)) << failure;
    ASSERT_TRUE(done) << failure;
    const auto names = peer.names();
    // The first five names belong to sections of which the capabilities report zero, the last
    // three to features absent from the flags.
    for (const char* never : {"getGpioCfg", "getPwmCfg", "getTimerCfg", "getScriptCfg",
                              "getCanChanCfg", "getWifiCfg", "getSdLogCtrlCfg", "getCamCtrlCfg"})
        EXPECT_EQ(std::count(names.begin(), names.end(), never), 0) << never;
    for (const char* asked : {"getAnalogCfg", "getImuCfg", "getGpsCfg", "getTrackDb", "getConnCfg"})
        EXPECT_EQ(std::count(names.begin(), names.end(), asked), 1) << asked;
    EXPECT_TRUE(cfg.loaded);
    // The channel list follows the capability count of 4, not the two entries in analogCfg, so
    // channel 3 exists without any configuration.
    ASSERT_EQ(cfg.analogConfig.channels.size(), 4u);
    EXPECT_EQ(cfg.analogConfig.channels[1]->name, "Fuel");
    EXPECT_EQ(cfg.versionConfig.friendlyName, "DVX MK2");
    api.shutdown_api();
}

TEST_F(CommandSetTest, FailedReadNeverAppliesAPartialResult) {
    Message device = Message::parse(kDevice);
    device.erase("trackDb");  // the logger never answers getTrackDb
    ConfigPeer peer(device);
    DvxApiTiming t = timing();
    // Every attempt for trackDb has to run out before the failure is reported, so a 30 ms wait
    // keeps the test short.
    t.msg_rx_timeout_ms = 30;
    DvxApi api(clock, nullptr, {}, {}, dispatcher, t);
    connect(api, peer.address());
    DvxConfig cfg;
    std::string failure;
    api.getDvxCfg(
        cfg, [](DvxConfig&) {}, [&failure](const std::string& f) { failure = f; });
    ASSERT_TRUE(wait_for([&] { return !failure.empty(); }, 10000, &clock));
    EXPECT_EQ(failure, "Timeout waiting for trackDb");
    // The peer is able to answer analogCfg, so an empty channel list shows that answers collected
    // before the failure did not reach the caller's configuration.
    EXPECT_FALSE(cfg.loaded);
    EXPECT_TRUE(cfg.analogConfig.channels.empty());
    api.shutdown_api();
}

TEST_F(CommandSetTest, WriteSendsStaleSectionsInOrderEndingWithFlash) {
    ConfigPeer peer(Message::parse(kDevice));
    DvxApi api(clock, nullptr, {}, {}, dispatcher, timing());
    connect(api, peer.address());

    DvxConfig cfg;
    cfg.fromJson(Message{{"dvxCfg", Message::parse(kDevice)}});
    // Channel 3 is marked before channel 1 on purpose: the messages must still come out by index,
    // "1" and then "3".
    cfg.analogConfig.channels[3]->stale = true;
    cfg.analogConfig.channels[1]->stale = true;
    cfg.gpsConfig.stale = true;
    // Each pid travels in its own message, so three pids become three setObd2Cfg commands.
    cfg.obd2Config.fromJson(
        Message::parse(R"({"en": 1, "pids": [{"pid": 12}, {"pid": 13}, {"pid": 5}]})"));
    cfg.obd2Config.stale = true;
    cfg.capabilities.storage.script = 1000;  // room for the script below
    // With 256 characters to a page, 600 characters give pages of 256, 256 and 88.
    cfg.scriptConfig.fromJson(Message{{"data", std::string(600, 'x')}});
    cfg.scriptConfig.stale = true;
    cfg.trackDb.stale = true;
    Message result;
    std::string failure;
    api.writeDvxCfg(
        cfg, [&result](const Message& r) { result = r; },
        [&failure](const std::string& f) { failure = f; });
    ASSERT_TRUE(wait_for([&] { return !result.is_null() || !failure.empty(); }, 10000, &clock));
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(result.contains("setDvxCfg"));

    // The leading getVer comes from detection. After it the sections add up as 1 GPS, 2 analog, 3
    // OBD2, 3 script and 1 track message, and flashCfg closes the write after everything it
    // follows has been acknowledged.
    EXPECT_EQ(peer.names(),
              (std::vector<std::string>{"getVer", "setGpsCfg", "setAnalogCfg", "setAnalogCfg",
                                        "setObd2Cfg", "setObd2Cfg", "setObd2Cfg", "setScriptCfg",
                                        "setScriptCfg", "setScriptCfg", "addTrackDb", "flashCfg"}));
    const auto analog = peer.requests("setAnalogCfg");
    EXPECT_TRUE(analog[0].contains("1"));
    EXPECT_TRUE(analog[1].contains("3"));
    const auto gps = peer.requests("setGpsCfg");
    EXPECT_TRUE(gps[0].contains("gpsCfg") && gps[0].contains("units"));

    const auto obd = peer.requests("setObd2Cfg");
    // Every message repeats "en" and carries its own index, while "last" is present on the final
    // one alone and tells the receiver that the list is complete.
    for (std::size_t i = 0; i < obd.size(); ++i) {
        EXPECT_EQ(obd[i]["index"], i);
        EXPECT_EQ(obd[i]["en"], 1);
        EXPECT_EQ(obd[i]["pids"].size(), 1u);
        EXPECT_EQ(obd[i].contains("last"), i == 2);
    }
    const auto pages = peer.requests("setScriptCfg");
    // Pairs of text length and mode. Mode 1 marks a page that more pages follow, and mode 2 the
    // page that ends the script.
    const std::pair<std::size_t, int> expected_pages[] = {{256, 1}, {256, 1}, {88, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i]["page"], i);
        EXPECT_EQ(pages[i]["data"].get<std::string>().size(), expected_pages[i].first);
        EXPECT_EQ(pages[i]["mode"], expected_pages[i].second);
    }
    // An empty track database that is stale still sends one message, with no track points and mode
    // 2, rather than nothing.
    const auto tracks = peer.requests("addTrackDb");
    EXPECT_EQ(tracks[0], Message::parse(R"({"index": 0, "mode": 2, "track": []})"));
    api.shutdown_api();
}

TEST_F(CommandSetTest, ScriptPagingTable) {
    // No transport is set up here: write_steps builds its list from the configuration alone, so
    // paging can be checked without a link.
    DvxApi api(clock, nullptr, {}, {}, dispatcher, timing());
    struct Case {
        std::string script;
        std::vector<std::pair<std::size_t, int>> pages;  // characters, mode
    };
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";  // 300 characters, 600 bytes
    const Case cases[] = {
        {"", {{0, 2}}},
        {std::string(256, 'a'), {{256, 2}, {0, 2}}},
        {std::string(512, 'a'), {{256, 1}, {256, 2}, {0, 2}}},
        {std::string(255, 'a'), {{255, 2}}},
        {accented, {{512, 1}, {88, 2}}},  // bytes: pages never split a character
    };
    // A text that exactly fills its last page is followed by an empty one: 256 characters give two
    // pages and, with flashCfg, three steps, while 255 give one page and two steps. The accented
    // text gives two pages for 300 characters, where counting its 600 bytes by 256 would give
    // three.
    for (const auto& c : cases) {
        DvxConfig cfg;
        cfg.scriptConfig.fromJson(Message{{"data", c.script}});
        cfg.scriptConfig.stale = true;
        const auto steps = api.write_steps(cfg);
        ASSERT_EQ(steps.size(), c.pages.size() + 1) << c.script.size();  // + flashCfg
        EXPECT_EQ(steps.back().name, "flashCfg");
    }
    // Nothing stale: only flashCfg.
    DvxConfig clean;
    const auto steps = api.write_steps(clean);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].name, "flashCfg");
}

}  // namespace
}  // namespace dravik
