/*
 * Checks the unsigned LEB128 coding against shared vectors and against hand-picked values.
 * uleb128_encode and uleb128_size are compared with expected results, while VarintReader walks a
 * byte sequence, returning one value per read() and leaving the reason in error() when a read
 * gives nothing. Several tests also check where the reader stands afterwards, since values follow
 * one another without separators.
 */
#include "firmware/varint.h"

#include <gtest/gtest.h>

#include "codec_vectors.h"

using namespace dravik::firmware;
using dravik::test::codec_vectors;
using dravik::test::from_hex;
using dravik::test::to_hex;

TEST(Varint, PublishedEncodingsRoundTrip) {
    for (const auto& v : codec_vectors()["uleb128"]) {
        // The vectors hold values as decimal text, and stoull covers the full 64-bit range.
        const std::uint64_t value = std::stoull(v["value"].get<std::string>());
        const std::string hex = v["encoded_hex"];
        SCOPED_TRACE(hex);
        EXPECT_EQ(to_hex(uleb128_encode(value)), hex);
        const auto bytes = from_hex(hex);
        VarintReader reader(bytes);
        EXPECT_EQ(reader.read(), value);
        EXPECT_TRUE(reader.at_end());
    }
}

TEST(Varint, PaddedEncodingsDecodeWhole) {
    for (const auto& v : codec_vectors()["uleb128_noncanonical_decode"]) {
        const std::uint64_t value = std::stoull(v["value"].get<std::string>());
        const auto bytes = from_hex(v["encoded_hex"]);
        VarintReader reader(bytes);
        EXPECT_EQ(reader.read(), value) << v["encoded_hex"];
        EXPECT_TRUE(reader.at_end());
        // The encoder gives the shortest form, so re-encoding must differ from the padded input.
        // For example, 80 00 also reads as 0, but 0 encodes as 00.
        EXPECT_NE(to_hex(uleb128_encode(value)), v["encoded_hex"].get<std::string>());
    }
}

TEST(Varint, PublishedSizes) {
    for (const auto& v : codec_vectors()["uleb128_size"]) {
        const std::uint64_t value = std::stoull(v["value"].get<std::string>());
        EXPECT_EQ(uleb128_size(value), v["size"].get<std::size_t>()) << value;
        EXPECT_EQ(uleb128_encode(value).size(), v["size"].get<std::size_t>()) << value;
    }
}

TEST(Varint, BootloaderExamples) {
    EXPECT_EQ(to_hex(uleb128_encode(0)), "00");
    EXPECT_EQ(to_hex(uleb128_encode(127)), "7f");
    EXPECT_EQ(to_hex(uleb128_encode(128)), "8001");
    // 134217728 is 2^27: three groups of seven zero bits, then 0x40, which is bit 6 of the fourth
    // group (21 + 6 = 27).
    EXPECT_EQ(to_hex(uleb128_encode(134217728)), "80808040");
    EXPECT_EQ(to_hex(uleb128_encode(0xFFFFFFFFu)), "ffffffff0f");
}

TEST(Varint, TruncatedOverflowAndStreams) {
    {
        // The continuation bit promises another byte, but the input ends.
        const auto bytes = from_hex("80");
        VarintReader reader(bytes);
        EXPECT_FALSE(reader.read().has_value());
        EXPECT_EQ(reader.error(), VarintError::truncated);
    }
    {
        const auto bytes =
            from_hex("82828282828282828282828282828282828282828282828282828282828201");
        VarintReader reader(bytes);
        EXPECT_FALSE(reader.read().has_value());
        EXPECT_EQ(reader.error(), VarintError::overflow);
    }
    {
        // An overflowing value is consumed whole; the next one still reads.
        const auto bytes = from_hex("ffffffffffffffffffff7fe4e002");
        VarintReader reader(bytes);
        EXPECT_FALSE(reader.read().has_value());
        EXPECT_EQ(reader.error(), VarintError::overflow);
        EXPECT_EQ(reader.position(), 11u);
        // E4 E0 02 is 0x64 + (0x60 << 7) + (2 << 14) = 100 + 12288 + 32768 = 45156.
        EXPECT_EQ(reader.read(), 45156u);
        EXPECT_TRUE(reader.at_end());
    }
    {
        const auto bytes = from_hex("820101");
        VarintReader reader(bytes);
        EXPECT_EQ(reader.read(), 130u);
        EXPECT_EQ(reader.read(), 1u);
        EXPECT_TRUE(reader.at_end());
    }
    {
        // The largest 64-bit value is not an overflow; one more bit is.
        const auto max = from_hex("ffffffffffffffffff01");
        VarintReader reader(max);
        EXPECT_EQ(reader.read(), ~std::uint64_t{0});
        // Nine bytes carry 63 bits, so the tenth has room for bit 63 alone: 01 fits, while 02
        // would be bit 64.
        const auto over = from_hex("ffffffffffffffffff02");
        VarintReader reader2(over);
        EXPECT_FALSE(reader2.read().has_value());
        EXPECT_EQ(reader2.error(), VarintError::overflow);
    }
}
