// Whole programs together: dravik-cli against dravik-sim over loopback TCP and
// over the simulator's pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "test_paths.h"

namespace dravik {
namespace {

using test::run_program;
using test::SimProcess;

// Each test starts its own simulator on an unused address or a pseudo-terminal, waits until it is
// ready, and then runs one dravik-cli process per step. State passes between steps only through
// the simulator, through files in the temporary directory and through the preferences kept there.
// Where a test writes to the logger, it reads back with a new command, so the result comes from
// the device.
class SimCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        env = {{"XDG_DATA_HOME", data.path()}, {"HOME", data.path()}};
    }
    test::ProgramResult cli(std::vector<std::string> args, int timeout_ms = 90000) {
        return run_program("dravik-cli", args, env, timeout_ms);
    }
    std::vector<std::string> wifi(const std::string& address) {
        return {"--conn_type", "wifi", "--port", address};
    }
    // Takes its first list by value and extends that copy, so calls can be nested to put options
    // before or after the connection arguments.
    static std::vector<std::string> cat(std::vector<std::string> a,
                                        const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    test::TempDir data;
    std::map<std::string, std::string> env;
};

TEST_F(SimCliTest, DetectAndSendOverTcp) {
    const std::string address = test::ScriptedPeer::unique_address();
    SimProcess sim({"--tcp", address, "--no-beacon", "--seed", "7"});
    ASSERT_TRUE(sim.ready());
    const auto found = cli(cat({"detect"}, wifi(address)));
    EXPECT_EQ(found.exit_code, 0) << found.err;
    EXPECT_EQ(found.out.rfind("Found ", 0), 0u) << found.out;
    EXPECT_NE(found.out.find(" on " + address), std::string::npos) << found.out;

    const auto reply =
        cli(cat({"send", "--reply", "ver"}, cat(wifi(address), {R"({"getVer":null})"})));
    ASSERT_EQ(reply.exit_code, 0) << reply.err;
    const auto ver = nlohmann::json::parse(reply.out);
    EXPECT_GE(ver["ver"]["major"].get<int>(), 2);

    // A new unique address has no simulator behind it, so this is the case of a valid address
    // without a device.
    const auto none = cli(cat({"detect"}, wifi(test::ScriptedPeer::unique_address())));
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("Did not find device"), std::string::npos);
}

// A mistyped address must be reported as such by each command that connects, and not as a device
// that was not found, which would send the user looking for a hardware fault.
TEST_F(SimCliTest, WifiPortThatIsNoAddressIsNamedAsSuch) {
    const std::vector<std::string> commands[] = {
        {"detect"}, {"status"}, {"send", R"({"getVer":null})"}};
    // One host name, one address with a part above 255 and one with only three parts.
    for (const std::string port : {"localhost", "999.1.1.1", "10.0.0"}) {
        for (const auto& command : commands) {
            const auto r = cli(cat(command, wifi(port)));
            EXPECT_NE(r.exit_code, 0) << port << " " << command[0];
            EXPECT_NE(r.err.find("dravik-cli: " + port + " is not a valid IP address"),
                      std::string::npos)
                << port << " " << command[0] << ": " << r.err;
            EXPECT_EQ(r.err.find("Did not find device"), std::string::npos) << r.err;
        }
    }
}

TEST_F(SimCliTest, DetectOverThePseudoTerminal) {
    SimProcess sim({"--pty", "--no-tcp", "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    ASSERT_FALSE(sim.pty_path().empty());
    // The terminal's path exists only once the simulator runs, so the variable is added here and
    // not in SetUp. The detect command gets no --port and finds the simulator through this
    // variable, while status below names the path directly.
    env["DRAVIK_EXTRA_PORTS"] = sim.pty_path();
    const auto found = cli({"detect", "--conn_type", "usb"});
    EXPECT_EQ(found.exit_code, 0) << found.err;
    EXPECT_NE(found.out.find(" on " + sim.pty_path()), std::string::npos) << found.out;
    const auto status = cli({"status", "--conn_type", "usb", "--port", sim.pty_path()});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    EXPECT_TRUE(nlohmann::json::parse(status.out).contains("status"));
}

// Reads the configuration, writes it back unaltered and reads it again. Neither direction may drop
// or reformat a value.
TEST_F(SimCliTest, ConfigurationReadWriteReadLeavesTheLoggerUnchanged) {
    const std::string address = test::ScriptedPeer::unique_address();
    SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    const std::string first = data.file("first.dvx"), second = data.file("second.dvx");
    auto r = cli(cat({"read-config", "-o", first}, wifi(address)));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(test::read_text(first));
    ASSERT_TRUE(doc.contains("dvxCfg"));
    EXPECT_TRUE(doc["dvxCfg"].contains("analogCfg"));

    r = cli(cat({"write-config"}, cat(wifi(address), {first})));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = cli(cat({"read-config", "-o", second}, wifi(address)));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compares the text of the files, not just the parsed values, so key order and number format
    // have to be stable too.
    EXPECT_EQ(test::read_text(first), test::read_text(second));
}

// read-config writes what the screen's "Save" writes; write-config takes
// such a file and leaves the preferences it carries alone.
TEST_F(SimCliTest, ReadConfigWritesTheSaveFileAndWriteConfigLeavesThePreferences) {
    const std::string address = test::ScriptedPeer::unique_address();
    SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    const std::string car = data.file("car.dvx");
    ASSERT_EQ(cli(cat({"read-config", "-o", car}, wifi(address))).exit_code, 0);
    // Masking with perms::all leaves the nine read, write and execute bits, so the file must be
    // readable and writable by its owner and by nobody else.
    EXPECT_EQ(std::filesystem::status(car).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto doc = nlohmann::json::parse(test::read_text(car));
    ASSERT_TRUE(doc["app_prefs"].is_object()) << doc.dump().substr(0, 200);
    // nlohmann::json keeps object keys sorted, so parsing the file and dumping it with indent 2
    // gives the same text only if it was written that way.
    EXPECT_EQ(test::read_text(car), doc.dump(2)) << "keys sorted, indent 2";

    const std::string prefs_file = data.path() + "/dravik/prefs.json";
    // Read before write-config runs, as the state that command has to preserve.
    const std::string prefs_before = test::read_text(prefs_file);
    // The file gets one changed preference and one changed logger setting. The first must stay out
    // of the program's preferences and the second must reach the logger.
    doc["app_prefs"]["general_prefs"]["preferences"]["distance_units"] = "km";
    doc["dvxCfg"]["gpsCfg"]["sr"] = 25;
    test::write_text(car, doc.dump(2));
    // --verify reads the written sections back: the simulator holds them all.
    const auto r = cli(cat({"write-config", "--verify"}, cat(wifi(address), {car})));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Only this one preference is compared, so the check does not depend on the rest of the
    // preferences file.
    EXPECT_EQ(
        nlohmann::json::parse(
            test::read_text(prefs_file))["general_prefs"]["preferences"]["distance_units"],
        nlohmann::json::parse(prefs_before)["general_prefs"]["preferences"]["distance_units"]);
    const std::string back = data.file("back.dvx");
    ASSERT_EQ(cli(cat({"read-config", "-o", back}, wifi(address))).exit_code, 0);
    // Read from the simulator by a new command, since the edited file already holds 25 and would
    // prove nothing.
    EXPECT_EQ(nlohmann::json::parse(test::read_text(back))["dvxCfg"]["gpsCfg"]["sr"], 25);
}

// Builds CAN channels from a DBC file and OBD-II PIDs from the shipped presets, sends them to the
// simulator in one configuration and expects both sections back unchanged.
TEST_F(SimCliTest, CanChannelsFromADbcAndObdPidsRoundTrip) {
    const std::string address = test::ScriptedPeer::unique_address();
    SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    const std::string file = data.file("cfg.dvx"), back = data.file("back.dvx");
    ASSERT_EQ(cli(cat({"read-config", "-o", file}, wifi(address))).exit_code, 0);
    auto doc = nlohmann::json::parse(test::read_text(file));

    const auto imported =
        cli({"dbc-import", std::string(DRAVIK_FIXTURES_DIR) + "/dbc/cantools/motohawk.dbc"});
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    // Only the "chans" list is taken from the import. The "en" value beside it is set by the test.
    doc["dvxCfg"]["canChanCfg"] = {{"en", 1},
                                   {"chans", nlohmann::json::parse(imported.out)["chans"]}};
    const auto presets = nlohmann::json::parse(
        test::read_text(test::resource_base() + "/resource/settings/obd2_channels.json"));
    nlohmann::json pids = nlohmann::json::array();
    // The first four presets are copied whole, so each of their fields has to survive the trip.
    for (int i = 0; i < 4; ++i) pids.push_back(presets["obd2Channels"][i]);
    doc["dvxCfg"]["obd2Cfg"] = {{"en", 1}, {"pids", pids}};
    test::write_text(file, doc.dump(2));

    auto r = cli(cat({"write-config"}, cat(wifi(address), {file})));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(cli(cat({"read-config", "-o", back}, wifi(address))).exit_code, 0);
    const auto read_back = nlohmann::json::parse(test::read_text(back));
    // Equality of json objects ignores the order of keys but covers every key, so a field added or
    // lost on the way fails here.
    EXPECT_EQ(read_back["dvxCfg"]["canChanCfg"], doc["dvxCfg"]["canChanCfg"]);
    EXPECT_EQ(read_back["dvxCfg"]["obd2Cfg"], doc["dvxCfg"]["obd2Cfg"]);
}

// Four seconds at 4 rows a second would give about 16 rows. Half of that is enough to pass, which
// leaves room for a slow start.
TEST_F(SimCliTest, MonitorShowsTheCarMoving) {
    const std::string address = test::ScriptedPeer::unique_address();
    SimProcess sim({"--tcp", address, "--no-beacon", "--seed", "3"});
    ASSERT_TRUE(sim.ready());
    const auto r = cli(cat({"monitor", "--seconds", "4", "--hz", "4", "--channels",
                            "Speed,RPM,Latitude,BestLap,LapDelta"},
                           wifi(address)));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<nlohmann::json> rows;
    while (std::getline(lines, line)) rows.push_back(nlohmann::json::parse(line));
    ASSERT_GE(rows.size(), 8u);
    // A set keeps only distinct values, so its size tells how many different positions were seen
    // and repeated rows add nothing.
    std::set<double> latitudes;
    // A row without a latitude is passed over, since not each row has to carry each requested
    // channel.
    for (const auto& row : rows)
        if (row.contains("Latitude")) latitudes.insert(row["Latitude"].get<double>());
    EXPECT_GE(latitudes.size(), 3u) << r.out;
    // Only the last row is checked for the lap channels, so they may be absent from earlier ones.
    EXPECT_TRUE(rows.back().contains("BestLap"));
    EXPECT_TRUE(rows.back().contains("LapDelta"));
}

}  // namespace
}  // namespace dravik
