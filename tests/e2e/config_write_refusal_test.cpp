// dravik-cli write-config against dravik-sim with files a racer might hand it:
// every bad file is refused whole before anything is sent, and a write that
// breaks off says what reached the logger.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::run_program;
using test::SimProcess;

// Hands good and spoiled configuration files to dravik-cli write-config and checks the exit code,
// the message and what the simulated logger holds afterwards. Each test starts a SimProcess on the
// fixture's address and waits until it is ready, since cli() connects to that same address.
// read_config() fetches the logger's own configuration, which most tests then alter and write
// back. The files and the programs' data folder share one temporary directory.
class ConfigWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        env = {{"XDG_DATA_HOME", data.path()}, {"HOME", data.path()}};
    }
    // Puts the connection options between the command and its own arguments, so tests pass just
    // what is specific to the command.
    test::ProgramResult cli(const std::string& command, const std::vector<std::string>& args) {
        std::vector<std::string> all{command, "--conn_type", "wifi", "--port", address};
        all.insert(all.end(), args.begin(), args.end());
        return run_program("dravik-cli", all, env, 120000);
    }
    // Leaves the file in the data folder under the given name, where a later write-config can use
    // it, and also returns its text. EXPECT is used because ASSERT works only in functions that
    // return void.
    std::string read_config(const std::string& name) {
        const std::string file = data.file(name);
        const auto r = cli("read-config", {"-o", file});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return test::read_text(file);
    }
    test::TempDir data;
    std::map<std::string, std::string> env;
    std::string address = test::ScriptedPeer::unique_address();
};

TEST_F(ConfigWriteTest, BadFilesAreRefusedWholeAndTheLoggerStaysUnchanged) {
    SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    // The snapshot serves twice: as the sound base of each bad file, and as the text that the
    // logger must still give back at the end.
    const std::string before = read_config("before.dvx");
    const nlohmann::json good = nlohmann::json::parse(before);

    // Each case puts one bad value into an otherwise sound copy of the logger's own configuration.
    struct Case {
        // pointer is a JSON pointer into the file, while the message names the same place with
        // dots: /dvxCfg/analogCfg/0/sr becomes dvxCfg.analogCfg.0.sr. The 0 is an object key here,
        // not a list index.
        const char* pointer;
        nlohmann::json value;
        std::string expected;
    };
    // Far longer than the message limit checked below, so a message that echoed the value would be
    // noticed.
    const std::string huge(200000, 'x');
    // trackDb is tried with each kind of value that is not an object, and then with an object
    // whose inner member is wrong. As a sample rate, 1e300 is a valid JSON number that fits no
    // integer type, so it has to be caught before it is converted, and -5 is a whole number below
    // zero.
    const Case cases[] = {
        {"/dvxCfg/wifiCfg", "x", "dvxCfg.wifiCfg: expected an object"},
        {"/dvxCfg/analogCfg", 7, "dvxCfg.analogCfg: expected an object"},
        {"/dvxCfg/canCfg", nlohmann::json::array({1}), "dvxCfg.canCfg: expected an object"},
        {"/dvxCfg/trackDb", nlohmann::json::array(), "dvxCfg.trackDb: expected an object"},
        {"/dvxCfg/trackDb", "x", "dvxCfg.trackDb: expected an object"},
        {"/dvxCfg/trackDb", 3, "dvxCfg.trackDb: expected an object"},
        {"/dvxCfg/trackDb", true, "dvxCfg.trackDb: expected an object"},
        {"/dvxCfg/trackDb", nlohmann::json::array({1, 2}), "dvxCfg.trackDb: expected an object"},
        {"/dvxCfg/trackDb", nlohmann::json::parse(R"([{"id": "x"}])"),
         "dvxCfg.trackDb: expected an object"},
        {"/dvxCfg/trackDb", nlohmann::json::parse(R"({"tracks": "x"})"),
         "dvxCfg.trackDb.tracks: expected a list"},
        {"/dvxCfg/analogCfg/0/sr", 1e300, "dvxCfg.analogCfg.0.sr: expected a sample rate"},
        {"/dvxCfg/analogCfg/0/sr", -5, "dvxCfg.analogCfg.0.sr: expected a sample rate"},
        {"/dvxCfg/analogCfg/0/ut", huge,
         "dvxCfg.analogCfg.0.ut: at most 7 characters allowed, got 200000"},
        {"/dvxCfg/wifiCfg/ap/ssid", huge,
         "dvxCfg.wifiCfg.ap.ssid: at most 24 characters allowed, got 200000"},
    };
    for (const auto& c : cases) {
        // Starts again from the sound copy, so each file holds exactly one bad value and the
        // message can be about nothing else.
        nlohmann::json bad = good;
        bad[nlohmann::json::json_pointer(c.pointer)] = c.value;
        const std::string file = data.file("bad.dvx");
        test::write_text(file, bad.dump(2));
        const auto r = cli("write-config", {file});
        EXPECT_EQ(r.exit_code, 1) << c.expected << "\n" << r.err.substr(0, 400);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err.substr(0, 400);
        EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err.substr(0, 400);
        EXPECT_LT(r.err.size(), 2000u) << "the message does not repeat the bad value";
    }
    // Not JSON, or no configuration at all: refused before the logger is even looked for.
    for (const char* text : {"{\"dvxCfg\": {\"wifiCfg\": ", "[]", "{\"other\": 1}"}) {
        // The three texts are JSON that breaks off, a list, and an object without dvxCfg. All of
        // them must give the same message with the path of the file.
        const std::string file = data.file("broken.dvx");
        test::write_text(file, text);
        const auto r = cli("write-config", {file});
        EXPECT_EQ(r.exit_code, 1) << text;
        EXPECT_NE(r.err.find("Could not load configuration " + file), std::string::npos) << r.err;
    }
    const auto folder = cli("write-config", {data.path()});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_NE(folder.err.find("it is a folder, not a file"), std::string::npos) << folder.err;

    // Compares the full text once after all refusals, so a single value applied by any of them
    // would show up here.
    EXPECT_EQ(read_config("after.dvx"), before);
}

TEST_F(ConfigWriteTest, AWriteThatBreaksOffSaysWhatReachedTheLoggerUnsaved) {
    // The logger stops answering WiFi settings: everything sent before them is applied but never
    // flashed.
    SimProcess sim({"--tcp", address, "--no-beacon", "--fault", "ignore setWifiCfg"});
    ASSERT_TRUE(sim.ready());
    // Called for the file it leaves behind. The fault concerns setWifiCfg alone, so reading still
    // works and the file is sound; the write can then fail only on the missing answer.
    read_config("cfg.dvx");
    const auto r = cli("write-config", {data.file("cfg.dvx")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Timeout waiting for setWifiCfg"), std::string::npos) << r.err;
    const auto report =
        r.err.find("Written to the logger but not saved to its flash: connCfg, gpsCfg, lapCfg");
    // This must stop the test: with npos as the start position the search for wifiCfg below could
    // find nothing and would pass without having checked anything.
    ASSERT_NE(report, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("analogCfg", report), std::string::npos) << r.err;
    // Searching from report onwards looks at the list of written sections alone, not at the
    // time-out message before it.
    EXPECT_EQ(r.err.find("wifiCfg", report), std::string::npos)
        << "WiFi never reached the logger: " << r.err;
}

// A logger may hold values that no editor would make (a wide target radius, a
// catalogue channel name longer than a typed one): what is read from it
// always writes back to it.
TEST_F(ConfigWriteTest, AFileReadFromTheLoggerAlwaysWritesBack) {
    // A partial configuration that the simulator starts from. The channel name has 17 characters,
    // and the radius is 10.
    const std::string logger_file = data.file("logger.dvx");
    test::write_text(logger_file, R"({"dvxCfg": {
        "trackCfg": {"rad": 10, "autoDetect": 0, "track": {"id": 7, "type": 0, "sec": [], "sf": [47.2, 14.7]}},
        "analogCfg": {"0": {"nm": "Distance Traveled", "ut": "km", "min": 0, "max": 100, "prec": 1, "sr": 10}},
        "camCtrlCfg": {"channel": "Distance Traveled", "en": false,
                       "start": {"thresh": 15.0, "gt": true, "time": 100000},
                       "stop": {"thresh": 10.0, "gt": false, "time": 10}}}})");
    SimProcess sim({"--tcp", address, "--no-beacon", "--config-file", logger_file});
    ASSERT_TRUE(sim.ready());
    const nlohmann::json read = nlohmann::json::parse(read_config("read.dvx"));
    // Makes sure the simulator really took over the unusual values; without them the round trip
    // below would prove nothing.
    ASSERT_EQ(read["dvxCfg"]["trackCfg"]["rad"], 10) << read["dvxCfg"]["trackCfg"].dump();
    ASSERT_EQ(read["dvxCfg"]["analogCfg"]["0"]["nm"], "Distance Traveled");
    const auto r = cli("write-config", {data.file("read.dvx")});
    EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 600);
    // Reads the logger a second time, because a write could report success and still have changed
    // the radius on the way.
    EXPECT_EQ(nlohmann::json::parse(read_config("again.dvx"))["dvxCfg"]["trackCfg"]["rad"], 10);
}

TEST_F(ConfigWriteTest, AFileFromABiggerLoggerIsRefusedNotCutShort) {
    SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    nlohmann::json cfg = nlohmann::json::parse(read_config("cfg.dvx"));
    // Channels are numbered from 0, so the count itself is the first key beyond the end: a logger
    // with 8 channels has keys 0 to 7, and the entry added below would be 8.
    const int analog = cfg["dvxCfg"]["capabilities"]["channels"]["analog"];
    // A copy of channel 0 is valid in itself, so its position is the only reason to refuse the
    // file.
    cfg["dvxCfg"]["analogCfg"][std::to_string(analog)] = cfg["dvxCfg"]["analogCfg"]["0"];
    const std::string file = data.file("bigger.dvx");
    test::write_text(file, cfg.dump(2));
    const auto r = cli("write-config", {file});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("dvxCfg.analogCfg." + std::to_string(analog) + ": the logger has " +
                         std::to_string(analog) + " analog channels"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace dravik
