/*
 * Runs the WiFi and USB transports in real time against a scripted TCP peer and pseudo-terminals,
 * covering message framing, closing, time-outs, the watchdog and the choice of transport. A worker
 * does the input and output while the test thread queues messages and polls for results, so most
 * checks sit in wait_for() with a deadline. After opening a serial link the tests pause before
 * sending, because the worker first flushes its input and earlier bytes would be lost. Policies
 * and read time-outs are changed per test to bring one timer into play and keep the others out of
 * the way.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "device/comms_exceptions.h"
#include "device/comms_factory.h"
#include "device/serial_comms.h"
#include "device/socket_comm.h"
#include "support/linked_peer.h"
#include "support/scripted_peer.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::Link;
using test::ScriptedPeer;
using test::wait_for;

// A pseudo-terminal standing in for a USB CDC port.
struct Pty {
    // openpty() gives both ends and the path of the slave. The test plays the device on the
    // master, and the transport opens the slave by its path. Failures are reported with EXPECT
    // because the fatal ASSERT macros return from the function, which a constructor does not
    // allow.
    Pty() {
        char name[256];
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    // The slave descriptor stays open as long as the master. On Linux, reading a master whose
    // slave has no open descriptor fails with EIO.
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    // A short write counts as a failure too. ASSERT leaves only this method, so the calling test
    // goes on after it.
    void write(const std::string& s) {
        ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    int master = -1, slave = -1;
    std::string path;
};

// Works on a copy of the policy. The tests pass 300 to see the watchdog act within a second or so,
// and 60000 to keep it out of a test about something else.
WorkerPolicy fast(WorkerPolicy p, int ping_interval_ms) {
    p.ping_timeout_ms = ping_interval_ms;
    return p;
}

TEST(SocketComm, TwoLinesInOneReceiveComeOutAsTwoMessages) {
    const std::string address = ScriptedPeer::unique_address();
    // Both lines are in one reply string, so that the splitting is left to the receiving side.
    ScriptedPeer peer(address, 7223, [](const std::string& line) -> std::vector<std::string> {
        if (line == R"({"hello":null})")
            return {R"({"a":1})"
                    "\r\n"
                    R"({"b":2})"};
        return {};
    });
    ASSERT_TRUE(peer.listening());
    SocketComm comm;
    comm.set_device(address);
    comm.open();
    comm.write_message("{\"hello\":null}\r\n");
    std::vector<std::string> got;
    // read_message() returns an empty value when no line is waiting, so it is polled until both
    // have come.
    ASSERT_TRUE(wait_for(
        [&] {
            if (auto m = comm.read_message()) got.push_back(*m);
            return got.size() == 2;
        },
        3000));
    EXPECT_EQ(got, (std::vector<std::string>{R"({"a":1})", R"({"b":2})"}));
    comm.close();
    EXPECT_FALSE(comm.isOpen());
    // A closed port throws, which tells it apart from an open one that merely has nothing to read.
    EXPECT_THROW(comm.read_message(), PortNotOpenException);
}

TEST(SocketComm, PeerClosingMidLineEndsTheConnection) {
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, nullptr);
    SocketComm comm;
    comm.set_device(address);
    comm.open();
    // The peer needs an accepted client before it can send to it or drop it.
    ASSERT_TRUE(wait_for([&] { return peer.connections() == 1; }, 2000));
    peer.send_raw("{\"partial\":");
    peer.drop_client();
    EXPECT_TRUE(wait_for([&] { return !comm.isOpen(); }, 3000));
    EXPECT_THROW(comm.write_message("{}\r\n"), PortNotOpenException);
}

// Keeps warnings in the recent log for the length of a test.
struct WarningsLogged {
    // Logging has to be set up before the level is changed. Clearing the recent log makes later
    // counts start from zero.
    WarningsLogged() {
        test::ensure_qt_app();  // sets up logging
        log::set_level(log::Level::warning);
        log::clear_recent();
    }
    ~WarningsLogged() { log::set_level(log::Level::error); }
};

TEST(LineCap, AnOverLongLineIsDroppedWithOneWarningOverEitherLink) {
    for (const Link link : {Link::wifi, Link::usb}) {
        // Made anew for each link, so the warning from the WiFi round is not counted in the USB
        // round.
        WarningsLogged warnings;
        auto linked = test::make_link(link, nullptr);
        Transport& transport = *linked.transport;
        transport.open();
        // Only WiFi has a connection to wait for; with USB the condition holds at once.
        ASSERT_TRUE(
            wait_for([&] { return linked.peer->connections() == 1 || link == Link::usb; }, 2000));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(100));  // the worker flushes its input on opening
        // 1.5 MiB without an end, then its end and a real message.
        std::thread sender([&] {
            // 1536 * 1024 is 1572864 bytes, 524288 above the cap of 1048576. A send this large can
            // block until the other side reads, so it runs on its own thread while the test polls.
            linked.peer->send_raw(std::string(1536 * 1024, 'x'));
            // The "xx" still belongs to the over-long line, as no terminator came before it. It
            // must not show up as a message.
            linked.peer->send_raw("xx\r\n{\"next\":1}\r\n");
        });
        std::optional<std::string> line;
        // EXPECT, not ASSERT: returning early would destroy a thread that has not been joined,
        // which ends the whole program.
        EXPECT_TRUE(wait_for([&] { return (line = transport.read_message()).has_value(); }, 10000))
            << test::link_name(link);
        sender.join();
        // Cut to 64 characters so that a failure does not print a megabyte.
        EXPECT_EQ(line.value_or("").substr(0, 64), "{\"next\":1}") << test::link_name(link);
        const std::string prefix = link == Link::wifi ? "SocketConnection" : "SerialConnection";
        EXPECT_EQ(test::times_logged(prefix + ": dropped a line longer than 1048576 bytes"), 1)
            << test::link_name(link);
        transport.close();
    }
}

TEST(SocketComm, LinesQueuedWhenTheReaderGivesUpStillGoOut) {
    WarningsLogged warnings;
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, nullptr);  // says nothing
    WorkerPolicy policy = SocketComm::default_policy();
    policy.error_pause_ms = 3000;  // how long the worker outlives its reader
    // Four time-outs of 50 ms make the reader give up after about 200 ms, well inside the 3000 ms
    // for which the worker lives on.
    SocketComm comm(policy, SocketConnection::PORT, /*read_timeout_ms=*/50);
    comm.set_device(address);
    comm.open();
    // Four silent receive time-outs: the reader gives up on the link...
    ASSERT_TRUE(wait_for(
        [] { return test::logged("SocketConnection: max timeouts when reading, closing"); }, 3000));
    // Has to hold here, since write_message() throws on a closed port and the lines below would
    // never be queued.
    ASSERT_TRUE(comm.isOpen());
    // ...while the engine, not yet told, pokes once more and sends a line.
    comm.write_message(" ");
    comm.write_message("{\"last\":null}\r\n");
    EXPECT_TRUE(wait_for([&] { return !comm.isOpen(); }, 6000));
    // Checked after the port has closed: both writes must have reached the peer although the
    // reader had already given up. The single space is what the peer counts as a poke.
    EXPECT_TRUE(wait_for(
        [&] { return peer.pokes() == 1 && peer.count_lines_containing("last") == 1; }, 2000))
        << peer.pokes();
}

TEST(SocketConnection, RefusesHostNamesBeforeConnecting) {
    SocketConnection connection;
    // "10.0.0" is a short form that inet_aton() would accept, but a full four-part address is
    // required here.
    for (const std::string bad : {"localhost", "10.0.0", "1.2.3.4.5", ""}) {
        try {
            connection.open(bad);
            FAIL() << bad;
        } catch (const InvalidAddressException& e) {
            // The message starts with the address as given, so for the empty one it begins with a
            // space.
            EXPECT_EQ(std::string(e.what()), bad + " is not a valid IP address");
        }
    }
}

TEST(SocketConnection, DiscoversLoggersByTheirBeacon) {
    // Gives a port from 40000 to 59999, such as 43456 for process 23456, so that test processes
    // running side by side seldom share one.
    const int port = 40000 + ::getpid() % 20000;
    std::thread beacon([port] {
        // Gives the search below time to start listening; a datagram sent to a port nobody has
        // bound is lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const std::string datagram = R"({"beacon":{"ip":["192.168.4.1","127.0.0.1"]}})";
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof(to));
        ::close(fd);
    });
    const auto found = SocketConnection::get_available_devices(port, 2000);
    beacon.join();
    EXPECT_EQ(found, (std::vector<std::string>{"192.168.4.1", "127.0.0.1"}));
    // Without a beacon the search ends at its time limit with an empty list, not an error.
    EXPECT_TRUE(SocketConnection::get_available_devices(port, 100).empty());
    EXPECT_TRUE(SocketConnection::parse_beacon(R"({"beacon":{}})").empty());
    EXPECT_TRUE(SocketConnection::parse_beacon("garbage").empty());
}

TEST(SerialComms, ReadsLinesFromAPtyAndLosesALineInterruptedBySilence) {
    Pty pty;
    Comms comms(fast(Comms::default_policy(), 60000), /*read_timeout_ms=*/200);
    comms.set_device(pty.path);
    comms.open();
    ASSERT_TRUE(comms.isOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the worker flush its input
    pty.write("{\"partial\":");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // longer than the read time-out
    // If the interrupted piece were kept, the first line read would be {"partial":{"ver":1}
    // instead of this message alone.
    pty.write("{\"ver\":1}\r\n");
    std::optional<std::string> line;
    ASSERT_TRUE(wait_for([&] { return (line = comms.read_message()).has_value(); }, 3000));
    EXPECT_EQ(*line, "{\"ver\":1}");
    comms.write_message("{\"getVer\":null}\r\n");
    char buf[64] = {};
    std::string received;
    ASSERT_TRUE(wait_for(
        [&] {
            const ssize_t n = ::read(pty.master, buf, sizeof(buf));
            // One read may return only part of the message, so the pieces are gathered until the
            // line end shows up.
            if (n > 0) received.append(buf, static_cast<std::size_t>(n));
            return received.find("\r\n") != std::string::npos;
        },
        3000));
    // The exact match also shows that the terminal passes bytes through unchanged. With the usual
    // newline translation on output, the end would arrive as \r\r\n.
    EXPECT_EQ(received, "{\"getVer\":null}\r\n");
    comms.close();
}

TEST(Watchdog, SerialClosesAfterMissingKeepAlivesWhileWifiStaysUp) {
    Pty pty;
    Comms comms(fast(Comms::default_policy(), 300));
    comms.set_device(pty.path);
    comms.open();
    const std::string address = ScriptedPeer::unique_address();
    ScriptedPeer peer(address, 7223, nullptr);
    SocketComm wifi(fast(SocketComm::default_policy(), 300));
    wifi.set_device(address);
    wifi.open();

    // Keep-alives hold the serial link open past its time-out...
    for (int i = 0; i < 6; ++i) {
        // Six rounds of 100 ms make 600 ms, twice the time-out of 300 ms, while the gap between
        // two keep-alives stays well below it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        comms.keep_alive();
    }
    EXPECT_TRUE(comms.isOpen());
    // ...and without them it closes, while WiFi only logs.
    EXPECT_TRUE(wait_for([&] { return !comms.isOpen(); }, 2000));
    // The WiFi link has had no keep-alive at all, and by now several time-outs have passed since
    // it was opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(wifi.isOpen());
    wifi.close();
}

TEST(SerialComms, FullReceiveQueueDropsTheNewestLines) {
    Pty pty;
    Comms comms(fast(Comms::default_policy(), 60000));
    comms.set_device(pty.path);
    comms.open();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string burst;
    for (int i = 0; i < 8; ++i) burst += "{\"n\":" + std::to_string(i) + "}\r\n";
    pty.write(burst);
    // Nothing is read during this pause, so the eight lines meet a queue that only fills up: 0 to
    // 4 get in, and 5 to 7 are dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> got;
    while (auto line = comms.read_message()) got.push_back(*line);
    // ASSERT, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(got.size(), Comms::RX_TX_QUEUE_SIZE);
    EXPECT_EQ(got.front(), "{\"n\":0}");
    EXPECT_EQ(got.back(), "{\"n\":4}");
    comms.close();
}

TEST(CommsSelection, UnsupportedTypeFallsBackToTheDefaultAndTellsTheUser) {
    test::ensure_qt_app();
    test::TempDir dir;
    DravikUserPrefs prefs(dir.path(), dir.path());
    prefs.load();
    const CommsSelection s = select_comms(prefs, std::string("bt"), std::nullopt);
    EXPECT_FALSE(s.transport->is_wireless());
    EXPECT_EQ(s.conn_type, "USB");
    // The fallback is also written to the preferences, replacing the type that was not supported.
    EXPECT_EQ(prefs.get(prefs::kConnType), "USB");
    EXPECT_EQ(s.notice, "Unsupported connection type bt; switching to default connection USB");

    // The type is matched without regard to case.
    for (const std::string type : {"WiFi", "WIFI", "wifi"}) {
        auto t = comms_factory(std::string("127.0.0.1"), type);
        EXPECT_TRUE(t->is_wireless()) << type;
        EXPECT_EQ(t->device().value_or(""), "127.0.0.1");
    }
    EXPECT_FALSE(comms_factory(std::nullopt, std::nullopt)->is_wireless());
    // The factory itself throws on an unknown type; falling back with a notice is what
    // select_comms() does.
    EXPECT_THROW(comms_factory(std::nullopt, std::string("carrier pigeon")), std::invalid_argument);
}

}  // namespace
}  // namespace dravik
