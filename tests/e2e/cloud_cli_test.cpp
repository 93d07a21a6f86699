// dravik-cli cloud against a real dravik-cloud on 127.0.0.1: log-in, the key
// store across runs, paging, create/update/delete, refusals and faults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

#include "support/cloud_process.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Runs dravik-cli as a child process against a cloud server process that belongs to one test, and
// checks exit code, stdout and stderr. Each cli() call is a new process, so a log-in reaches the
// next call only through the key store file under home. Most tests therefore log in first and
// build on that. The exit codes checked are 0 for success, 1 for a refusal or a bad answer, 2 for
// a usage mistake, 3 for no answer and 4 for no stored log-in.
class CloudCli : public ::testing::Test {
  protected:
    // The arguments are taken by value so that "cloud" can be put in front of them. input becomes
    // the child's standard input, which is where --password-stdin reads the password. The
    // environment points the child at this test's server and keeps its tokens in a file under
    // home.
    test::ProgramResult cli(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), "cloud");
        return test::run_program("dravik-cli", args,
                                 {{"XDG_DATA_HOME", home.path()},
                                  {"DRAVIK_CLOUD_URL", cloud.base()},
                                  {"DRAVIK_KEYSTORE", "file"}},
                                 60000, input);
    }
    // These must stay above cloud: members are built in order, and cloud takes data.path() in its
    // initializer. The client's files and the server's files live in separate folders.
    test::TempDir home, data;
    test::CloudProcess cloud{data.path()};
};

TEST_F(CloudCli, LoginStaysAcrossRunsUntilLogout) {
    ASSERT_FALSE(cloud.base().empty());
    auto bad = cli({"login", "demo@dravik.local", "--password-stdin"}, "wrong\n");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("dravik-cli: Login Failed failure"), std::string::npos);
    // A refused log-in must leave nothing in the key store, so whoami ends in 4 (no log-in) and
    // not in 1 (refused by the service).
    EXPECT_EQ(cli({"whoami"}).exit_code, 4);

    auto login = cli({"login", "demo@dravik.local", "--password-stdin"}, "dravik-demo\n");
    ASSERT_EQ(login.exit_code, 0) << login.err;
    EXPECT_EQ(login.out, "Logged in as demo (demo@dravik.local)\n");
    const std::string secrets = home.path() + "/dravik/secrets.json";
    // The keyword struct is needed here, because the function stat() hides the type of the same
    // name.
    struct stat st {};
    ASSERT_EQ(::stat(secrets.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits. 0600 lets
    // the owner read and write and gives everyone else nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::read_text(secrets).find("dravik-demo"), std::string::npos);  // no password kept

    auto who = cli({"whoami"});
    EXPECT_EQ(who.exit_code, 0) << who.err;
    EXPECT_EQ(who.out, "demo (demo@dravik.local)\n");

    EXPECT_EQ(cli({"logout"}).out, "Log out\n");
    EXPECT_EQ(cli({"whoami"}).exit_code, 4);
}

TEST_F(CloudCli, ListsCreatesUpdatesAndDeletes) {
    ASSERT_EQ(cli({"login", "demo@dravik.local", "--password-stdin"}, "dravik-demo\n").exit_code,
              0);
    // --all follows the pages to the end. Records go to stdout, one per line, and the summary goes
    // to stderr, so counting newlines in stdout counts the 30 records.
    auto all = cli({"get", "presets", "--type", "dvk_dash", "--all"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 30);
    EXPECT_NE(all.err.find("total 30, 30 fetched in 3 pages"), std::string::npos);
    EXPECT_EQ(all.out.find("Rival private dash"), std::string::npos);

    // Spaces, + and & have meanings of their own in URL-encoded data. The get below expects the
    // name back unchanged, which fails if any of them is sent unescaped.
    auto created =
        cli({"create", "presets", "name=My dash + more & less", "type=dvk_dash", "private=1"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    // rfind with position 0 can match at the start alone, so this is a starts-with test.
    ASSERT_EQ(created.out.rfind("Created preset " + cloud.base() + "/api/v1/presets/", 0), 0u)
        << created.out;
    // Cuts the address out of the line: the prefix has 15 characters and the newline is one more,
    // so the length is the whole size minus 16.
    const std::string uri =
        created.out.substr(std::string("Created preset ").size(),
                           created.out.size() - std::string("Created preset ").size() - 1);
    auto got = cli({"get", "presets", uri});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_NE(got.out.find("\"name\":\"My dash + more & less\""), std::string::npos) << got.out;
    EXPECT_EQ(cli({"update", "presets", uri, "notes=fast"}).out, "Updated " + uri + "\n");
    EXPECT_EQ(cli({"rate", "presets", uri, "4"}).exit_code, 0);
    // The rating 0 passes the command line and is turned down by the service with 422, hence exit
    // code 1 and not the usage code 2.
    auto bad_rating = cli({"rate", "presets", uri, "0"});
    EXPECT_EQ(bad_rating.exit_code, 1);
    EXPECT_NE(bad_rating.err.find("dravik-cli: failure 422"), std::string::npos);
    EXPECT_EQ(cli({"delete", "presets", uri}).out, "Deleted " + uri + "\n");
    EXPECT_EQ(cli({"get", "presets", uri}).exit_code, 1);

    // Usage mistakes are refused before anything is sent.
    EXPECT_EQ(cli({"create", "presets", "colour=red"}).exit_code, 2);
    EXPECT_EQ(cli({"get", "nonsense"}).exit_code, 2);
    EXPECT_EQ(cli({"get", "presets"}).exit_code, 2);  // a type is required
}

TEST_F(CloudCli, ServiceFaultsGiveTheRightExitCodes) {
    ASSERT_EQ(cli({"login", "demo@dravik.local", "--password-stdin"}, "dravik-demo\n").exit_code,
              0);
    struct Case {
        std::string fault;
        int exit_code;
        std::string text;
    };
    // Faults are not cleared between these cases, so expire-tokens, which spoils the log-in
    // itself, comes last. The malformed case has status 200 and still fails, because the body must
    // parse too.
    const std::vector<Case> cases = {
        {"status 500 /api/v1/account 1", 1, "failure 500"},
        {"malformed /api/v1/account 1", 1, "failure 200: answer is not JSON"},
        {"expire-tokens", 1, "failure 401"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(cloud.control(c.fault).rfind("OK", 0), 0u);
        auto r = cli({"whoami"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // Started without cli(), so DRAVIK_CLOUD_URL is not set and --url alone names the service.
    // Code 4 instead of 3 shows that the stored token is ruled out before a connection is tried; a
    // log-in to the same address ends in 3 in the next test.
    auto refused =
        test::run_program("dravik-cli", {"cloud", "whoami", "--url", "http://127.0.0.1:1"},
                          {{"XDG_DATA_HOME", home.path()}, {"DRAVIK_KEYSTORE", "file"}});
    EXPECT_EQ(refused.exit_code, 4);  // a token of another base counts as none
}

// No answer at all ends in exit code 3 with the reason: a refused connection,
// a dropped one, one that stays silent past the time-out.
TEST_F(CloudCli, NoAnswerGivesExitCodeThree) {
    ASSERT_EQ(cli({"login", "demo@dravik.local", "--password-stdin"}, "dravik-demo\n").exit_code,
              0);
    // Port 0 lets the system pick a free port, so serverPort() is read after listen(). The system
    // completes connections to a listening socket by itself, so no event loop has to run here.
    QTcpServer silent;  // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const std::string silent_url = "http://127.0.0.1:" + std::to_string(silent.serverPort());
    struct Case {
        std::string name, fault;
        std::vector<std::string> args;
        std::string text;
    };
    // The two cases with another --url use login, since whoami there would stop at 4 for want of a
    // token before connecting. The slow case delays the answer by 3000 ms against a time-out of 1
    // s. An empty fault means that nothing is armed.
    const std::vector<Case> cases = {
        {"refused",
         "",
         {"login", "demo@dravik.local", "--password-stdin", "--url", "http://127.0.0.1:1"},
         "dravik-cli: Login Failed error"},
        {"dropped", "drop /api/v1/account", {"whoami"}, "dravik-cli: error: "},
        {"slow",
         "slow 3000 /api/v1/presets",
         {"get", "presets", "--type", "can", "--timeout", "1"},
         "dravik-cli: error: no answer in time"},
        {"silent peer",
         "",
         {"login", "demo@dravik.local", "--password-stdin", "--url", silent_url, "--timeout", "1"},
         "dravik-cli: Login Failed error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fault.empty()) {
            EXPECT_EQ(cloud.control(c.fault).rfind("OK", 0), 0u);
        }
        auto r = cli(c.args, "dravik-demo\n");
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        // Clears the fault so that it cannot reach the next case.
        EXPECT_EQ(cloud.control("clear").rfind("OK clear", 0), 0u);
    }
    // A time-out of 0 is a usage mistake like a word is; it does not mean waiting without limit.
    EXPECT_EQ(cli({"whoami", "--timeout", "0"}).exit_code, 2);
    EXPECT_EQ(cli({"whoami", "--timeout", "soon"}).exit_code, 2);
}

TEST_F(CloudCli, LapsFollowTheEventDevicesAddress) {
    ASSERT_EQ(cli({"login", "demo@dravik.local", "--password-stdin"}, "dravik-demo\n").exit_code,
              0);
    auto events = cli({"get", "events"});
    ASSERT_EQ(events.exit_code, 0) << events.err;
    // Listings print one JSON record per line, so the text up to the first newline is the first
    // record. Empty output makes parse() throw, which fails the test.
    const auto event = nlohmann::json::parse(events.out.substr(0, events.out.find('\n')));
    const std::string event_id = std::to_string(event["id"].get<long long>());
    auto devices = cli({"get", "eventdevices", "--event", event_id});
    ASSERT_EQ(devices.exit_code, 0) << devices.err;
    const auto ed = nlohmann::json::parse(devices.out.substr(0, devices.out.find('\n')));
    const std::string ed_id = std::to_string(ed["id"].get<long long>());

    auto laps = cli({"get", "laps", "--event", event_id, "--device", ed_id});
    ASSERT_EQ(laps.exit_code, 0) << laps.err;
    EXPECT_EQ(std::count(laps.out.begin(), laps.out.end(), '\n'), 3) << laps.out;
    EXPECT_NE(laps.out.find("\"lap_number\":3"), std::string::npos) << laps.out;
    EXPECT_NE(laps.err.find("total 3, 3 fetched in 1 pages"), std::string::npos) << laps.err;
    // Laps need both an event and a device, so leaving them out is a usage mistake. A well-formed
    // but unknown device id is accepted as an argument and fails later with 1.
    EXPECT_EQ(cli({"get", "laps"}).exit_code, 2);
    EXPECT_EQ(cli({"get", "laps", "--event", event_id, "--device", "999999"}).exit_code, 1);
}

}  // namespace
}  // namespace dravik
