// The local cloud service against clients that misbehave on purpose, over
// real sockets on 127.0.0.1: slow and oversized request heads, bodies past the
// cap in every framing, encoded bodies, too many connections from one address,
// idle and too many telemetry connections and deeply nested telemetry lines.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cloud/telemetry_store.h"
#include "core/gzip.h"
#include "local_service.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using cloud_test::RawConnection;
using cloud_test::Service;

constexpr std::size_t kMiB = 1024 * 1024;

// Without a line end, find gives npos and the whole text is returned, so an empty answer compares
// as "" and does not throw.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A body sent in chunks of 64 KiB.
std::string chunked(const std::string& body) {
    // Each chunk is its size in hexadecimal, the bytes and a line end; a chunk of size 0 closes
    // the body. 64 KiB is written as "10000", and a body of 4 MiB + 1 byte becomes 64 such chunks
    // and a last one of size "1".
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 64 * 1024) {
        const std::string piece = body.substr(at, 64 * 1024);
        char size[32];
        std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST(HostileHttpClients, SlowHeadsAreCutOffAtTheDeadlineWhileOthersAreServed) {
    test::TempDir dir;
    cloud::CloudOptions options = cloud_test::local_options(dir.path());
    // A line every 50 ms keeps the connection busy, so a limit on silence alone would not end it
    // at 300 ms. What is tested is a deadline for the head as a whole.
    options.head_timeout_ms = 300;
    // The 16 connections share one address, so its share must be larger than that or some would be
    // turned away for their number instead.
    options.peer_connections = 64;
    Service s(options);
    // Each sends a header line every 50 ms and never ends its head.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<RawConnection>(s->port()));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send("GET /api/v1/venues HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::size_t closed = 0;
    while (closed < slow.size() && std::chrono::steady_clock::now() < limit) {
        // Counted anew on each pass, since the loop asks all connections again, including those
        // already found closed.
        closed = 0;
        for (auto& c : slow) {
            // Asking with a timeout of 0 also takes in the bytes that have arrived, so the 408
            // answer is kept in received() for the check below.
            if (c->closed_within(0))
                ++closed;
            else
                c->send("X-Slow: 1\r\n");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(closed, slow.size()) << "slow heads still open after 3 s";
    for (auto& c : slow)
        EXPECT_EQ(status_line(c->received()), "HTTP/1.1 408 Request Timeout") << c->received();
    EXPECT_EQ(s.call("GET", "/api/v1/venues", "", {}, {}, 3000).status, 200);
}

TEST(HostileHttpClients, HeadsAndBodiesPastTheirLimitsAreRefused) {
    test::TempDir dir;
    Service s(cloud_test::local_options(dir.path()));
    const std::string token = s.log_in("demo@dravik.local");
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    const std::string form = "application/x-www-form-urlencoded";
    std::string many_headers;
    // Each line is about 1,015 bytes, so the hundred come to roughly 101 KB, well past the 64 KiB
    // allowed for a head.
    for (int i = 0; i < 100; ++i)
        many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    // One byte past the cap, 4,194,305 bytes. The rows that send it twice go far beyond the cap.
    const std::string over_cap(4 * kMiB + 1, 'a');
    // 64 MiB of one letter compresses to a small fraction of the 4 MiB cap, so its Content-Length
    // alone gives no cause for a 413. The row therefore expects the 415 for the encoding.
    const std::string bomb = gzip_compress("event%5Btitle%5D=" + std::string(64 * kMiB, 'a'));
    struct Case {
        std::string name, request;
        std::string status;  // the answer's status line
        std::string error;   // its "error" text, when checked
    } cases[] = {
        {"100 KB of headers", "GET /api/v1/venues HTTP/1.1\r\nHost: x\r\n" + many_headers + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", "request head larger than 64 KiB"},
        {"a gzip body",
         "POST /api/v1/events HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Type: " + form +
             "\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
             "\r\n\r\n" + bomb,
         "HTTP/1.1 415 Unsupported Media Type",
         "request bodies are taken without a Content-Encoding"},
        {"a chunked form past the cap",
         "POST /api/v1/events HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Type: " + form +
             "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(over_cap),
         "HTTP/1.1 413 Payload Too Large", "request larger than 4 MiB"},
        {"a chunked body to no endpoint",
         "POST /api/v1/nowhere HTTP/1.1\r\nHost: x\r\n" + auth +
             "Transfer-Encoding: chunked\r\n\r\n" + chunked(over_cap + over_cap),
         "HTTP/1.1 413 Payload Too Large", "request larger than 4 MiB"},
        {"a body without a length",
         "POST /api/v1/nowhere HTTP/1.1\r\nHost: x\r\n\r\n" + over_cap + over_cap,
         "HTTP/1.1 413 Payload Too Large", "request larger than 4 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection client(s->port());
        ASSERT_TRUE(client.connected());
        // The service may answer and close before it has taken the whole request, so a send cut
        // short is no failure here; the answer decides.
        client.send(c.request);
        const std::string answer = client.read_until_closed(5000);
        EXPECT_EQ(status_line(answer), c.status) << answer.substr(0, 300);
        // If the answer has no blank line, npos + 4 wraps to 3, and min() keeps the start within a
        // shorter answer. Parsing without exceptions then gives a discarded value, which is no
        // object and counts as an empty error text below.
        const auto body = nlohmann::json::parse(
            answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)), nullptr, false);
        EXPECT_EQ(body.is_object() ? body.value("error", "") : "", c.error)
            << answer.substr(0, 300);
    }
    // Nothing was created by the refused bodies.
    EXPECT_EQ(s.call("GET", "/api/v1/events", token).doc()["total"], 1);
}

TEST(HostileHttpClients, FormsAreTakenUpToFourMebibytes) {
    test::TempDir dir;
    Service s(cloud_test::local_options(dir.path()));
    const std::string token = s.log_in("demo@dravik.local");
    // The sizes start one byte past 8 KiB and end at 3 MiB. The letter n needs no escaping, so the
    // form is just slightly longer than the notes and stays under the 4 MiB cap.
    for (const std::size_t size : {std::size_t{8 * 1024 + 1}, std::size_t{100 * 1024}, 3 * kMiB}) {
        SCOPED_TRACE(size);
        const std::string notes(size, 'n');
        const cloud_test::Answer made = s.call(
            "POST", "/api/v1/presets", token,
            {{"preset[name]", "Big notes"}, {"preset[type]", "can"}, {"preset[notes]", notes}});
        ASSERT_EQ(made.status, 302) << made.body.substr(0, 200);
        const auto preset =
            s.call("GET", s.path_of(made.header("Location")), token).doc()["preset"];
        // Comparing lengths keeps a failure from printing megabytes of text.
        EXPECT_EQ(preset.value("notes", "").size(), size);
    }
}

TEST(HostileHttpClients, PresetDataNestedTooDeepIsKeptAsText) {
    test::TempDir dir;
    Service s(cloud_test::local_options(dir.path()));
    const std::string token = s.log_in("demo@dravik.local");
    // The brackets balance, so this is well-formed JSON, 200,000 levels deep. It is the depth that
    // is tested, not a syntax error.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const cloud_test::Answer made =
        s.call("POST", "/api/v1/presets", token,
               {{"preset[name]", "Deep"}, {"preset[type]", "can"}, {"preset[preset_data]", deep}});
    ASSERT_EQ(made.status, 302) << made.body.substr(0, 200);
    const auto preset = s.call("GET", s.path_of(made.header("Location")), token).doc()["preset"];
    // Equality with a std::string holds for a JSON string but not for an array, so this proves the
    // data came back as text, unchanged.
    EXPECT_EQ(preset["preset_data"], deep);
}

TEST(HostileHttpClients, OneAddressHoldsAtMostItsShareOfConnections) {
    test::TempDir dir;
    cloud::CloudOptions options = cloud_test::local_options(dir.path());
    options.peer_connections = 4;
    Service s(options);
    // The server takes connections in on its workers in no set order, so each
    // of the four is served once (it surely holds a place then) before it
    // keeps that place with a head that is never finished.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(s->port(), "127.0.0.2"));
        ASSERT_TRUE(held.back()->connected());
        held.back()->send("GET /api/v1/venues HTTP/1.1\r\nHost: x\r\n\r\n");
        // read_answer() removes this answer from received(), so anything found there later came
        // after it.
        ASSERT_EQ(status_line(held.back()->read_answer(3000)), "HTTP/1.1 200 OK") << i;
        // The blank line is left out, so the head stays open and the connection keeps its place.
        // The default head timeout has to outlast the checks below, or the deadline would free the
        // places first.
        held.back()->send("GET /api/v1/venues HTTP/1.1\r\n");
    }
    // A fifth from that address is turned away at once, and the four keep theirs.
    RawConnection fifth(s->port(), "127.0.0.2");
    ASSERT_TRUE(fifth.connected());
    // The fifth connection sends nothing at all, so the refusal must come from its arrival and not
    // from a request.
    const std::string refused = fifth.read_until_closed(3000);
    EXPECT_EQ(status_line(refused), "HTTP/1.1 429 Too Many Requests") << refused;
    for (auto& c : held) EXPECT_FALSE(c->closed_within(0)) << c->received();
    EXPECT_EQ(s.call("GET", "/api/v1/venues", "", {}, {}, 3000, "127.0.0.1").status, 200)
        << "other addresses are served";
    // Destroying the connection closes its socket. The service learns of that a little later,
    // hence the wait; each poll opens a new connection from the same address.
    held.pop_back();
    EXPECT_TRUE(test::wait_for(
        [&] {
            return s.call("GET", "/api/v1/venues", "", {}, {}, 3000, "127.0.0.2").status == 200;
        },
        5000))
        << "a place freed is taken again";
}

// Runs a service with its telemetry side on a port the system picks, which port() then tells. The
// defaults leave room for tests that are about neither the cap nor the deadline.
struct TelemetryService {
    explicit TelemetryService(const std::string& dir, int max_connections = 64,
                              int auth_timeout_ms = 10000) {
        cloud::CloudOptions options = cloud_test::local_options(dir);
        options.telemetry_port = 0;
        options.hb_interval_ms = 50;
        options.telemetry_connections = max_connections;
        options.auth_timeout_ms = auth_timeout_ms;
        service = std::make_unique<Service>(options);
    }
    int port() { return (*service)->telemetry_port(); }
    // The figures come from a text command to the running service, whose reply is parsed as JSON;
    // any other reply throws and fails the test.
    nlohmann::json stats() { return nlohmann::json::parse((*service)->control("tele stats")); }
    std::unique_ptr<Service> service;
};

// The newline is a separate literal, because in a raw string \n would be two plain characters. It
// ends the message, as telemetry is read line by line.
const std::string kAuth = R"({"cmd": {"auth": {"deviceId": "DEMOKEY1", "apiVer": 1.1}}})"
                          "\n";

TEST(HostileTelemetryClients, IdleConnectionsAreCappedAndClosedAtTheAuthenticationDeadline) {
    test::TempDir dir;
    TelemetryService s(dir.path(), 8, 400);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(std::make_unique<RawConnection>(s.port()));
        // The system completes a connection before the service accepts it, so even those past the
        // cap connect and see the close afterwards.
        ASSERT_TRUE(idle.back()->connected());
    }
    auto closed = [&] {
        std::size_t n = 0;
        for (auto& c : idle) n += c->closed_within(0) ? 1 : 0;
        return n;
    };
    // 50 connections less the cap of 8 leaves 42. The wait of 300 ms is shorter than the deadline
    // of 400 ms, so that closings seen in it point to the cap.
    EXPECT_TRUE(test::wait_for([&] { return closed() >= 42; }, 300))
        << "those past the cap are closed at once";
    EXPECT_TRUE(test::wait_for([&] { return closed() == 50; }, 3000))
        << "the rest at the authentication deadline";
    EXPECT_EQ(s.stats()["max_concurrent"], 8);

    // The idle ones are gone by now, so there is a place for this connection. Staying open for 600
    // ms takes it past the 400 ms deadline.
    RawConnection car(s.port());
    car.send(kAuth);
    EXPECT_FALSE(car.closed_within(600)) << "an authorised connection has no deadline";
    // Just the first line is compared, since further lines may have arrived during the wait.
    EXPECT_EQ(car.received().substr(0, car.received().find('\n')), R"({"status": "ok"})");
}

TEST(HostileTelemetryClients, DeeplyNestedLinesAreRefusedAndTheConnectionGoesOn) {
    test::TempDir dir;
    TelemetryService s(dir.path());
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    RawConnection car(s.port());
    // Both nested lines are followed by a good one on the same connection: the log-in after the
    // first and the acknowledgement after the second. If either refusal ended the connection, the
    // acknowledgement would not be stored.
    car.send(R"({"cmd": {"auth": )" + deep + "}}\n");  // before authentication
    car.send(kAuth);
    car.send(R"({"alertmsgReply": )" + deep + "}\n");
    car.send(R"({"alertmsgAck": {"id": 8}})"
             "\n");
    // Telemetry replies are checked in the database, so the test waits for the row to appear
    // there.
    cloud::TelemetryStore store(dir.file("telemetry.sq3"));
    ASSERT_TRUE(test::wait_for([&] { return !store.replies(1).empty(); }, 5000));
    const auto replies = store.replies(1);
    // Lines arrive in the order sent, so once the acknowledgement is stored the nested reply
    // before it has been dealt with. Exactly one row means it left nothing behind.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, "alertmsgAck");
    EXPECT_FALSE(car.closed_within(100));
}

}  // namespace
}  // namespace dravik
