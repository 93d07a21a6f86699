// dravik-cli's exit status tells the truth: a failed save or a run that got no
// data never exits 0, and an impossible option is refused rather than wrapped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::run_program;

// Runs the program with its data and home folders pointed at a temporary folder, so that the tests
// can damage its files without touching real preferences.
class CliExitCodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        env = {{"XDG_DATA_HOME", data.path()}, {"HOME", data.path()}};
    }
    test::ProgramResult cli(const std::vector<std::string>& args) {
        return run_program("dravik-cli", args, env, 60000);
    }
    // The program keeps its files in a "dravik" folder below XDG_DATA_HOME.
    std::string data_dir() const { return data.path() + "/dravik"; }
    test::TempDir data;
    std::map<std::string, std::string> env;
};

TEST_F(CliExitCodeTest, PrefsSetFailsWhenTheFileCannotBeSaved) {
    // Creates the folder and prefs.json, and shows that saving works before it is made to fail.
    ASSERT_EQ(cli({"prefs", "set", "preferences", "conn_type", "wifi"}).exit_code, 0);
    // prefs.json replaced by a folder of the same name.
    std::filesystem::remove(data_dir() + "/prefs.json");
    // A file cannot take the place of a folder, whoever runs the test, so unlike the permission
    // test below this one also works as root.
    std::filesystem::create_directories(data_dir() + "/prefs.json");
    const auto r = cli({"prefs", "set", "preferences", "conn_type", "usb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("could not save " + data_dir() + "/prefs.json"), std::string::npos)
        << r.err;
}

TEST_F(CliExitCodeTest, PrefsSetFailsInAReadOnlyDataFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(cli({"prefs", "set", "preferences", "conn_type", "wifi"}).exit_code, 0);
    // Reading and entering the folder stay allowed, so the program still finds its preferences.
    // prefs.json keeps its own permissions; what is refused is creating or replacing entries in
    // the folder.
    std::filesystem::permissions(
        data_dir(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto r = cli({"prefs", "set", "preferences", "conn_type", "usb"});
    // Restored before the checks, so that the temporary folder can be removed however they turn
    // out.
    std::filesystem::permissions(data_dir(), std::filesystem::perms::owner_all);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("could not save"), std::string::npos) << r.err;
}

TEST_F(CliExitCodeTest, MonitorRefusesImpossibleDurationsAndRates) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // 2147483 s is 2147483000 ms, the last whole second that fits a signed 32-bit count of
    // milliseconds; 2147484 s would be 353 ms over. NaN needs its own cases because every ordered
    // comparison with it is false, so a test for "too small or too large" would let it through.
    const Case cases[] = {
        {{"--seconds", "1e10"}, "--seconds must be from 0 to 2147483"},
        {{"--seconds", "2147484"}, "--seconds must be from 0 to 2147483"},
        {{"--seconds", "-3"}, "--seconds must be from 0 to 2147483"},
        {{"--seconds", "nan"}, "--seconds must be from 0 to 2147483"},
        {{"--hz", "nan"}, "--hz must be between 0 and 1000"},
        {{"--hz", "0"}, "--hz must be between 0 and 1000"},
        {{"--seconds", "ten"}, "--seconds and --hz take numbers"},
    };
    for (const auto& c : cases) {
        // Nothing has to listen at this address, since the options are expected to be refused as a
        // usage error.
        std::vector<std::string> args{"monitor", "--conn_type", "wifi", "--port", "127.0.0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cli(args);
        // args[1] is the offending value, which names the failing case.
        EXPECT_EQ(r.exit_code, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
    }
}

TEST_F(CliExitCodeTest, MonitorFailsWhenNoDataCame) {
    // A logger that answers who it is and nothing else: no metadata, no samples.
    const std::string address = test::ScriptedPeer::unique_address();
    test::ScriptedPeer peer(address, 7223, [](const std::string& line) -> std::vector<std::string> {
        if (line.find("getVer") != std::string::npos)
            return {
                R"({"ver":{"name":"DVX_MK2","fname":"DVX MK2","serial":"7","major":2,"minor":10,"bugfix":0}})"};
        return {};
    });
    ASSERT_TRUE(peer.listening());
    const auto r = cli({"monitor", "--conn_type", "wifi", "--port", address, "--seconds", "2"});
    // Being connected and identified is not enough for success: without a sample the run has to
    // end with 1.
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find("the logger sent no live data"), std::string::npos) << r.err;
}

TEST_F(CliExitCodeTest, MonitorFailsWhenNoneOfTheAskedChannelsExist) {
    const std::string address = test::ScriptedPeer::unique_address();
    test::SimProcess sim({"--tcp", address, "--no-beacon", "--seed", "5"});
    ASSERT_TRUE(sim.ready());
    // Both names are misspelt on purpose. Data does arrive from the simulator, so the failure can
    // come only from the choice of channels.
    const auto r = cli({"monitor", "--conn_type", "wifi", "--port", address, "--seconds", "3",
                        "--channels", "Spede,RMP"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("none of the channels Spede,RMP came from the logger; it sends: "),
              std::string::npos)
        << r.err;
    // The message must also list the real names, so that the user can spot the typing error.
    EXPECT_NE(r.err.find("Speed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dravik
