// Device link figures: request/reply round trip over loopback TCP and over a
// pty (transport alone, and through the DvxApi sequence engine), and receive
// throughput of 100-channel sample lines from the socket to the dispatcher.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/logging.h"
#include "device/dvx_api.h"
#include "device/serial_comms.h"
#include "device/socket_comm.h"

using namespace dravik;
using WallClock = std::chrono::steady_clock;

namespace {

// answer_lines sends this text as it is, so the closing CRLF has to be part of it.
constexpr const char* kVer =
    "{\"ver\":{\"name\":\"DVX_MK3\",\"fname\":\"DVX "
    "MK3\",\"major\":2,\"minor\":10,\"bugfix\":1}}\r\n";

// The "d" array holds 104 numbers: 100 channel values from 1000.0 up to 1123.75 in steps of 1.25,
// then four fixed integers. std::to_string writes six decimals, so a line comes to 1262 bytes and
// a blast of 20000 lines to about 25 MB.
std::string sample_line() {
    std::string d;
    for (int i = 0; i < 100; ++i) d += std::to_string(1000.0 + i * 1.25) + ",";
    d += "4294967295,4294967295,4294967295,15";
    return "{\"s\":{\"t\":123456,\"d\":[" + d + "]}}\r\n";
}

// Answers each line on fd: getVer with the version, anything else with a pong.
void answer_lines(int fd, std::atomic<bool>& stop, int blast_count) {
    std::string buffer;
    char chunk[4096];
    while (!stop) {
        pollfd pfd{fd, POLLIN, 0};
        // The 20 ms limit lets the loop look at stop again even when the client is silent; a plain
        // blocking read would hold up the join.
        if (::poll(&pfd, 1, 20) <= 0) continue;
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        // A read can end in the middle of a line or bring several at once. Whole lines are
        // answered in order, and the rest stays in buffer for the next read.
        while ((end = buffer.find("\r\n")) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            // A line of spaces alone gives npos here, which erases all of it; the empty line then
            // gets a pong.
            line.erase(0, line.find_first_not_of(' '));
            std::string reply;
            if (line == "{\"getVer\":null}")
                reply = kVer;
            else if (line == "{\"blast\":null}") {
                // One line is built and repeated, and the whole blast is joined before the first
                // write, so formatting the numbers does not slow the stream being measured.
                const std::string s = sample_line();
                std::string all;
                for (int i = 0; i < blast_count; ++i) all += s;
                reply = all;
            } else
                reply = "{\"pong\":1}\r\n";
            // write may take only part of a long reply, so sent marks where the next call goes on.
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const ssize_t w = ::write(fd, reply.data() + sent, reply.size() - sent);
                if (w > 0)
                    sent += static_cast<std::size_t>(w);
                else {
                    // When nothing could be written, wait up to 100 ms for room, then try again
                    // from the same offset.
                    pollfd out{fd, POLLOUT, 0};
                    ::poll(&out, 1, 100);
                }
            }
        }
    }
}

// The socket listens before the constructor returns, so a client may connect at once. One thread
// both accepts and answers, so a second client waits in the backlog until the first has closed its
// connection.
struct TcpPeer {
    TcpPeer(const std::string& address, int blast) {
        listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Clients here are given an address without a port, so this number has to agree with the
        // port SocketComm uses.
        addr.sin_port = htons(7223);
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(listen_fd, 4);
        thread = std::thread([this, blast] {
            while (!stop) {
                pollfd pfd{listen_fd, POLLIN, 0};
                if (::poll(&pfd, 1, 20) <= 0) continue;
                const int fd = ::accept(listen_fd, nullptr, nullptr);
                // Turns off Nagle's algorithm, so that a short pong leaves at once and the round
                // trip does not include waiting to fill a packet.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, 1 /*TCP_NODELAY*/, &one, sizeof(one));
                answer_lines(fd, stop, blast);
                ::close(fd);
            }
        });
    }
    // The thread polls listen_fd, so it is stopped and joined before the descriptor is closed. It
    // sees stop within about 20 ms when idle.
    ~TcpPeer() {
        stop = true;
        thread.join();
        ::close(listen_fd);
    }
    int listen_fd;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Takes a copy because it sorts. With an even count it gives the upper of the two middle values:
// for 500 timings, index 250. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each round waits for its own pong before the next ping goes out, so one request at a time is
// under way. Empty reads and other lines are passed over, and their time counts in the round.
double transport_round_trip_us(Transport& transport, int rounds) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = WallClock::now();
        transport.write_message("{\"ping\":null}\r\n");
        for (;;) {
            auto line = transport.read_message();
            if (line && line->find("pong") != std::string::npos) break;
        }
        times.push_back(std::chrono::duration<double, std::micro>(WallClock::now() - t0).count());
    }
    return median(times);
}

// Through the engine: one-step sequence, reply delivered by the clock.
double engine_round_trip_us(DvxApi& api, ManualClock& clock, int rounds) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        // The reply callback writes to this local by reference. The loop below does not end before
        // it is set, so the flag is still alive when the callback runs.
        std::atomic<bool> done{false};
        const auto t0 = WallClock::now();
        // The command is named after the key in the peer's answer, "pong", while the message it
        // sends is "ping".
        api.executeSingle(
            DvxCmd{"pong", [&api](const DvxCmd&) { api.sendGet("ping"); }},
            [&done](const Message&) { done = true; }, [](const std::string&) {});
        while (!done) clock.run_pending();
        times.push_back(std::chrono::duration<double, std::micro>(WallClock::now() - t0).count());
    }
    return median(times);
}

// Starts detection and then runs the manual clock's due work until the link is up or 10 s of real
// time have gone by. The result tells the caller whether there is anything to measure.
bool connect_api(DvxApi& api, std::shared_ptr<Transport> transport, ManualClock& clock) {
    // Only this function's copy of the pointer is moved; the caller keeps its own and can still
    // call the transport afterwards.
    api.init_api(std::move(transport));
    api.run_auto_detect();
    const auto until = WallClock::now() + std::chrono::seconds(10);
    while (!api.connected() && WallClock::now() < until) {
        clock.run_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return api.connected();
}

}  // namespace

int main() {
    log::Options options;
    options.console_level = log::Level::error;
    log::init(options);
    const int rounds = 500;
    std::printf("device link figures (median of %d rounds)\n", rounds);

    {  // TCP
        const std::string address = "127.77.1.1";
        TcpPeer peer(address, 20000);
        SocketComm comm;
        comm.set_device(address);
        comm.open();
        // Gives the peer's thread time to accept, so that connection set-up stays out of the first
        // round trip.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("  TCP transport round trip:        %8.1f us\n",
                    transport_round_trip_us(comm, rounds));
        // The peer serves one connection at a time, so this one must end before the api's
        // transport can be answered.
        comm.close();

        // Clock and dispatcher are declared before the api that refers to them, so they are
        // destroyed after it.
        ManualClock clock;
        ApiDispatcher dispatcher;
        DvxApi api(clock, nullptr, {}, {}, dispatcher);
        auto transport = std::make_shared<SocketComm>();
        transport->set_device(address);
        if (connect_api(api, transport, clock)) {
            std::printf("  TCP DvxApi sequence round trip:  %8.1f us\n",
                        engine_round_trip_us(api, clock, rounds));
            // Receive throughput: the peer blasts sample lines; count dispatches.
            std::atomic<int> received{0};
            const auto listener =
                api.addListener("s", [&received](const Message&, MessageSource*) { ++received; });
            // Has to equal the count given to TcpPeer above. If the peer sent fewer lines, the
            // loop below would run its full 60 s and the rate would be too low.
            const int blast = 20000;
            const auto t0 = WallClock::now();
            api.sendGet("blast");
            // This thread only sleeps here and does not run the clock, so the count rises on
            // another thread, which is why received is atomic.
            while (received < blast && WallClock::now() - t0 < std::chrono::seconds(60))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const double secs = std::chrono::duration<double>(WallClock::now() - t0).count();
            std::printf(
                "  TCP receive, 100-channel lines:  %8.0f lines/s (%d lines, %.0f bytes each)\n",
                received / secs, received.load(), static_cast<double>(sample_line().size()));
        }
        api.shutdown_api();
    }
    {  // pty
        // The slave end stays open here for the whole block. On Linux, reading a pty master fails
        // once no slave is open, and answer_lines would then quit between the two Comms
        // connections.
        int master, slave;
        char name[256];
        ::openpty(&master, &slave, name, nullptr, nullptr);
        std::atomic<bool> stop{false};
        std::thread peer([&] { answer_lines(master, stop, 20000); });
        Comms comms;
        comms.set_device(name);
        comms.open();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("  pty transport round trip:        %8.1f us\n",
                    transport_round_trip_us(comms, rounds));
        comms.close();

        ManualClock clock;
        ApiDispatcher dispatcher;
        DvxApi api(clock, nullptr, {}, {}, dispatcher);
        auto transport = std::make_shared<Comms>();
        transport->set_device(std::string(name));
        if (connect_api(api, transport, clock)) {
            // Keep the serial watchdog fed while measuring.
            std::atomic<bool> feeding{true};
            // Runs beside the measurement because engine_round_trip_us keeps the main thread busy.
            // It is joined before transport goes out of scope, which can take up to the 500 ms of
            // its sleep.
            std::thread feeder([&] {
                while (feeding) {
                    transport->keep_alive();
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                }
            });
            std::printf("  pty DvxApi sequence round trip:  %8.1f us\n",
                        engine_round_trip_us(api, clock, rounds));
            feeding = false;
            feeder.join();
        }
        api.shutdown_api();
        // The api is shut down first, then the peer is joined, and only then are the descriptors
        // closed, since the peer's thread still polls master until it ends.
        stop = true;
        peer.join();
        ::close(slave);
        ::close(master);
    }
    return 0;
}
