#include "firmware/cobs.h"

#include <gtest/gtest.h>

#include <random>

#include "codec_vectors.h"

using namespace dravik::firmware;
using dravik::test::codec_vectors;
using dravik::test::from_hex;
using dravik::test::to_hex;

namespace {

// Our encoder always ends with a short block: data that ends exactly after a
// full 254-byte block gets one more 0x01 code byte. Some published encoders
// leave it out; both forms decode to the same data.
bool ends_after_full_block(const Bytes& data) {
    std::size_t run = 0;
    for (std::uint8_t b : data) run = (b == 0) ? 0 : run + 1;
    return !data.empty() && data.back() != 0 && run % 254 == 0;
}

}  // namespace

TEST(Cobs, PublishedVectorsDecodeAndEncode) {
    const auto& vectors = codec_vectors()["cobs"];
    ASSERT_GE(vectors.size(), 10u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v["id"].get<std::string>());
        const Bytes data = from_hex(v["decoded_hex"]);
        Bytes encoded = from_hex(v["encoded_hex"]);
        if (v["trailing_delimiter_in_encoded"].get<bool>()) {
            ASSERT_EQ(encoded.back(), 0);
            encoded.pop_back();
        }
        const auto decoded = cobs_decode(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(to_hex(*decoded), to_hex(data));

        Bytes expected = encoded;
        if (ends_after_full_block(data)) expected.push_back(0x01);
        EXPECT_EQ(to_hex(cobs_encode(data)), to_hex(expected));
    }
}

TEST(Cobs, PublishedDecodeErrorsAreRefused) {
    for (const auto& v : codec_vectors()["cobs_decode_errors"]) {
        SCOPED_TRACE(v["encoded_hex"].get<std::string>());
        EXPECT_FALSE(cobs_decode(from_hex(v["encoded_hex"])).has_value());
    }
}

TEST(Cobs, BootloaderExamples) {
    struct Case {
        const char* data;
        const char* encoded;
    };
    const Case cases[] = {
        {"110022", "02110222"}, {"", "01"}, {"06", "0206"},  // ping_command body
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(cobs_encode(from_hex(c.data))), c.encoded) << c.data;
    }
    // 254 non-zero bytes: a full block and a final 0x01.
    Bytes full(254, 0x5A);
    Bytes encoded = cobs_encode(full);
    ASSERT_EQ(encoded.size(), 256u);
    EXPECT_EQ(encoded.front(), 0xFF);
    EXPECT_EQ(encoded.back(), 0x01);
    EXPECT_EQ(cobs_decode(encoded), full);
    encoded.pop_back();
    EXPECT_EQ(cobs_decode(encoded), full);  // the shorter form is accepted too
    EXPECT_EQ(to_hex(cobs_frame(from_hex("06"))), "020600");
}

TEST(Cobs, RandomRoundTripNeverContainsZero) {
    std::mt19937 rng(7);
    for (int n = 0; n < 300; ++n) {
        Bytes data(static_cast<std::size_t>(rng() % 700));
        for (auto& b : data) b = (rng() % 4 == 0) ? 0 : static_cast<std::uint8_t>(rng());
        const Bytes encoded = cobs_encode(data);
        EXPECT_LE(encoded.size(), data.size() + 2 + data.size() / 254);
        for (std::uint8_t b : encoded) ASSERT_NE(b, 0);
        EXPECT_EQ(cobs_decode(encoded), data);
    }
}

TEST(CobsFrameSplitter, CutsFramesAndSkipsFlushesAndJunk) {
    CobsFrameSplitter splitter(64);
    std::vector<Bytes> frames;
    auto collect = [&](const Bytes& b) { frames.push_back(b); };

    Bytes stream = {0, 0, 0, 0};  // a flush first
    for (const char* body : {"06", "0100ac02"}) {
        const Bytes f = cobs_frame(from_hex(body));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Feed in awkward pieces: frames may straddle reads.
    splitter.feed(Bytes(stream.begin(), stream.begin() + 5), collect);
    splitter.feed(Bytes(stream.begin() + 5, stream.end()), collect);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(to_hex(frames[0]), "06");
    EXPECT_EQ(to_hex(frames[1]), "0100ac02");

    // A malformed frame (code byte past the end) is dropped; the next one is read.
    splitter.feed(from_hex("0531320002060000"), collect);
    EXPECT_EQ(splitter.dropped_frames(), 1u);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(to_hex(frames[2]), "06");
}

TEST(CobsFrameSplitter, OversizedFrameIsDroppedAndStreamResynchronises) {
    CobsFrameSplitter splitter(16);
    std::vector<Bytes> frames;
    auto collect = [&](const Bytes& b) { frames.push_back(b); };
    // A JSON line on the bootloader port: no zero byte for a long while.
    const std::string line = "{\"getVer\":null}\r\n{\"getVer\":null}\r\n";
    splitter.feed(Bytes(line.begin(), line.end()), collect);
    EXPECT_LE(splitter.buffered(), 16u);
    splitter.feed(Bytes{0, 0, 0, 0}, collect);  // flush ends it
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(splitter.dropped_frames(), 1u);
    splitter.feed(cobs_frame(from_hex("06")), collect);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(to_hex(frames[0]), "06");
}
