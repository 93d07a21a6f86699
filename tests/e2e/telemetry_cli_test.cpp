// dravik-cli telemetry between dravik-sim and dravik-cloud: what the server
// stores is what the command sent, across a dropped connection and a server
// killed and started again on its data; pit messages reach the command and
// setVChan the logger; refusals and bad arguments end with their status.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/cloud_process.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using json = nlohmann::json;

// A loopback port nobody listens on (bound once, then let go).
int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialising leaves sin_port at 0, which asks the kernel to pick a free port at bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // getsockname takes the buffer size in len and writes the bound address over addr, so the port
    // number the kernel chose replaces the 0.
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// With exceptions turned off, a reply that is not JSON comes back as a discarded value. It is not
// an object, so callers can test for it with is_object().
json stats_of(test::CloudProcess& cloud) {
    return json::parse(cloud.control("tele stats"), nullptr, false);
}

// Polls the server's figures (a few times a second) until `done` holds.
bool until_stats(test::CloudProcess& cloud, const std::function<bool(const json&)>& done,
                 int timeout_ms = 20000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < limit) {
        const json s = stats_of(cloud);
        // The predicates index the reply directly, so one that did not parse counts as "not yet"
        // and is asked for again.
        if (s.is_object() && done(s)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return false;
}

// Without cell the simulator gets --no-cell. With it the flag is left out, which sets up the case
// where the logger's own cellular module blocks the stream.
std::vector<std::string> sim_args(const std::string& address, bool cell) {
    std::vector<std::string> args{"--tcp",    address,       "--no-beacon", "--streaming-key",
                                  "DEMOKEY1", "--log-level", "info"};
    if (!cell) args.push_back("--no-cell");
    return args;
}

class TelemetryCliTest : public ::testing::Test {
  protected:
    void SetUp() override { test::ensure_qt_app(); }
    // Both variables point into the fixture's temporary folder, so a command started with them
    // does not use the home or data folder of whoever runs the tests.
    std::map<std::string, std::string> env() const {
        return {{"XDG_DATA_HOME", data.path()}, {"HOME", data.path()}};
    }
    test::TempDir data;
};

// The command streams on its own for 14 seconds while the test breaks its link twice, first with
// tele drop and then by killing the server. The command's closing summary is then compared with
// what the server holds.
TEST_F(TelemetryCliTest, StoredTicksEqualSentTicksAcrossADropAndARestart) {
    const std::string address = test::ScriptedPeer::unique_address();
    test::SimProcess sim(sim_args(address, false));
    ASSERT_TRUE(sim.ready());
    // Both server processes get this folder, so the second one starts on what the first had
    // stored.
    const std::string cloud_dir = data.file("cloud");
    auto cloud = std::make_unique<test::CloudProcess>(
        cloud_dir, std::vector<std::string>{"--hb-interval", "0.2"});
    // The command is given its server address once, at start. The port is kept so that the
    // restarted server can be told to listen on the same one.
    const int port = cloud->telemetry_port();
    ASSERT_GT(port, 0) << cloud->output();

    QProcess cli;
    // setProcessEnvironment replaces the whole environment, so it starts from the system's and
    // only the fixture's variables are changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : env())
        environment.insert(QString::fromStdString(k), QString::fromStdString(v));
    cli.setProcessEnvironment(environment);
    cli.start(
        QString::fromStdString(test::program("dravik-cli")),
        {"telemetry", "--conn_type", "wifi", "--port", QString::fromStdString(address), "--host",
         QString::fromStdString("127.0.0.1:" + std::to_string(port)), "--seconds", "14"});
    ASSERT_TRUE(cli.waitForStarted());

    ASSERT_TRUE(until_stats(*cloud, [](const json& s) { return s["received"].get<int>() >= 10; }))
        << stats_of(*cloud);
    EXPECT_EQ(cloud->control(R"(tele send {"setVChan": {"name": "Pit", "value": 1}})"),
              "OK tele send 1\n");
    EXPECT_EQ(cloud->control("tele pit Box this lap 1").rfind("OK tele pit", 0), 0u);
    EXPECT_EQ(cloud->control("tele drop"), "OK tele drop 1\n");
    // One authorisation came before the drop, so a count of two shows that the command has logged
    // in again, and 25 ticks that data is flowing.
    ASSERT_TRUE(until_stats(*cloud, [](const json& s) {
        return s["authorised"].get<int>() >= 2 && s["received"].get<int>() >= 25;
    })) << stats_of(*cloud);
    // A crash: whatever was not committed is re-sent to the new process.
    cloud->kill();
    // make_unique starts the new process before the assignment destroys the old object. The
    // explicit kill is what ends the old server first, so that its port and folder are not still
    // in use.
    cloud = std::make_unique<test::CloudProcess>(
        cloud_dir,
        std::vector<std::string>{"--hb-interval", "0.2", "--telemetry-port", std::to_string(port)});
    ASSERT_EQ(cloud->telemetry_port(), port) << cloud->output();
    ASSERT_TRUE(until_stats(*cloud, [](const json& s) { return s["received"].get<int>() >= 10; }))
        << stats_of(*cloud);

    // The command ends by itself after its 14 seconds; the 60 are only an upper limit.
    ASSERT_TRUE(cli.waitForFinished(60000));
    const std::string out = cli.readAllStandardOutput().toStdString();
    const std::string err = cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.exitCode(), 0) << err;
    // The search starts before the final newline. For "a\nb\n" it starts at index 2, finds the
    // newline at 1 and leaves "b\n". With a single line rfind gives npos, and npos + 1 is 0, so
    // the whole output is taken.
    const std::string last_line = out.substr(out.rfind('\n', out.size() - 2) + 1);
    const json summary = json::parse(last_line, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << out;
    EXPECT_EQ(summary["status"], "streaming");
    // The drop and the kill each cost one connection. Further reconnects are allowed for.
    EXPECT_GE(summary["reconnects"].get<int>(), 2);
    EXPECT_EQ(summary["dropped"], 0);
    // The last word of "tele pit Box this lap 1" arrives as the priority, and the words before it
    // as the message.
    EXPECT_NE(out.find(R"({"alertmessage":{"message":"Box this lap","priority":1,)"),
              std::string::npos)
        << out;
    EXPECT_NE(err.find("telemetry: disconnected: Vantor: Lost Network"), std::string::npos) << err;

    // Every tick sent was stored once, with nothing missing.
    ASSERT_TRUE(until_stats(*cloud, [&](const json& s) {
        return s["last_tick"] == summary["last_tick"];
    })) << stats_of(*cloud);
    const json stored = stats_of(*cloud);
    EXPECT_EQ(stored["first_tick"], summary["first_tick"]);
    // Equal counts, together with the same first and last tick and an empty missing list, rule out
    // both a lost tick and one counted twice after being sent again.
    EXPECT_EQ(stored["stored"], summary["sent"]);
    EXPECT_EQ(stored["missing"], json::array());
    EXPECT_TRUE(
        test::wait_for([&] { return sim.log().find("setVChan") != std::string::npos; }, 5000))
        << sim.log();
}

// Each row runs the command to its end. In this table status 1 is a refusal by the server or the
// logger, 2 a bad argument and 3 a server that never accepted.
TEST_F(TelemetryCliTest, RefusalsAndBadArgumentsEndWithTheirStatus) {
    const std::string address = test::ScriptedPeer::unique_address();
    test::SimProcess sim(sim_args(address, false));
    ASSERT_TRUE(sim.ready());
    const std::string cell_address = test::ScriptedPeer::unique_address();
    test::SimProcess cell_sim(sim_args(cell_address, true));
    ASSERT_TRUE(cell_sim.ready());
    test::CloudProcess cloud(data.file("cloud"));
    const std::string server = "127.0.0.1:" + std::to_string(cloud.telemetry_port());
    const std::string nobody = "127.0.0.1:" + std::to_string(unused_port());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdin_text;
        int status;
        // Text that must occur somewhere in the error output, not the whole of it.
        std::string err_has;
    };
    const Case cases[] = {
        {"a refused key ends at once",
         {"--port", address, "--host", server, "--key-stdin"},
         "WRONGKEY\n",
         1,
         "Vantor: invalid streaming key"},
        {"no server ever answers",
         {"--port", address, "--host", nobody, "--seconds", "2"},
         "",
         3,
         "never accepted"},
        {"the logger's cellular module is on",
         {"--port", cell_address, "--host", server, "--seconds", "5"},
         "",
         1,
         "DVX cell enabled when attempting to start"},
        {"--seconds not a number", {"--port", address, "--seconds", "soon"}, "", 2, "--seconds"},
        {"a port out of range",
         {"--port", address, "--host", "127.0.0.1:0"},
         "",
         2,
         "port must be"},
        {"an empty key", {"--port", address, "--host", server, "--key-stdin"}, "\n", 2, "empty"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"telemetry", "--conn_type", "wifi"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = test::run_program("dravik-cli", args, env(), 60000, c.stdin_text);
        EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.what << "\n" << r.err;
        // The key is passed on standard input and must not be echoed, not even in the message that
        // refuses it.
        EXPECT_EQ(r.err.find("WRONGKEY"), std::string::npos) << c.what;
    }
    // One server serves the whole table, yet only the wrong key counts as a refusal there.
    EXPECT_EQ(stats_of(cloud)["refused"], 1);
}

}  // namespace
}  // namespace dravik
