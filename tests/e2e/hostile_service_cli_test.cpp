// dravik-cli against a service that answers with nesting deeper than any
// reader should follow: every command fails with a message (or drops the
// connection) instead of exhausting its stack.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "recording_server.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using nlohmann::json;

// Plays a cloud service and a telemetry server whose answers are nested far too deeply, or whose
// pages lead in a circle, and checks that dravik-cli ends with a short message. The brackets are
// balanced, 200000 each way, so the text is valid JSON and its depth is the only reason to refuse
// it. The service runs inside the test and answers log-ins properly, since the commands under test
// need a stored token first. A test may replace the service's answers after logging in.
const std::string kDeep = std::string(200000, '[') + std::string(200000, ']');

// The default answers give the nesting to every path that is not part of the log-in. The server
// lives in the test process while each command is a child process, so a command that exhausted its
// stack would end with a wrong exit code and not take the test down.
class HostileService : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        server.answer([this](const httplib::Request& req, httplib::Response& res) {
            // Must come first: if the log-in got the nesting too, no command would reach the
            // listing it is meant to read.
            if (answer_login(req, res)) return;
            // Every listing member holds the nesting, and a member nobody reads holds it too.
            res.set_content(R"({"total": 1, "venues": [)" + kDeep + R"(], "mappings": [)" + kDeep +
                                R"(], "presets": [)" + kDeep + R"(], "junk": )" + kDeep + "}",
                            "application/json");
        });
    }
    // The log-in and account answers every test here starts with.
    bool answer_login(const httplib::Request& req, httplib::Response& res) {
        // The account refers to the user by full address, built from this server's base, so the
        // follow-up request comes back to this handler.
        const std::string users = server.base() + "/api/v1/users/7";
        if (req.path == "/oauth/token") {
            res.set_content(R"({"access_token": "t0k", "token_type": "bearer", "created_at": 1})",
                            "application/json");
        } else if (req.path == "/api/v1/account") {
            const json account = {{"id", 7},           {"username", "demo"}, {"email", "demo@x"},
                                  {"devices_uri", ""}, {"exports_uri", ""},  {"streams_uri", ""},
                                  {"user_uri", users}, {"events_uri", ""}};
            res.set_content(json{{"account", account}}.dump(), "application/json");
        } else if (req.path == "/api/v1/users/7") {
            const json user = {
                {"id", 7},           {"URI", users},          {"username", "demo"},
                {"description", ""}, {"avatar_url", ""},      {"profile_image_url", ""},
                {"links", nullptr},  {"friendships_uri", ""}, {"followers_uri", ""},
                {"events_uri", ""},  {"venues_uri", ""}};
            res.set_content(json{{"user", user}}.dump(), "application/json");
        } else {
            return false;
        }
        return true;
    }
    // The key store under home carries the log-in from one call to the next, and DRAVIK_CLOUD_URL
    // sends every call to the server of this test.
    test::ProgramResult cli(const std::vector<std::string>& args, const std::string& input = {}) {
        return test::run_program("dravik-cli", args,
                                 {{"XDG_DATA_HOME", home.path()},
                                  {"HOME", home.path()},
                                  {"DRAVIK_CLOUD_URL", server.base()},
                                  {"DRAVIK_KEYSTORE", "file"}},
                                 60000, input);
    }
    test::TempDir home;
    test::RecordingServer server;
};

TEST_F(HostileService, DeeplyNestedAnswersFailTheCommandsWithAMessage) {
    const auto login = cli({"cloud", "login", "demo@x", "--password-stdin"}, "pw\n");
    ASSERT_EQ(login.exit_code, 0) << login.err;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_has;
    };
    // Each command reads a different listing, and the two refresh commands must name the address
    // whose answer failed.
    const Case cases[] = {
        {{"tracks", "refresh"},
         1,
         "Error reading json doc from: " + server.base() + "/api/v1/venues"},
        {{"presets", "refresh"},
         1,
         "Error reading json doc from: " + server.base() + "/api/v1/mappings"},
        {{"cloud", "get", "presets", "--type", "dvk_dash"}, 1, "answer is not JSON"},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.status) << c.args[0] << "\n" << r.err.substr(0, 600);
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err.substr(0, 600);
        // The answer holds well over a million characters, so the limit would be broken if even a
        // small part of it were echoed.
        EXPECT_LT(r.err.size(), 20000u) << "the nesting is not echoed";
    }
}

// A listing whose next page leads back to an earlier one: `get --all` stops
// with an error naming the page instead of printing the same records for ever.
TEST_F(HostileService, PagesThatLeadBackAreNotFollowedForEver) {
    const auto login = cli({"cloud", "login", "demo@x", "--password-stdin"}, "pw\n");
    ASSERT_EQ(login.exit_code, 0) << login.err;
    // Atomic because the handler counts on the server's thread while the test reads the value on
    // its own.
    std::atomic<int> listings{0};
    server.answer([this, &listings](const httplib::Request& req, httplib::Response& res) {
        if (answer_login(req, res)) return;
        ++listings;
        // Page 1 leads to page 2, which leads back to page 1.
        const bool second = req.get_param_value("page") == "2";
        const std::string next = server.base() + "/api/v1/presets?page=" + (second ? "1" : "2");
        const json preset = {{"id", second ? 2 : 1},
                             {"URI", server.base() + "/api/v1/presets/" + (second ? "2" : "1")}};
        res.set_content(
            json{{"total", 2}, {"presets", json::array({preset})}, {"nextURI", next}}.dump(),
            "application/json");
    });
    const auto r = cli({"cloud", "get", "presets", "--type", "dvk_dash", "--all"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("leads back to a page already fetched"), std::string::npos) << r.err;
    // Page 1 is first asked for without a page parameter, then come page=2 and page=1. The last is
    // a new address, so it may be fetched once more before its link to page=2 is recognized: three
    // requests at most.
    EXPECT_LE(listings.load(), 3);
}

// A telemetry server that accepts the key and then sends one deeply nested
// line: the connection is dropped as broken and the command ends normally.
TEST_F(HostileService, ADeeplyNestedTelemetryLineIsRefused) {
    // The simulated logger and the telemetry server each get an address of their own, so the two
    // cannot collide.
    const std::string logger = test::ScriptedPeer::unique_address();
    test::SimProcess sim(
        {"--tcp", logger, "--no-beacon", "--streaming-key", "DEMOKEY1", "--no-cell"});
    ASSERT_TRUE(sim.ready());
    const std::string telemetry = test::ScriptedPeer::unique_address();
    // The callback returns no lines, so the peer stays silent by itself and everything it sends
    // comes from the thread below.
    test::ScriptedPeer peer(telemetry, 8080,
                            [](const std::string&) { return std::vector<std::string>{}; });
    ASSERT_TRUE(peer.listening());
    std::atomic<bool> sent{false};
    // run_program blocks the test's thread until the command ends, so the hostile line has to be
    // sent from a second one.
    std::thread hostile([&] {
        // Waits for the command to connect, for 300 rounds of 50 ms or 15 s at most, so the thread
        // ends even if nobody connects.
        for (int i = 0; i < 300 && peer.connections() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Gives the command time to send its key before the answer to it arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The first line accepts the key, so the nested one meets a session that is already
        // running. Both end in a newline and thus arrive as complete lines.
        peer.send_raw("{\"status\": \"ok\", \"lt\": 0}\n{\"pit\": " + kDeep + "}\n");
        sent = true;
    });
    const auto r = cli({"telemetry", "--conn_type", "wifi", "--port", logger, "--host",
                        telemetry + ":8080", "--seconds", "4"});
    // Joined before any check that could leave the test, because destroying a thread that is still
    // joinable ends the whole program.
    hostile.join();
    ASSERT_TRUE(sent);
    // A dropped telemetry connection is reported on stderr but does not fail the command, which
    // runs out its 4 seconds and ends with 0.
    EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("nesting too deep"), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out.find("[[[["), std::string::npos) << "the line never reaches the output";
}

}  // namespace
}  // namespace dravik
