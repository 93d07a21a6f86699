// The local cloud service's telemetry server over real TCP on 127.0.0.1: the
// key check, sample checks, storing each tick once, heartbeats, streams that
// survive a restart, a newer connection replacing an older, alert messages
// from REST, over-long lines, the transcript and the control commands.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cloud/cloud_service.h"
#include "cloud/telemetry_store.h"
#include "cloud/vantor_request.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using ojson = nlohmann::ordered_json;

// A blocking line client.
class LineClient {
  public:
    // A failed connection is only recorded, and the test asks connected() about it. The port and
    // the loopback address have to be in network byte order.
    explicit LineClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~LineClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& line) {
        const std::string bytes = line + "\n";
        // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
        // SIGPIPE and end the whole test program.
        [[maybe_unused]] auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // The next line, or "" on time-out; closed() tells whether the server closed.
    std::string read(int timeout_ms = 5000) {
        // One deadline covers the whole call, so a line arriving in many pieces cannot stretch the
        // wait. The steady clock is not moved by changes to the system time.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Buffered lines are handed out before the time or the closed flag is looked at, so
            // lines that came just before the server closed are still read. If "a\nb\nc" has
            // arrived, two calls give "a" and "b", while "c" waits for its line end.
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closed_) return "";
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
            // Zero means that the server closed and a negative value means an error; both count as
            // closed. The next round finds no complete line and returns "".
            if (n <= 0) {
                closed_ = true;
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The next line whose first member is `name` (skipping heartbeats and others).
    ojson read_named(const std::string& name, int timeout_ms = 5000) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < limit) {
            // Short reads let the loop look at its deadline often. An empty result alone is just a
            // quiet 200 ms; together with closed_ it means that nothing more can come.
            const std::string line = read(200);
            if (line.empty() && closed_) break;
            // With exceptions switched off, an empty or broken line gives a value that is no
            // object and is skipped.
            const auto j = ojson::parse(line, nullptr, false);
            if (j.is_object() && j.contains(name)) return j;
        }
        // A null value rather than an exception, so callers can test is_object().
        return nullptr;
    }
    // Whether the server closes the connection within wait_ms (lines meanwhile are skipped).
    bool closed(int wait_ms = 500) {
        // closed_ is set only inside read(), so the connection has to be read to notice that it
        // ended. The lines read here are lost to later calls. For a connection that stays open
        // this takes the full wait.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (!closed_ && std::chrono::steady_clock::now() < limit) read(50);
        return closed_;
    }
    std::string auth(const std::string& key = "DEMOKEY1") {
        // The transcript test compares this line character by character, so its spacing matters
        // there too.
        send(R"({"cmd": {"auth": {"deviceId": ")" + key + R"(", "apiVer": 1.1}}})");
        // An empty result means that the server gave no answer within a second, as in the muted
        // case.
        return read(1000);
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    // Bytes received but not yet returned, possibly ending in part of a line.
    std::string buffer_;
};

// Two channels are declared, so the channel mask of a sample may use only bits 1 and 2.
const std::string kMeta2 =
    R"({"s": {"meta": [{"nm": "RPM", "ut": "", "sr": 10, "min": 0, "max": 100}, {"nm": "Speed", "ut": "", "sr": 10, "min": 0, "max": 100}]}})";
std::string sample2(int tick) {
    // The array holds one value for each channel in the mask, and the mask comes last: 3 has both
    // bits set, so two values precede it. The tick number stands apart in "t".
    return R"({"s": {"d": [1000, 50.5, 3], "t": )" + std::to_string(tick) + "}}";
}

struct Service {
    explicit Service(const std::string& dir, const std::string& transcript = "") {
        cloud::CloudOptions options;
        // Port 0 lets the system choose a free port, so tests do not collide; the real ports are
        // known only after start().
        options.http_port = 0;
        options.telemetry_port = 0;
        // Heartbeats every 50 ms keep the tests that wait for one, or for its absence, short.
        options.hb_interval_ms = 50;
        // A second service on the same directory finds the stored ticks of the first, which the
        // restart test uses.
        options.data_dir = dir;
        options.transcript = transcript;
        options.resource_dir = test::resource_base() + "/resource";
        service = std::make_unique<cloud::CloudService>(options);
        std::string error;
        // A constructor cannot use ASSERT, which returns from the function, so a failed start is
        // recorded and the test runs on.
        EXPECT_TRUE(service->start(error)) << error;
    }
    int port() const { return service->telemetry_port(); }
    ojson stats() { return ojson::parse(service->control("tele stats")); }
    std::unique_ptr<cloud::CloudService> service;
};

TEST(TelemetryServer, AuthenticationAnswers) {
    test::TempDir dir;
    Service s(dir.path());
    struct Case {
        const char* what;
        const char* control;
        std::string key;
        std::string answer;
        bool closes;
    };
    const Case cases[] = {
        {"the demo key", "", "DEMOKEY1", R"({"status": "ok"})", false},
        {"an unknown key", "", "NOPE", R"({"status": "error"})", true},
        {"refused by control", "tele refuse-auth on", "DEMOKEY1", R"({"status": "error"})", true},
        {"ignored by control", "tele mute-auth on", "DEMOKEY1", "", false},
    };
    for (const auto& c : cases) {
        // An empty command means that the row runs with the normal settings.
        if (*c.control) {
            EXPECT_EQ(s.service->control(c.control).rfind("OK", 0), 0u) << c.what;
        }
        LineClient client(s.port());
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.auth(c.key), c.answer) << c.what;
        // For the rows that stay open this waits the full half second, to show that the server
        // does not close late.
        EXPECT_EQ(client.closed(), c.closes) << c.what;
        // Both switches are turned off after each row, whichever it used, so no row affects the
        // next.
        s.service->control("tele refuse-auth off");
        s.service->control("tele mute-auth off");
    }
    const ojson stats = s.stats();
    // Four rows make four connections, of which one is authorised and two are refused. The muted
    // one counts as neither.
    EXPECT_EQ(stats["connections"], 4);
    EXPECT_EQ(stats["authorised"], 1);
    EXPECT_EQ(stats["refused"], 2);
}

TEST(TelemetryServer, ChecksSamplesStoresEachTickOnceAndAcknowledges) {
    test::TempDir dir;
    Service s(dir.path());
    LineClient client(s.port());
    ASSERT_EQ(client.auth(), R"({"status": "ok"})");
    // Without a channel list the mask cannot be checked, so this counts as a bad sample. With the
    // five below it makes the 6 expected at the end. Tick 1 is still accepted when it is sent
    // again later.
    client.send(sample2(1));  // before the channel list
    client.send(kMeta2);
    const char* bad[] = {
        R"({"s": {"d": [1000, 3], "t": 2}})",      // two bits, one value
        R"({"s": {"d": [1000, 50, 7], "t": 2}})",  // a bit beyond the two channels
        R"({"s": {"d": [1000, 50, 3]}})",          // no tick
        R"({"s": {"d": ["x", 50, 3], "t": 2}})",   // a value that is no number
        R"({"s": {"d": [], "t": 2}})",             // no mask
    };
    for (const char* line : bad) client.send(line);
    for (int t : {1, 2, 5, 2, 6}) client.send(sample2(t));
    // A sample may leave channels out: mask 1 with a single value is complete.
    client.send(R"({"s": {"d": [1000, 1], "t": 7}})");  // only the first channel
    // The server works through the lines in its own time, so the test waits for the count. Only
    // valid samples are in it: the five from the loop, with tick 2 twice, and tick 7.
    ASSERT_TRUE(test::wait_for([&] { return s.stats()["received"] == 6; }, 5000))
        << s.stats().dump();
    ojson hb;
    ASSERT_TRUE(test::wait_for(
        [&] {
            hb = client.read_named("hb", 500);
            // Heartbeats sent before the last sample carry an older tick, so they are read until
            // one acknowledges tick 7.
            return hb.is_object() && hb["hb"]["lt"] == 7;
        },
        5000));
    const ojson stats = s.stats();
    // Ticks 1, 2, 5, 6 and 7 are stored and the second 2 is the duplicate, which makes up the six
    // received. Ticks 3 and 4 never came and are given as one range with both ends included.
    EXPECT_EQ(stats["stored"], 5);
    EXPECT_EQ(stats["duplicates"], 1);
    EXPECT_EQ(stats["bad_samples"], 6);
    EXPECT_EQ(stats["first_tick"], 1);
    EXPECT_EQ(stats["last_tick"], 7);
    EXPECT_EQ(stats["missing"], ojson::parse("[[3, 4]]"));
}

TEST(TelemetryServer, TheLastTickSurvivesARestartAndAFreshRunStartsANewStream) {
    test::TempDir dir;
    {
        // The inner block ends this service before the next one opens the same directory.
        Service s(dir.path());
        LineClient client(s.port());
        ASSERT_EQ(client.auth(), R"({"status": "ok"})");
        client.send(kMeta2);
        for (int t = 1; t <= 4; ++t) client.send(sample2(t));
        // The ticks must be stored before the service is taken down, or the next log-in could be
        // told a lower last tick.
        ASSERT_TRUE(test::wait_for([&] { return s.stats()["stored"] == 4; }, 5000));
    }
    Service s(dir.path());
    {
        LineClient client(s.port());
        // After a restart the answer names the last stored tick, so the sender knows where to go
        // on.
        ASSERT_EQ(client.auth(), R"({"status": "ok", "lt": 4})");
        client.send(kMeta2);
        client.send(sample2(5));  // goes on where it stopped
        ASSERT_TRUE(test::wait_for([&] { return s.stats()["last_tick"] == 5; }, 5000));
        // Tick 5 follows the stored 4, so the old stream continues and still begins at 1.
        EXPECT_EQ(s.stats()["first_tick"], 1);
    }
    LineClient fresh(s.port());
    ASSERT_EQ(fresh.auth(), R"({"status": "ok", "lt": 5})");
    fresh.send(kMeta2);
    // A new connection starts at tick 3 although 5 is stored. That begins a new stream with one
    // tick in it, whereas a repeated tick within a connection is only a duplicate.
    fresh.send(sample2(3));  // an application started afresh
    ASSERT_TRUE(test::wait_for([&] { return s.stats()["first_tick"] == 3; }, 5000))
        << s.stats().dump();
    EXPECT_EQ(s.stats()["stored"], 1);
    // The command overrides the tick told at log-in: the answer says 2 although the stream stands
    // at 3.
    EXPECT_EQ(s.service->control("tele lt 2"), "OK tele lt 2");
    LineClient told(s.port());
    EXPECT_EQ(told.auth(), R"({"status": "ok", "lt": 2})");
}

TEST(TelemetryServer, ANewerConnectionForAKeyClosesTheOlder) {
    test::TempDir dir;
    Service s(dir.path());
    LineClient first(s.port());
    ASSERT_EQ(first.auth(), R"({"status": "ok"})");
    LineClient second(s.port());
    ASSERT_EQ(second.auth(), R"({"status": "ok"})");
    EXPECT_TRUE(first.closed());
    EXPECT_FALSE(second.closed());
    // The older connection is closed only once the newer one has given its key, so for a moment
    // both were open.
    EXPECT_EQ(s.stats()["max_concurrent"], 2);
}

TEST(TelemetryServer, AlertMessagesReachTheCarAndItsAnswersAreKept) {
    test::TempDir dir;
    Service s(dir.path());
    // The car connects before any message is made, so there is a connection to send it to.
    LineClient car(s.port());
    ASSERT_EQ(car.auth(), R"({"status": "ok"})");

    httplib::Client http("127.0.0.1", s.service->port());
    auto login =
        http.Post("/oauth/token",
                  {{"Authorization",
                    "Basic 0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0:"}},
                  "grant_type=password&username=demo%40dravik.local&password=dravik-demo",
                  "application/x-www-form-urlencoded");
    ASSERT_TRUE(login && login->status == 200);
    const std::string token = nlohmann::json::parse(login->body)["access_token"];
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    auto events = http.Get("/api/v1/events", bearer);
    ASSERT_TRUE(events && events->status == 200);
    // The ids are read from the service, step by step from event to device, and not assumed.
    const auto event_id =
        nlohmann::json::parse(events->body)["events"][0]["id"].get<std::int64_t>();
    auto eds = http.Get("/api/v1/events/" + std::to_string(event_id) + "/devices", bearer);
    const auto ed_id =
        nlohmann::json::parse(eds->body)["eventdevices"][0]["id"].get<std::int64_t>();
    auto created = http.Post("/api/v1/events/" + std::to_string(event_id) + "/devices/" +
                                 std::to_string(ed_id) + "/alertmessages",
                             bearer, "alertmessage[message]=Box+now&alertmessage[priority]=1",
                             "application/x-www-form-urlencoded");
    // Any status up to the 300s counts as created, so a redirect is accepted as well.
    ASSERT_TRUE(created && created->status / 100 <= 3) << (created ? created->body : "");
    // Heartbeats arrive between the messages, so the line is picked by its member name.
    const ojson alert = car.read_named("alertmessage");
    ASSERT_TRUE(alert.is_object());
    EXPECT_EQ(alert["alertmessage"]["message"], "Box now");
    EXPECT_EQ(alert["alertmessage"]["priority"], 1);

    // A number at the end is taken as the priority, and the words before it form the text, here
    // "Fuel low". Only the start of the answer is compared.
    EXPECT_EQ(s.service->control("tele pit Fuel low 1").rfind("OK tele pit ", 0), 0u);
    EXPECT_EQ(car.read_named("alertmessage")["alertmessage"]["message"], "Fuel low");
    EXPECT_EQ(s.service->control(R"(tele send {"setVChan": {"ch": 2}})"), "OK tele send 1");
    EXPECT_TRUE(car.read_named("setVChan").is_object());

    car.send(R"({"alertmsgAck": {"id": 8}})");
    car.send(R"({"alertmsgReply": {"priority": 1, "message": "YES"}})");
    // This opens the service's database file a second time while the service is still running.
    cloud::TelemetryStore store(dir.file("telemetry.sq3"));
    std::vector<std::pair<std::string, std::string>> replies;
    // The replies arrive over the socket and are stored a little later, so the store is asked
    // again until both are there.
    ASSERT_TRUE(test::wait_for(
        [&] {
            replies = store.replies(1);
            return replies.size() == 2;
        },
        5000));
    EXPECT_EQ(replies[0].first, "alertmsgAck");
    EXPECT_EQ(replies[1].second, R"({"message":"YES","priority":1})");  // kept with its keys sorted
}

TEST(TelemetryServer, AnOverLongLineClosesTheConnection) {
    test::TempDir dir;
    Service s(dir.path());
    LineClient client(s.port());
    ASSERT_EQ(client.auth(), R"({"status": "ok"})");
    // 1048586 characters, ten more than 1 MiB, before the line end.
    client.send(std::string(1024 * 1024 + 10, 'x'));
    EXPECT_TRUE(client.closed(10000));
}

TEST(TelemetryServer, TheTranscriptKeepsLinesButNotTheKey) {
    test::TempDir dir;
    const std::string transcript = dir.file("transcript.txt");
    {
        Service s(dir.path(), transcript);
        LineClient client(s.port());
        ASSERT_EQ(client.auth(), R"({"status": "ok"})");
        client.send(kMeta2);
        // The service is taken down only after the last line has reached the file.
        ASSERT_TRUE(test::wait_for(
            [&] { return test::read_text(transcript).find("meta") != std::string::npos; }, 5000));
    }
    const std::string text = test::read_text(transcript);
    // The comparison covers the whole file. The key appears as eight asterisks and the rest of the
    // line is unchanged. The server's own answers and heartbeats are not in it, only what the
    // client sent.
    EXPECT_EQ(text, R"({"cmd": {"auth": {"deviceId": "********", "apiVer": 1.1}}})"
                    "\n" +
                        kMeta2 + "\n");
}

TEST(TelemetryServer, ControlCommands) {
    test::TempDir dir;
    Service s(dir.path());
    struct Case {
        std::string command, answer;
    };
    // The first row does more than check an answer: it leaves heartbeats off, which the end of the
    // test relies on. A rejected argument is answered with the usage of its command, and dropping
    // with no client connected reports 0.
    const Case cases[] = {
        {"tele no-hb on", "OK tele no-hb on"},
        {"tele withhold-acks maybe", "ERROR usage: tele withhold-acks on|off"},
        {"tele lt -1", "ERROR usage: tele lt N"},
        {"tele send [1]", "ERROR usage: tele send JSON (one object)"},
        {"tele pit", "ERROR usage: tele pit TEXT [PRIORITY]"},
        {"tele drop", "OK tele drop 0"},
        {"tele bogus", "ERROR unknown command tele bogus"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.service->control(c.command), c.answer) << c.command;
    // With heartbeats off none arrive.
    LineClient client(s.port());
    ASSERT_EQ(client.auth(), R"({"status": "ok"})");
    // At one every 50 ms, about six heartbeats would have come in this time.
    EXPECT_EQ(client.read(300), "");
}

}  // namespace
}  // namespace dravik
