// dravik-cli alerts as a real process: the stored rules, and a replay of a
// generated session.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/lap_sessions.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using namespace test::laps;

// The position in alert_rules is the "rule" number in the program's output. Rule 0 sets a colour
// once the speed has been 50 or more for a second; rule 1 shows a popup at 10 or less, without
// delay.
constexpr const char* kSpeedRules = R"({"channel": "Speed", "alert_rules": [
  {"enabled": true, "range_type": ">=", "low_threshold": 50, "high_threshold": 0, "activate_sec": 1,
   "deactivate_sec": 0, "alert_actions": [{"color_alertaction": {"color": [1, 0, 0, 1]}}]},
  {"enabled": true, "range_type": "<=", "low_threshold": 0, "high_threshold": 10, "activate_sec": 0,
   "deactivate_sec": 0, "alert_actions": [{"popup_alertaction": {"message": "Stopped", "shape": null}}]}]})";

// Gives each test its own temporary folder with a recorded session. The program under test gets
// its data folder through the environment, so rules stored by one test are not seen by another or
// by the user's own setup.
class AlertsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        // The store is local to SetUp(), so it is gone before the program opens the same database
        // file.
        DataStore store(test::resource_base());
        store.open_db(dir.file("datastore.sq3"));
        // 5 s standing, then 100 km/h.
        session = write_session(store, Circle{30}.rows(10, 1, 5));
    }
    // Takes the arguments by value because it puts the subcommand in front: {"list"} runs as
    // "dravik-cli alerts list".
    test::ProgramResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), "alerts");
        return test::run_program("dravik-cli", args,
                                 {{"XDG_DATA_HOME", dir.file("data")}, {"HOME", dir.path()}});
    }
    test::TempDir dir;
    std::int64_t session = 0;
};

TEST_F(AlertsCli, EvalReplaysTheSessionEveryTenthOfASecond) {
    // A rule without delay changes at the second evaluation that calls for it, so the popup comes
    // on at 0.1 and not at 0. Once the car moves, evaluation 5.1 is the first to differ: the popup
    // goes off one step later at 5.2, and the colour follows after its full second at 6.1.
    const std::string expected =
        "{\"t\": 0.1, \"channel\": \"Speed\", \"rule\": 1, \"action\": \"popup_alertaction\", "
        "\"active\": true}\n"
        "{\"t\": 5.2, \"channel\": \"Speed\", \"rule\": 1, \"action\": \"popup_alertaction\", "
        "\"active\": false}\n"
        "{\"t\": 6.1, \"channel\": \"Speed\", \"rule\": 0, \"action\": \"color_alertaction\", "
        "\"active\": true}\n";
    // From a rules file.
    test::write_text(dir.file("rules.json"), std::string("{\"Speed\": ") + kSpeedRules + "}");
    // A file given with --rules maps channel names to their rules, hence the {"Speed": ...}
    // wrapper; "set" takes the bare object of one channel.
    auto r = cli({"eval", "--db", dir.file("datastore.sq3"), std::to_string(session), "--rules",
                  dir.file("rules.json")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // From the stored rules.
    test::write_text(dir.file("speed.json"), kSpeedRules);
    r = cli({"set", "Speed", dir.file("speed.json")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Without --rules the stored ones are used. The output must be identical, which shows that
    // storing and reloading changes nothing that affects evaluation.
    r = cli({"eval", "--db", dir.file("datastore.sq3"), std::to_string(session)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(AlertsCli, StoredRulesAndBadInput) {
    test::write_text(dir.file("speed.json"), kSpeedRules);
    ASSERT_EQ(cli({"set", "Speed", dir.file("speed.json")}).exit_code, 0);
    auto r = cli({"list"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // rfind() with position 0 can match only at the very start, so a result of 0 means that the
    // output begins with this text.
    EXPECT_EQ(r.out.rfind("Speed\t{\"channel\":\"Speed\",\"alert_rules\":[{\"enabled\":true", 0),
              0u)
        << r.out;
    EXPECT_EQ(cli({"delete", "Speed"}).exit_code, 0);
    EXPECT_EQ(cli({"list"}).out, "");

    // This is valid JSON whose rule lacks range_type, while the next file is not JSON at all; the
    // two must be reported differently.
    test::write_text(dir.file("bad.json"),
                     R"({"Speed": {"channel": "Speed", "alert_rules": [{"enabled": true}]}})");
    test::write_text(dir.file("notjson.json"), "{");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string error;
    };
    // Exit code 1 stands for a well-formed command that failed on its data, and 2 for a command
    // line that makes no sense, such as an unknown subcommand or eval without a session.
    const std::vector<Case> cases = {
        {{"eval", "--db", dir.file("datastore.sq3"), "1", "--rules", dir.file("bad.json")},
         1,
         "Speed: alert rule: missing range_type"},
        {{"eval", "--db", dir.file("datastore.sq3"), "1", "--rules", dir.file("notjson.json")},
         1,
         "is not JSON"},
        {{"eval", "--db", dir.file("datastore.sq3"), "1", "--rules", dir.file("missing.json")},
         1,
         "cannot read"},
        {{"set", "RPM", dir.file("speed.json")}, 1, "holds the rules of channel Speed, not RPM"},
        {{"delete", "RPM"}, 1, "no alert rules for RPM"},
        {{"frobnicate"}, 2, "usage"},
        {{"eval", "--db", dir.file("datastore.sq3")}, 2, "usage"},
        {{"eval", "--db", dir.file("typo.sq3"), "1"},
         1,
         "Cannot open database " + dir.file("typo.sq3") + ": no such file"},
    };
    for (const auto& c : cases) {
        const auto res = cli(c.args);
        EXPECT_EQ(res.exit_code, c.code) << res.err;
        // Looks for the text anywhere in the error output, as paths or a usage text may surround
        // it.
        EXPECT_NE(res.err.find(c.error), std::string::npos) << res.err;
    }
    EXPECT_FALSE(
        std::filesystem::exists(dir.file("typo.sq3")));  // reading never creates a database
}

TEST_F(AlertsCli, WatchEvaluatesTheLiveBus) {
    const std::string address = test::ScriptedPeer::unique_address();
    test::SimProcess sim({"--tcp", address, "--no-beacon"});
    // The simulator is a separate process and must be listening before the program tries to
    // connect.
    ASSERT_TRUE(sim.ready());
    // Any speed at all: the rule activates at its second evaluation.
    test::write_text(dir.file("any.json"), R"({"channel": "Speed", "alert_rules": [{"enabled": true,
        "range_type": ">=", "low_threshold": -1, "high_threshold": 0, "activate_sec": 0, "deactivate_sec": 0,
        "alert_actions": [{"color_alertaction": {}}]}]})");
    ASSERT_EQ(cli({"set", "Speed", dir.file("any.json")}).exit_code, 0);
    // A threshold of -1 with ">=" holds even at standstill, so the result does not depend on what
    // the simulator is driving within these three seconds.
    const auto r = cli({"watch", "--conn_type", "wifi", "--port", address, "--seconds", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // One change only: the rule stays active.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // Parsing the whole output works because it is a single line; a second object after the first
    // would make parse() throw.
    const auto line = nlohmann::json::parse(r.out);
    EXPECT_EQ(line["channel"], "Speed");
    EXPECT_EQ(line["rule"], 0);
    EXPECT_EQ(line["action"], "color_alertaction");
    EXPECT_EQ(line["active"], true);
    // The time depends on the run, so only its sign is checked.
    EXPECT_GT(line["t"].get<double>(), 0);
}

}  // namespace
}  // namespace dravik
