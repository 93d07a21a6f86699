// The simulated bootloader: its message exchange, faults, and the way in and
// out of it.
#include "sim/bootloader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "firmware/cobs.h"
#include "firmware/plexa_message.h"

using namespace dravik;
using namespace dravik::firmware;
using dravik::sim::BootloaderSim;

namespace {

class Loader {
  public:
    Loader() : loader(faults, sim::FirmwareVersion{0, 2, 1}) {
        loader.on_run = [this](bool flashed) { runs.push_back(flashed); };
    }
    // Sends a command and returns the responses it produced.
    std::vector<PlexaMessage> send(const PlexaMessage& m) {
        const Bytes frame = plexa_encode_frame(m);
        std::vector<PlexaMessage> out;
        loader.feed(frame, [&](const Bytes& response) {
            EXPECT_EQ(response.back(), 0);
            const auto body = cobs_decode(ByteView(response.data(), response.size() - 1));
            EXPECT_TRUE(body.has_value());
            out.push_back(*plexa_decode_body(*body));
        });
        return out;
    }
    std::uint32_t error_of(const PlexaMessage& m, std::uint32_t expected_id) {
        const auto r = send(m);
        EXPECT_EQ(r.size(), 1u);
        if (r.size() != 1) return 0xFFFFFFFF;
        EXPECT_EQ(r[0].id(), expected_id);
        return static_cast<std::uint32_t>(r[0].get("error"));
    }
    static PlexaMessage block(std::uint32_t offset, int words, std::uint32_t first) {
        PlexaMessage m(FLASH_COMMAND_ID);
        m.set("offset", offset);
        m.set("data_len", words);
        for (int i = 0; i < words; ++i) m.set("data", first + static_cast<std::uint32_t>(i), i);
        return m;
    }
    sim::FaultSwitches faults;
    BootloaderSim loader;
    std::vector<bool> runs;
};

}  // namespace

TEST(SimBootloader, PingVersionFlashVerifyRun) {
    Loader l;
    auto r = l.send(PlexaMessage(PING_COMMAND_ID));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id(), PING_RESPONSE_ID);
    r = l.send(PlexaMessage(GET_VERSION_COMMAND_ID));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].values(), (std::vector<std::int64_t>{0, 2, 1}));

    // 130 words: blocks of 64, 64 and 2, written contiguously from each offset.
    EXPECT_EQ(l.error_of(Loader::block(0x08004000, 64, 1000), FLASH_RESPONSE_ID), 0u);
    EXPECT_EQ(l.error_of(Loader::block(0x08004100, 64, 2000), FLASH_RESPONSE_ID), 0u);
    EXPECT_EQ(l.error_of(Loader::block(0x08004200, 2, 3000), FLASH_RESPONSE_ID), 0u);
    EXPECT_EQ(l.loader.flash().size(), 130u);
    EXPECT_EQ(l.loader.flash().at(0x08004104), 2001u);
    EXPECT_EQ(l.loader.flash().at(0x08004204), 3001u);
    EXPECT_EQ(l.error_of(PlexaMessage(VERIFY_COMMAND_ID), VERIFY_RESPONSE_ID), 0u);
    EXPECT_EQ(l.error_of(PlexaMessage(RUN_COMMAND_ID), RUN_RESPONSE_ID), 0u);
    EXPECT_EQ(l.runs, std::vector<bool>{true});
    EXPECT_NE(l.loader.dump().find("0x08004204 0x00000BB9"), std::string::npos);
}

TEST(SimBootloader, BadBlocksAndFaults) {
    Loader l;
    EXPECT_EQ(l.error_of(Loader::block(0x1000, 0, 1), FLASH_RESPONSE_ID),
              BootloaderSim::kErrorBadLength);
    EXPECT_EQ(l.error_of(Loader::block(0x1002, 1, 1), FLASH_RESPONSE_ID),
              BootloaderSim::kErrorUnaligned);
    // Nothing written: nothing to verify.
    EXPECT_EQ(l.error_of(PlexaMessage(VERIFY_COMMAND_ID), VERIFY_RESPONSE_ID),
              BootloaderSim::kErrorNoImage);

    // A flash error reported once.
    l.faults.loader_flash_error = 77;
    EXPECT_EQ(l.error_of(Loader::block(0x1000, 4, 1), FLASH_RESPONSE_ID), 77u);
    EXPECT_EQ(l.error_of(Loader::block(0x1000, 4, 1), FLASH_RESPONSE_ID), 0u);

    // A lost response: the block was written, and sending it again is answered.
    l.faults.loader_lose_responses = 1;
    EXPECT_TRUE(l.send(Loader::block(0x1010, 4, 9)).empty());
    EXPECT_EQ(l.error_of(Loader::block(0x1010, 4, 9), FLASH_RESPONSE_ID), 0u);

    // Refused verify, then a flash that does not hold what was written.
    l.faults.loader_refuse_verify = true;
    EXPECT_EQ(l.error_of(PlexaMessage(VERIFY_COMMAND_ID), VERIFY_RESPONSE_ID),
              BootloaderSim::kErrorRefused);
    l.faults.loader_refuse_verify = false;
    l.faults.loader_corrupt = true;
    EXPECT_EQ(l.error_of(Loader::block(0x1020, 4, 5), FLASH_RESPONSE_ID), 0u);
    EXPECT_EQ(l.error_of(PlexaMessage(VERIFY_COMMAND_ID), VERIFY_RESPONSE_ID),
              BootloaderSim::kErrorMismatch);
    // An image that failed verification is not run.
    EXPECT_EQ(l.error_of(PlexaMessage(RUN_COMMAND_ID), RUN_RESPONSE_ID),
              BootloaderSim::kErrorNotVerified);
    EXPECT_TRUE(l.runs.empty());

    // An old bootloader has no version request.
    l.faults.loader_no_version = true;
    EXPECT_TRUE(l.send(PlexaMessage(GET_VERSION_COMMAND_ID)).empty());
    EXPECT_EQ(l.send(PlexaMessage(PING_COMMAND_ID)).size(), 1u);
}

TEST(SimBootloader, JunkOnTheLineIsDropped) {
    Loader l;
    // JSON from an application that still thinks the logger runs, a flush,
    // a frame of an unknown message, then a ping.
    const std::string json = "{\"getVer\":null}\r\n";
    std::vector<PlexaMessage> got;
    auto collect = [&](const Bytes& f) {
        got.push_back(*plexa_decode_body(*cobs_decode(ByteView(f.data(), f.size() - 1))));
    };
    l.loader.feed(Bytes(json.begin(), json.end()), collect);
    l.loader.feed(Bytes{0, 0, 0, 0}, collect);
    l.loader.feed(cobs_frame(Bytes{0x2A}), collect);
    l.loader.feed(plexa_encode_frame(PlexaMessage(PING_COMMAND_ID)), collect);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id(), PING_RESPONSE_ID);
}

TEST(SimBootloader, GarbledAndWrongRepliesCountDown) {
    Loader l;
    std::vector<Bytes> frames;
    const auto send_raw = [&](const PlexaMessage& m) {
        l.loader.feed(plexa_encode_frame(m), [&](const Bytes& f) { frames.push_back(f); });
    };
    l.faults.loader_garble = 1;
    l.faults.loader_wrong_reply = 1;
    // The wrong reply goes first: a ping_response answers the flash block.
    send_raw(Loader::block(0x1000, 2, 1));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(
        plexa_decode_body(*cobs_decode(ByteView(frames[0].data(), frames[0].size() - 1)))->id(),
        PING_RESPONSE_ID);
    // Then a frame that ends in its delimiter but cannot be decoded.
    send_raw(Loader::block(0x1000, 2, 1));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].back(), 0);
    EXPECT_EQ(std::count(frames[1].begin(), frames[1].end(), 0), 1);
    EXPECT_FALSE(cobs_decode(ByteView(frames[1].data(), frames[1].size() - 1)).has_value());
    // Both faults are used up: the next answer is right.
    EXPECT_EQ(l.error_of(Loader::block(0x1000, 2, 1), FLASH_RESPONSE_ID), 0u);
    EXPECT_EQ(l.faults.loader_garble, 0);
    EXPECT_EQ(l.faults.loader_wrong_reply, 0);
}
