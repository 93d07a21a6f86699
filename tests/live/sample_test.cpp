/*
 * Checks how a sample's data array becomes channel values and how its failures are told apart. The
 * array holds the values of the selected channels in channel order, followed by mask words that
 * cover 32 channels each, with at least one word even for no channels. Data that does not fit the
 * channel list raises SampleMetaException, while an entry that is not a number raises
 * std::invalid_argument. fromJson() takes new metadata and data from one message, and values from
 * earlier messages stay until new data replaces them.
 */
#include "live/sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

// Names follow the index, so C32 in a result shows directly which mask bit was decoded.
ChannelMetaCollection make_metas(int n) {
    ChannelMetaCollection c;
    for (int i = 0; i < n; ++i)
        c.channel_metas.push_back(std::make_shared<ChannelMeta>("C" + std::to_string(i)));
    return c;
}

// Values are cut to whole numbers for the text, so a wrong fraction would not show up in a
// comparison.
std::vector<std::string> decoded(const Sample& s) {
    std::vector<std::string> out;
    for (const auto& v : s.samples)
        out.push_back(v.channelMeta->name + "=" + std::to_string(static_cast<int>(v.value)));
    return out;
}

struct DecodeCase {
    const char* what;
    int channels;
    const char* data;
    std::vector<std::string> expected;
};

TEST(Sample, DecodesValuesByBitmask) {
    // Mask 5 has bits 0 and 2 set, so 10 goes to C0 and 30 to C2. 4294967293 is 0xFFFFFFFD: bit 0
    // is set and bit 1 clear, so C0 gets the value and bits 2 to 31 have no channel.
    const DecodeCase cases[] = {
        {"no channels, one mask word", 0, "[0]", {}},
        {"no bits set, only the mask", 3, "[0]", {}},
        {"subset", 3, "[10, 30, 5]", {"C0=10", "C2=30"}},
        {"all of 32 with one word", 32, "", {}},  // filled below
        {"33 channels: channel 32 is bit 0 of word 1", 33, "[7, 9, 1, 1]", {"C0=7", "C32=9"}},
        {"bits past the channel count are ignored", 2, "[4, 4294967293]", {"C0=4"}},
        {"more values than set bits: extras unused", 3, "[1, 2, 3, 2]", {"C1=1"}},
    };
    for (const auto& c : cases) {
        Sample sample(0, {}, make_metas(c.channels));
        Json data;
        std::vector<std::string> expected = c.expected;
        if (std::string(c.data).empty()) {  // exactly n + B entries with every bit set
            data = Json::array();
            for (int i = 0; i < c.channels; ++i) {
                data.push_back(i * 2);
                expected.push_back("C" + std::to_string(i) + "=" + std::to_string(i * 2));
            }
            // Unsigned, so that the JSON number is 4294967295 and not -1.
            data.push_back(0xFFFFFFFFu);
        } else {
            data = Json::parse(c.data);
        }
        ASSERT_NO_THROW(sample.processData(data)) << c.what;
        EXPECT_EQ(decoded(sample), expected) << c.what;
    }
}

TEST(Sample, CountMismatchFailsWithTheCountText) {
    struct Case {
        int channels;
        const char* data;
        const char* text;
    } cases[] = {
        {3, "[1, 2, 3, 4, 7]",
         "Unexpected data packet count 5; channel meta expects between 1 and 4 channels"},
        {33, "[1]",
         "Unexpected data packet count 1; channel meta expects between 2 and 35 channels"},
        {0, "[1, 0]",
         "Unexpected data packet count 2; channel meta expects between 1 and 1 channels"},
    };
    // The limits are B mask words alone and n values plus B words. For 33 channels B is 2, which
    // gives 2 to 35; for 3 channels B is 1, which gives 1 to 4.
    for (const auto& c : cases) {
        Sample sample(0, {}, make_metas(c.channels));
        try {
            sample.processData(Json::parse(c.data));
            ADD_FAILURE() << c.data << " decoded";
        } catch (const SampleMetaException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(Sample, MaskAskingForMoreValuesFailsAfterDecodingWhatItCould) {
    Sample sample(0, {}, make_metas(4));
    try {
        // Three entries pass the count check for four channels (1 to 5), so the failure comes
        // later, when the third set bit finds no value.
        sample.processData(Json::parse("[11, 22, 15]"));  // four bits, two values
        FAIL() << "decoded";
    } catch (const SampleMetaException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error processing field data ", 0), 0u) << e.what();
    }
    // The values decoded before the exception stay in the sample, so a caller that catches it must
    // not take the list as complete.
    EXPECT_EQ(decoded(sample), (std::vector<std::string>{"C0=11", "C1=22"}));
}

TEST(Sample, NonNumericEntryIsAPlainError) {
    Sample sample(0, {}, make_metas(2));
    EXPECT_THROW(
        {
            try {
                // Mask 3 asks for two values but only the null is there; the bad entry is met
                // first and decides the kind of error.
                sample.processData(Json::parse("[null, 3]"));
            } catch (const SampleMetaException&) {
                FAIL() << "stale-metadata error for a bad value";
            }
        },
        std::invalid_argument);
    // Here the bad entry stands in the place of the mask word.
    EXPECT_THROW(sample.processData(Json::parse(R"([1, "x"])")), std::invalid_argument);
}

TEST(Sample, MessageWithMetaDecodesAgainstTheNewMeta) {
    Sample sample(0, {}, make_metas(1));
    EXPECT_TRUE(sample.updated_meta);  // constructed with channels
    // Three data entries exceed the limit of two for the one channel set at construction, so this
    // decodes only if the metadata is applied before the data.
    sample.fromJson(
        Json::parse(R"({"s":{"t":42,"meta":[{"nm":"Speed"},{"nm":"RPM"}],"d":[88,3000,3]}})"));
    EXPECT_EQ(sample.tick, 42);
    EXPECT_TRUE(sample.updated_meta);
    EXPECT_EQ(decoded(sample), (std::vector<std::string>{"Speed=88", "RPM=3000"}));

    // "d" absent: the previous values stay; no meta: updated_meta clears; no "t": tick 0.
    sample.fromJson(Json::parse(R"({"s":{"x":1}})"));
    EXPECT_FALSE(sample.updated_meta);
    EXPECT_EQ(sample.tick, 0);
    EXPECT_EQ(decoded(sample), (std::vector<std::string>{"Speed=88", "RPM=3000"}));
    // Empty "d" is skipped too, and an empty message changes nothing.
    sample.fromJson(Json::parse(R"({"s":{"t":5,"d":[]}})"));
    sample.fromJson(Json::parse(R"({"s":{}})"));
    EXPECT_EQ(sample.tick, 5);
    EXPECT_EQ(decoded(sample).size(), 2u);

    sample.fromJson(Json::parse(R"({"s":{"t":6,"d":[61,2]}})"));
    // Mask 2 selects RPM alone. New data replaces the list and is not merged, so the old Speed
    // value is gone.
    EXPECT_EQ(decoded(sample), (std::vector<std::string>{"RPM=61"}));
    EXPECT_EQ(sample.bitmask_words(64), 2u);
    EXPECT_EQ(sample.bitmask_words(65), 3u);
}

}  // namespace
}  // namespace dravik
