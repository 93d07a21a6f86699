/*
 * Checks how a PlexaMessage turns into bytes and back. A body is the id followed by the field
 * values, and a frame is that body after COBS encoding with a closing 0x00. Most tests encode a
 * message, compare the hex and decode it again; the rest cover refused input and the narrowing of
 * values to their field type.
 */
#include "firmware/plexa_message.h"

#include <gtest/gtest.h>

#include "codec_vectors.h"
#include "firmware/cobs.h"

using namespace dravik::firmware;
using dravik::test::from_hex;
using dravik::test::to_hex;

TEST(PlexaMessage, BodiesOfTheMessageSet) {
    struct Case {
        std::uint32_t id;
        std::vector<std::pair<const char*, std::int64_t>> fields;
        const char* body;
    };
    const Case cases[] = {
        {PING_COMMAND_ID, {}, "06"},
        {PING_RESPONSE_ID, {}, "07"},
        {VERIFY_COMMAND_ID, {}, "02"},
        {FLASH_RESPONSE_ID, {{"error", 300}}, "01ac02"},
        {GET_VERSION_RESPONSE_ID, {{"major", 0}, {"minor", 1}, {"bugfix", 3}}, "09000103"},
        {RUN_RESPONSE_ID, {{"error", 0}}, "0500"},
    };
    for (const auto& c : cases) {
        PlexaMessage m(c.id);
        for (const auto& [name, value] : c.fields) m.set(name, value);
        EXPECT_EQ(to_hex(plexa_encode_body(m)), c.body);
        const auto decoded = plexa_decode_body(from_hex(c.body));
        ASSERT_TRUE(decoded.has_value()) << c.body;
        EXPECT_EQ(decoded->id(), c.id);
        EXPECT_EQ(decoded->values(), m.values());
    }
    EXPECT_EQ(to_hex(plexa_encode_frame(PlexaMessage(PING_COMMAND_ID))), "020600");
}

TEST(PlexaMessage, FlashCommandCarriesAllSixtyFourWords) {
    PlexaMessage m(FLASH_COMMAND_ID);
    m.set("offset", 0x08004000);
    // data_len does not shorten the body: the 62 words that were not set are still sent, one zero
    // byte apiece.
    m.set("data_len", 2);
    m.set("data", 0xDEADBEEF, 0);
    m.set("data", 1, 1);
    const auto body = plexa_encode_body(m);
    // id + offset (4 bytes) + data_len + 0xDEADBEEF (5 bytes) + 1 + 62 zeros
    EXPECT_EQ(body.size(), 1u + 4u + 1u + 5u + 1u + 62u);
    const auto decoded = plexa_decode_body(body);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->get("offset"), 0x08004000);
    EXPECT_EQ(decoded->get("data", 0), 0xDEADBEEF);
    EXPECT_EQ(decoded->get("data", 63), 0);
    // Through COBS and back.
    const auto frame = plexa_encode_frame(m);
    ASSERT_EQ(frame.back(), 0);
    // cobs_decode is given the frame without its closing 0x00, which is a delimiter and not part
    // of the encoded data.
    const auto unframed = cobs_decode(std::span(frame.data(), frame.size() - 1));
    ASSERT_TRUE(unframed.has_value());
    EXPECT_EQ(*unframed, body);
}

TEST(PlexaMessage, UnknownIdsAndShortBodiesAreRefused) {
    EXPECT_FALSE(plexa_decode_body(from_hex("0a")).has_value());  // id 10
    EXPECT_FALSE(plexa_decode_body(from_hex("")).has_value());
    EXPECT_FALSE(plexa_decode_body(from_hex("01")).has_value());    // error missing
    EXPECT_FALSE(plexa_decode_body(from_hex("0901")).has_value());  // minor, bugfix missing
    EXPECT_FALSE(plexa_decode_body(from_hex("0180")).has_value());  // truncated varint
    EXPECT_THROW(PlexaMessage(42), std::invalid_argument);
    PlexaMessage m(FLASH_COMMAND_ID);
    // Valid indexes are 0 to 63, so 64 is the first one refused.
    EXPECT_THROW(m.set("data", 1, 64), std::out_of_range);
    EXPECT_THROW(m.get("nope"), std::out_of_range);
}

TEST(PlexaMessage, NarrowTypesTruncateAndSign) {
    struct Case {
        PlexaType type;
        std::int64_t value;
        const char* hex;
    };
    const Case cases[] = {
        {PlexaType::u8, 0x1FF, "ff"},
        {PlexaType::s8, -1, "ff"},
        {PlexaType::u16, 0x12345, "c546"},  // truncated to 0x2345
        {PlexaType::s16, -2, "feff03"},     // 0xFFFE
        {PlexaType::u32, 0x1FFFFFFFFll, "ffffffff0f"},
        {PlexaType::s32, -1, "ffffffff0f"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out;
        plexa_encode_value(out, c.type, c.value);
        EXPECT_EQ(to_hex(out), c.hex) << c.value;
    }
}
