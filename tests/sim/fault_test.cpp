// The fault switches, driven through the control commands.
#include <gtest/gtest.h>

#include "sim_harness.h"

using namespace dravik;
using namespace dravik::test;

TEST(SimFaults, IgnoredRequestsGetNoReplyOthersDo) {
    SimHarness sim;
    EXPECT_EQ(sim.control().execute("ignore getStatus"), "OK ignoring getStatus");
    // Nothing is read after this send. If the request were answered, the reply would be the line
    // that the getVer request reads next, and it would have no "ver".
    sim.send({{"getStatus", nullptr}});
    EXPECT_TRUE(
        sim.request({{"getVer", nullptr}}).contains("ver"));  // the next line is the version
    EXPECT_EQ(sim.control().execute("faults"), "OK [ignore getStatus]");
    // An ignored write is not applied either.
    sim.control().execute("ignore setAnalogCfg");
    sim.send({{"setAnalogCfg", {{"0", {{"sr", 0}}}}}});
    // The read request is not ignored, so it shows the stored value: sr is still 1 and not the 0
    // just sent.
    EXPECT_EQ(sim.request({{"getAnalogCfg", "0"}})["analogCfg"]["0"]["sr"], 1);
    sim.control().execute("unignore all");
    EXPECT_TRUE(sim.request({{"getStatus", nullptr}}).contains("status"));
}

TEST(SimFaults, LateReplies) {
    SimHarness sim;
    sim.control().execute("delay 1500");
    sim.send({{"getVer", nullptr}});
    EXPECT_TRUE(sim.read_lines_for(30).empty());
    sim.advance(1400);
    EXPECT_TRUE(sim.read_lines_for(30).empty());
    // 1400 and 100 add up to the delay of 1500, so silence is checked just short of the limit and
    // the reply once it is reached.
    sim.advance(100);
    const auto line = sim.read_line();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(Json::parse(*line).begin().key(), "ver");
    sim.control().execute("delay 0");
    EXPECT_TRUE(sim.request({{"getVer", nullptr}}).contains("ver"));
}

TEST(SimFaults, TruncatedAndGarbageLines) {
    SimHarness sim;
    sim.control().execute("truncate");
    const auto cut = sim.request({{"getCapabilities", nullptr}});
    EXPECT_TRUE(cut.is_discarded());  // half a line, ended by CR LF
    // The same request now comes back whole, so one "truncate" command spoils a single reply.
    EXPECT_TRUE(sim.request({{"getCapabilities", nullptr}}).contains("capabilities"));

    EXPECT_EQ(sim.control().execute("garbage 3"), "OK");
    for (int i = 0; i < 3; ++i) {
        const auto line = sim.read_line();
        ASSERT_TRUE(line.has_value());
        // The first parse reports bad text as a discarded value instead of throwing. The second
        // runs only on text that parsed, and catches valid JSON that is not an object.
        EXPECT_TRUE(Json::parse(*line, nullptr, false).is_discarded() ||
                    !Json::parse(*line).is_object())
            << *line;
    }
    // A fourth garbage line would be read here in place of the version.
    EXPECT_TRUE(sim.request({{"getVer", nullptr}}).contains("ver"));
}

TEST(SimFaults, DroppedConnectionAndReconnect) {
    SimHarness sim;
    ASSERT_TRUE(sim.connected());
    EXPECT_EQ(sim.control().execute("drop"), "OK");
    sim.read_lines_for(50);
    EXPECT_FALSE(sim.connected());
    ASSERT_TRUE(sim.reconnect());
    EXPECT_TRUE(sim.request({{"getVer", nullptr}}).contains("ver"));
}

TEST(SimFaults, MutedLoggerSaysNothingAtAll) {
    SimHarness sim;
    sim.send({{"setTelemetry", {{"rate", 10}}}});
    sim.advance(300);
    // Clears out the samples already sent, which would otherwise show up in the read after "mute".
    sim.read_lines_for(20);
    sim.control().execute("mute");
    sim.send({{"getVer", nullptr}});
    sim.control().execute("alert hello");
    // Three kinds of output are due by now: telemetry samples, the version reply and the alert.
    // None may appear.
    sim.advance(1000);
    EXPECT_TRUE(sim.read_lines_for(50).empty());
    sim.control().execute("unmute");
    sim.advance(200);
    bool sample = false;
    for (const auto& line : sim.read_lines_for(30))
        sample = sample || Json::parse(line).contains("s");
    // Telemetry was not set again, so its setting outlasts the muting.
    EXPECT_TRUE(sample);
}

TEST(SimFaults, SamplesThatDoNotFitTheMetadata) {
    for (const char* mode : {"extra", "missing"}) {
        SCOPED_TRACE(mode);
        SimHarness sim;
        const std::size_t n = sim.request({{"getMeta", nullptr}})["meta"].size();
        // Decoding against the channel count works before the fault is set, so the failure that
        // follows comes from the fault.
        EXPECT_TRUE(decode_sample_data(sim.request({{"s", 0}})["s"]["d"], n).has_value());
        EXPECT_EQ(sim.control().execute(std::string("badsamples ") + mode), "OK");
        EXPECT_FALSE(decode_sample_data(sim.request({{"s", 0}})["s"]["d"], n).has_value());
        sim.control().execute("badsamples off");
        EXPECT_TRUE(decode_sample_data(sim.request({{"s", 0}})["s"]["d"], n).has_value());
    }
}

TEST(SimFaults, ControlCommandsRefuseWhatTheyDoNotKnow) {
    SimHarness sim;
    for (const char* bad :
         {"frob", "delay soon", "badsamples maybe", "button x", "loader flash-error 0",
          "loader corrupt sometimes", "firmware two", "logging maybe"}) {
        // rfind with position 0 matches only at the very start, so the answer has to begin with
        // ERR.
        EXPECT_EQ(sim.control().execute(bad).rfind("ERR", 0), 0u) << bad;
    }
    EXPECT_EQ(sim.control().execute(""), "OK");
    EXPECT_EQ(sim.control().execute("clear"), "OK all faults off");
    // With no fault set the answer is a bare OK, without the bracketed list seen in the first
    // test.
    EXPECT_EQ(sim.control().execute("faults"), "OK");
    EXPECT_EQ(sim.control().execute("status").rfind("OK mode=logger firmware=2.12.1", 0), 0u);
}

TEST(SimFaults, LoggingFollowsTheCarAndCommands) {
    SimHarness sim;
    auto logging = [&]() {
        return sim.request({{"getStatus", nullptr}})["status"]["logging"]["status"].get<int>();
    };
    EXPECT_EQ(logging(), 0);  // standing on the grid
    sim.advance(5000);
    EXPECT_EQ(logging(), 1);  // moving off starts logging
    sim.control().execute("logging stop");
    sim.advance(2000);
    EXPECT_EQ(logging(), 0);  // stays stopped while the car drives
    sim.control().execute("logging start");
    EXPECT_EQ(logging(), 1);
    sim.control().execute("car stop");
    sim.advance(45000);
    EXPECT_EQ(logging(), 0);  // standing still for half a minute
    // Confirms that the car really came to rest, which the end of logging depends on.
    EXPECT_LT(sim.device().car().state().speed_mps, 0.1);
}
