// The bootloader endpoint over a real pseudo-terminal; the test plays the
// bootloader on the master side.
#include "firmware/plexa_endpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace dravik::firmware;

namespace {

class PtyBootloader {
  public:
    PtyBootloader() {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[256] = {};
        EXPECT_EQ(::openpty(&master_, &slave_, name, &raw, nullptr), 0);
        path_ = name;
    }
    ~PtyBootloader() {
        close_master();
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& path() const { return path_; }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void write(const Bytes& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `count` bytes came or timeout_ms passed.
    Bytes read(std::size_t count, int timeout_ms = 2000) {
        Bytes out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            std::uint8_t chunk[512];
            const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - out.size()));
            if (n > 0) out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }
    // Reads one frame up to and including its 0x00.
    Bytes read_frame(int timeout_ms = 2000) {
        Bytes out;
        while (true) {
            Bytes b = read(1, timeout_ms);
            if (b.empty()) return out;
            out.push_back(b[0]);
            if (b[0] == 0) return out;
        }
    }

  private:
    int master_ = -1, slave_ = -1;
    std::string path_;
};

PlexaMessage error_response(std::uint32_t id, std::uint32_t error) {
    PlexaMessage m(id);
    m.set("error", error);
    return m;
}

}  // namespace

TEST(PlexaEndpoint, FramesOnTheWireAreTheDocumentedOnes) {
    PtyBootloader loader;
    PLEXASerialEP ep(loader.path());
    ep.connect();
    ep.start();
    ep.flush();
    EXPECT_EQ(loader.read(4), (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(ep.send(PlexaMessage(PING_COMMAND_ID)).has_value());  // no response awaited
    EXPECT_EQ(loader.read(3), (Bytes{0x02, 0x06, 0x00}));

    // The answer to a request comes back decoded: flash_response error 300.
    std::thread answer([&] {
        EXPECT_EQ(loader.read_frame().size(), 3u);  // verify_command
        loader.write(cobs_frame(Bytes{0x01, 0xAC, 0x02}));
    });
    ep.timeout_ms = 2000;
    const auto reply = ep.send(PlexaMessage(VERIFY_COMMAND_ID), FLASH_RESPONSE_ID);
    answer.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->get("error"), 300);

    // get_version_response 0x09 0x00 0x01 0x03 reads as 0.1.3.
    std::thread version([&] {
        loader.read_frame();
        loader.write(cobs_frame(Bytes{0x09, 0x00, 0x01, 0x03}));
    });
    const auto v = ep.send(PlexaMessage(GET_VERSION_COMMAND_ID), GET_VERSION_RESPONSE_ID);
    version.join();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->get("major"), 0);
    EXPECT_EQ(v->get("minor"), 1);
    EXPECT_EQ(v->get("bugfix"), 3);
    ep.stop();
    ep.disconnect();
}

TEST(PlexaEndpoint, ForeignIdsReachHandlersOnlyAndBadFramesAreDropped) {
    PtyBootloader loader;
    PLEXASerialEP ep(loader.path());
    std::atomic<int> pings{0}, flashes{0};
    ep.register_handler([&](const PlexaMessage&) { ++pings; }, PING_RESPONSE_ID);
    ep.register_handler([&](const PlexaMessage&) { ++flashes; }, FLASH_RESPONSE_ID);
    ep.register_handler([&](const PlexaMessage&) { ++flashes; },
                        FLASH_RESPONSE_ID);  // several per id
    ep.connect();
    ep.start();
    ep.timeout_ms = 300;
    std::thread peer([&] {
        loader.read_frame();
        loader.write(plexa_encode_frame(PlexaMessage(PING_RESPONSE_ID)));  // not the awaited id
        loader.write(Bytes{0xFE, 0x01, 0x00});                             // code byte past the end
        loader.write(cobs_frame(Bytes{0x2A}));                             // unknown id
    });
    EXPECT_FALSE(ep.send(PlexaMessage(FLASH_COMMAND_ID), FLASH_RESPONSE_ID).has_value());
    peer.join();
    EXPECT_EQ(pings, 1);
    EXPECT_EQ(flashes, 0);
    EXPECT_EQ(ep.dropped_frames(), 2u);

    // After the junk, a right answer still completes the next request and
    // reaches both handlers of its id.
    ep.timeout_ms = 2000;
    std::thread answer([&] {
        loader.read_frame();
        loader.write(plexa_encode_frame(error_response(FLASH_RESPONSE_ID, 0)));
    });
    EXPECT_TRUE(ep.send(PlexaMessage(FLASH_COMMAND_ID), FLASH_RESPONSE_ID).has_value());
    answer.join();
    EXPECT_EQ(flashes, 2);
}

TEST(PlexaEndpoint, AnAnswerThatComesAtOnceIsKept) {
    // The peer answers the moment the frame arrives, often before the sender
    // has begun to wait; every answer must still complete its request.
    PtyBootloader loader;
    PLEXASerialEP ep(loader.path());
    ep.connect();
    ep.start();
    ep.timeout_ms = 2000;
    constexpr int kRounds = 50;
    std::thread peer([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (loader.read_frame().empty()) return;
            loader.write(plexa_encode_frame(PlexaMessage(PING_RESPONSE_ID)));
        }
    });
    int answered = 0;
    for (int i = 0; i < kRounds; ++i)
        if (ep.send(PlexaMessage(PING_COMMAND_ID), PING_RESPONSE_ID)) ++answered;
    peer.join();
    EXPECT_EQ(answered, kRounds);
}

TEST(PlexaEndpoint, AFailingPortEndsTheWaitAtOnce) {
    PtyBootloader loader;
    PLEXASerialEP ep(loader.path());
    ep.connect();
    ep.start();
    ep.timeout_ms = 30000;
    std::thread pull([&] {
        loader.read_frame();
        loader.close_master();  // the cable is pulled while the request waits
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        ep.send(PlexaMessage(PING_COMMAND_ID), PING_RESPONSE_ID);
        ADD_FAILURE() << "no error";
    } catch (const BootloaderLinkError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Lost connection to the bootloader on " + loader.path() + ": ", 0),
                  0u)
            << e.what();
    }
    pull.join();
    // Far below the 30 s time-out: the failure ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Later requests fail the same way instead of waiting.
    EXPECT_THROW(ep.send(PlexaMessage(PING_COMMAND_ID), PING_RESPONSE_ID), BootloaderLinkError);
}

TEST(PlexaEndpoint, OpeningAMissingPortFails) {
    PLEXASerialEP ep("/nonexistent/tty");
    EXPECT_THROW(ep.connect(), std::runtime_error);
    ep.stop();  // never started: nothing to do
    ep.disconnect();
}
