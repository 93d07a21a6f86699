// The logger's answers, request by request, over a real loopback connection.
#include <gtest/gtest.h>

#include "json_match.h"
#include "sim_harness.h"

using namespace dravik;
using namespace dravik::test;

namespace {

// One row of the table. The reply has to be an object with a single member, named by reply. Its
// value is matched against expected as a subset, so members left out of expected may hold
// anything.
struct ReplyCase {
    const char* label;
    Json request;
    const char* reply;  // name of the reply's single member
    Json expected;      // what the reply's value holds at least
};

// The rows run in this order against one logger, so a write can show in the rows after it; the
// rows that read the configuration stand before the one that changes analog channel 3. Nested
// braces become a JSON object when each element is a pair starting with a string, and an array
// otherwise, as for baud. Empty values are spelled Json::array() or Json::object(), because plain
// {} would give null.
std::vector<ReplyCase> reply_cases() {
    // A setAnalogCfg write answers 1, or 0 when refused: the model has 8 analog channels, 0 to 7,
    // so the write to channel 9 gives 0.
    return {
        {"version",
         {{"getVer", nullptr}},
         "ver",
         {{"name", "DVX_MK3"},
          {"fname", "DVX MK3"},
          {"serial", "0417"},
          {"major", 2},
          {"minor", 12},
          {"bugfix", 1}}},
        {"capabilities",
         {{"getCapabilities", nullptr}},
         "capabilities",
         {{"channels",
           {{"analog", 8},
            {"imu", 6},
            {"gpio", 3},
            {"timer", 3},
            {"pwm", 4},
            {"can", 2},
            {"canChan", 100}}},
          {"sampleRates", {{"sensor", 1000}, {"gps", 50}}},
          {"db", {{"tracks", 240}, {"script", 20480}}}}},
        {"lap statistics",
         {{"getLapCfg", nullptr}},
         "lapCfg",
         {{"lapCount", {{"nm", "LapCount"}, {"sr", 10}}},
          {"predTime", {{"nm", "PredTime"}, {"sr", 5}}},
          {"dist", {{"nm", "Distance"}, {"ut", "km"}}}}},
        {"track",
         {{"getTrackCfg", nullptr}},
         "trackCfg",
         {{"rad", 0.0001}, {"autoDetect", 1}, {"track", {{"id", 1561939201}, {"type", 0}}}}},
        {"CAN bus",
         {{"getCanCfg", nullptr}},
         "canCfg",
         {{"en", 0}, {"baud", {500000, 500000}}, {"term", {0, 0}}}},
        {"OBD-II", {{"getObd2Cfg", nullptr}}, "obd2Cfg", {{"en", 0}, {"pids", Json::array()}}},
        {"connectivity",
         {{"getConnCfg", nullptr}},
         "connCfg",
         {{"btCfg", {{"btEn", 1}}},
          {"cellCfg", {{"cellEn", 1}, {"apnHost", ""}}},
          {"telCfg", {{"deviceId", ""}, {"bgStream", 0}}}}},
        {"track database", {{"getTrackDb", nullptr}}, "trackDb", {{"size", 8}}},
        {"GPS",
         {{"getGpsCfg", nullptr}},
         "gpsCfg",
         {{"sr", 10},
          {"pos", 1},
          {"speed", 1},
          {"alt", 1},
          {"sats", 1},
          {"qual", 1},
          {"dop", 1},
          {"units", {{"speed", "kph"}, {"alt", "m"}}}}},
        {"IMU",
         {{"getImuCfg", nullptr}},
         "imuCfg",
         {{"0", {{"nm", "AccelX"}, {"chan", 0}, {"mode", 1}}},
          {"5", {{"nm", "Roll"}, {"chan", 5}}}}},
        {"CAN channels",
         {{"getCanChanCfg", nullptr}},
         "canChanCfg",
         {{"en", 0}, {"chans", Json::array()}}},
        {"script", {{"getScriptCfg", nullptr}}, "scriptCfg", Json::object()},
        {"analog",
         {{"getAnalogCfg", nullptr}},
         "analogCfg",
         {{"0", {{"nm", "Battery"}, {"ut", "Volts"}}}, {"7", {{"nm", "Brake"}}}}},
        {"one analog channel",
         {{"getAnalogCfg", "2"}},
         "analogCfg",
         {{"2", {{"nm", "EngineTemp"}, {"scalMod", 2}}}}},
        {"timer", {{"getTimerCfg", nullptr}}, "timerCfg", {{"0", {{"nm", "RPM"}, {"mode", 0}}}}},
        {"GPIO", {{"getGpioCfg", nullptr}}, "gpioCfg", {{"2", {{"nm", "GPIO3"}}}}},
        {"PWM", {{"getPwmCfg", nullptr}}, "pwmCfg", {{"3", {{"nm", "PWM4"}}}}},
        {"WiFi",
         {{"getWifiCfg", nullptr}},
         "wifiCfg",
         {{"active", true},
          {"client", {{"active", false}}},
          {"ap", {{"active", true}, {"channel", 6}}}}},
        {"SD logging control",
         {{"getSdLogCtrlCfg", nullptr}},
         "sdLogCtrlCfg",
         {{"channel", "Speed"}, {"en", false}, {"start", {{"gt", true}}}}},
        {"camera control", {{"getCamCtrlCfg", nullptr}}, "camCtrlCfg", {{"makeModel", 0}}},
        {"status",
         {{"getStatus", nullptr}},
         "status",
         {{"system", {{"ver_major", 2}, {"ver_minor", 12}, {"ver_bugfix", 1}, {"serial", "0417"}}},
          {"imu", {{"init", true}}},
          {"logging", {{"status", 0}}}}},
        {"analog write", {{"setAnalogCfg", {{"3", {{"sr", 25}}}}}}, "setAnalogCfg", 1},
        {"write to a channel the model lacks",
         {{"setAnalogCfg", {{"9", {{"sr", 1}}}}}},
         "setAnalogCfg",
         0},
        {"flash", {{"flashCfg", nullptr}}, "flashCfg", 1},
        {"IMU calibration", {{"calImu", 1}}, "calImu", 1},
        {"script restart", {{"runScript", nullptr}}, "runScript", 1},
        {"log level", {{"setLogfileLevel", {{"level", 7}}}}, "logfileLevel", {{"level", 7}}},
        {"metadata", {{"getMeta", nullptr}}, "meta", Json::object()},
        {"polled sample", {{"s", 0}}, "s", Json::object()},
    };
}

}  // namespace

TEST(SimProtocol, EveryRequestGetsItsReply) {
    SimHarness sim;
    for (const auto& c : reply_cases()) {
        SCOPED_TRACE(c.label);
        const Json reply = sim.request(c.request);
        // request() gives null when no line came in time and a discarded value for text that isn't
        // JSON, and both fail here. Ending the test also keeps a late reply from being read as the
        // next row's answer.
        ASSERT_TRUE(reply.is_object()) << "no reply to " << c.request.dump();
        ASSERT_EQ(reply.size(), 1u);
        ASSERT_TRUE(reply.contains(c.reply)) << reply.dump().substr(0, 200);
        std::string where;
        // An empty object is no pattern to match but means that any value will do; the value of
        // meta, for one, is an array.
        if (!c.expected.is_object() || !c.expected.empty()) {
            EXPECT_TRUE(json_contains(reply[c.reply], c.expected, where)) << where;
        }
    }
}

TEST(SimProtocol, RepliesCarryOnlyWhatTheLoggerReports) {
    SimHarness sim;
    // One channel asked for, one channel answered.
    EXPECT_EQ(sim.request({{"getAnalogCfg", "2"}})["analogCfg"].size(), 1u);
    // Name and passcode of Bluetooth are written, never reported.
    EXPECT_EQ(
        sim.request(
            {{"setConnCfg",
              {{"connCfg", {{"btCfg", {{"btEn", 1}, {"name", "MyCar_1"}, {"pass", "1234"}}}}}}}}),
        Json({{"setConnCfg", 1}}));
    // Equality on the whole object leaves no room for the name and passcode just written, where
    // the table's subset match would let extra members through.
    const Json bt = sim.request({{"getConnCfg", nullptr}})["connCfg"]["btCfg"];
    EXPECT_EQ(bt, Json({{"btEn", 1}}));
    // The status has every section the application reads.
    const Json status = sim.request({{"getStatus", nullptr}})["status"];
    for (const char* section :
         {"system", "GPS", "cell", "bt", "wifi", "imu", "logging", "telemetry", "track"}) {
        EXPECT_TRUE(status.contains(section)) << section;
    }
    for (const char* member : {"status", "trackId", "inLap", "armed"})
        EXPECT_TRUE(status["track"].contains(member));
    EXPECT_FALSE(status["system"].contains("git_info"));  // only when there is one
    // The script is the logger's own Lua program.
    EXPECT_NE(sim.request({{"getScriptCfg", nullptr}})["scriptCfg"]["data"].get<std::string>().find(
                  "function"),
              std::string::npos);
}

// Silence is shown without waiting for a timeout: each line is followed by getVer, and as replies
// come back in order, an answer to the line would be read in place of ver. The same check shows
// that the logger still answers after bad input.
TEST(SimProtocol, RequestsWithoutRepliesAndUnknownRequestsStaySilent) {
    SimHarness sim;
    // The telemetry rates here must not start a stream, because its samples would be read instead
    // of the version reply.
    const std::vector<std::string> silent = {
        R"({"frobnicate":1})", R"(this is not json)", R"([1,2,3])", R"({})",
        R"({"setTelemetry":{"rate":0}})", R"({"resetLapStats":null})",
        R"({"alertmessage":{"id":1,"message":"Box","priority":1,"fwd":false}})",
        R"({"setVChan":{"nm":"x"}})",
        // Members of the wrong kind are ignored, never fatal.
        R"({"s":{"meta":"yes"}})", R"({"setLogfileLevel":{"level":"loud"}})",
        R"({"setTelemetry":{"rate":"fast"}})",
        R"({"setActiveTrack":{"track":{"type":"stage","sf":"here"}}})",
        " ",  // the application's poke: a lone space, no line end
    };
    for (const auto& line : silent) {
        // send_raw() adds no line end, so the lone space goes out directly before the getVer text,
        // and that request still has to be answered.
        sim.send_raw(line + (line == " " ? "" : "\r\n"));
        // The next line is the reply to the version request, so nothing came before it.
        const Json reply = sim.request({{"getVer", nullptr}});
        EXPECT_TRUE(reply.contains("ver")) << "after " << line << ": " << reply.dump();
    }
}

TEST(SimProtocol, LinesAreFramedByCrLfWhateverTheWritesLookLike) {
    SimHarness sim;
    // Two requests in one write, answered in order.
    sim.send_raw("{\"getVer\":null}\r\n{\"getCapabilities\":null}\r\n");
    EXPECT_NE(sim.read_line()->find("\"ver\""), std::string::npos);
    EXPECT_NE(sim.read_line()->find("\"capabilities\""), std::string::npos);
    // One request split over three writes.
    sim.send_raw("{\"get");
    sim.send_raw("Ver\":nu");
    // The request is complete only with this piece, which brings the line end. TCP may join or
    // split the pieces on the way, and the result must be the same.
    sim.send_raw("ll}\r\n");
    const auto line = sim.read_line();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("{\"ver\":", 0), 0u);
    // Replies are compact JSON, one object per line.
    EXPECT_EQ(Json::parse(*line).dump(), *line);
    // A bare "\n" ends a line too.
    sim.send_raw("{\"getVer\":null}\n");
    EXPECT_TRUE(sim.read_line().has_value());
}

// getLogfile does two things here: it returns the lines logged so far and turns on pushing. The
// later log lines are made through control(), which acts on the device directly and not over the
// socket, so they reach the client without a request.
TEST(SimProtocol, LogfileLinesArePushedOnceAsked) {
    SimHarness sim;
    const Json backlog = sim.request({{"getLogfile", nullptr}});
    ASSERT_TRUE(backlog["logfile"].is_string());
    EXPECT_NE(backlog["logfile"].get<std::string>().find("logger started"), std::string::npos);
    // After the request, new log lines arrive as logfile messages.
    EXPECT_EQ(sim.control().execute("log 6 hello from the pit"), "OK");
    // A timeout becomes the text null, which parses to JSON null; contains() is then false and the
    // assertion below fails, with no empty optional dereferenced.
    const Json pushed = Json::parse(sim.read_line().value_or("null"));
    ASSERT_TRUE(pushed.contains("logfile"));
    EXPECT_NE(pushed["logfile"].get<std::string>().find("hello from the pit"), std::string::npos);
    // A debug line is not logged at the info level; at the debug level it is.
    sim.control().execute("log 7 debug detail");
    // This also checks the debug line above: had it been pushed at the info level, request() would
    // read it first and find no logfileLevel in it.
    EXPECT_TRUE(sim.request({{"setLogfileLevel", {{"level", 7}}}}).contains("logfileLevel"));
    sim.control().execute("log 7 debug detail");
    const Json debug = Json::parse(sim.read_line().value_or("null"));
    EXPECT_NE(debug.value("logfile", "").find("debug detail"), std::string::npos);
    // The backlog of a second request holds only lines not delivered yet.
    EXPECT_EQ(sim.request({{"getLogfile", nullptr}})["logfile"], "");
}

TEST(SimProtocol, UnsolicitedAlertAndButtonMessages) {
    SimHarness sim;
    EXPECT_EQ(sim.control().execute("alert! Box this lap"), "OK");
    EXPECT_EQ(Json::parse(*sim.read_line()),
              Json({{"alertmessage", {{"id", 1}, {"message", "Box this lap"}, {"priority", 1}}}}));
    // Without a second number the button counts as pressed, state 1; "button 0 0" below reports a
    // release, state 0.
    EXPECT_EQ(sim.control().execute("button 2"), "OK");
    EXPECT_EQ(Json::parse(*sim.read_line()), Json({{"button", {{"id", 2}, {"state", 1}}}}));
    EXPECT_EQ(sim.control().execute("button 0 0"), "OK");
    EXPECT_EQ(Json::parse(*sim.read_line()), Json({{"button", {{"id", 0}, {"state", 0}}}}));
}

TEST(SimProtocol, ScheduledAlertsAndButtons) {
    auto settings = default_sim_settings();
    settings.alert_every_s = 5;
    settings.button_every_s = 3;
    SimHarness sim(settings);
    // The 6.5 s take in the second release at 6.2 s and a single alert, at 5 s, with the next not
    // due before 10 s. Another length or interval changes the counts expected below.
    sim.advance(6500);  // presses at 3 s and 6 s, each released 0.2 s later
    int alerts = 0, presses = 0, releases = 0;
    // These are 50 real milliseconds for collecting what was sent; simulated time stands still
    // meanwhile, so no further press or alert falls due.
    for (const auto& line : sim.read_lines_for(50)) {
        const Json m = Json::parse(line);
        if (m.contains("alertmessage")) ++alerts;
        if (m.contains("button")) (m["button"]["state"] == 1 ? presses : releases)++;
    }
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(releases, 2);
}
