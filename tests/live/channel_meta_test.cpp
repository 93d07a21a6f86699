/*
 * Checks how a ChannelMeta record is read from JSON, written back and printed, and how names are
 * cleaned by filter_name. Reading merges into the existing record, whereas a ChannelMetaCollection
 * builds new records on every read, so pointers taken earlier keep their old content.
 */
#include "live/channel_meta.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

TEST(ChannelMeta, FromJsonMergesPresentKeysAndKeepsTheRest) {
    ChannelMeta meta;
    meta.units = "kph";
    meta.from_json(Json::parse(R"({"nm":"Speed","min":-5,"sr":"10"})"));
    EXPECT_EQ(meta.name, "Speed");
    EXPECT_EQ(meta.units, "kph");  // absent: kept
    EXPECT_EQ(meta.min, -5);
    EXPECT_EQ(meta.max, 100);        // default kept
    EXPECT_EQ(meta.sampleRate, 10);  // text read as a number
    EXPECT_EQ(meta.type, CHANNEL_TYPE_UNKNOWN);

    meta.from_json(Json::parse(R"({"sr":24.9,"type":7.6,"prec":2,"max":150.5})"));
    EXPECT_EQ(meta.sampleRate, 24);  // truncated toward zero
    // The fraction is dropped, not rounded: 7.6 becomes 7, the GPS type.
    EXPECT_EQ(meta.type, CHANNEL_TYPE_GPS);
    EXPECT_EQ(meta.precision, 2);
    EXPECT_EQ(meta.max, 150.5);
    EXPECT_EQ(meta.name, "Speed");

    // Text that is no number and a document that is no object both end in std::invalid_argument.
    EXPECT_THROW(meta.from_json(Json::parse(R"({"sr":"fast"})")), std::invalid_argument);
    EXPECT_THROW(meta.from_json(Json::parse(R"([1,2])")), std::invalid_argument);
}

TEST(ChannelMeta, ToDictWritesAllSevenKeysInOrderAndReadsBackEqual) {
    ChannelMeta meta("RPM");
    meta.units = "rpm";
    meta.max = 9000;
    meta.sampleRate = 25;
    meta.type = CHANNEL_TYPE_SENSOR;
    const Json dict = meta.to_dict();
    // The exact text depends on ordered_json, which keeps insertion order, and on the field types:
    // the limits are floating point and print as 0.0 and 9000.0, the other numbers are integers.
    EXPECT_EQ(dict.dump(),
              R"({"nm":"RPM","ut":"rpm","min":0.0,"max":9000.0,"prec":0,"sr":25,"type":1})");

    ChannelMeta back;
    back.from_json(dict);
    EXPECT_EQ(back, meta);
    back.precision = 1;
    EXPECT_NE(back, meta);
    EXPECT_EQ(meta.to_string(), "ChannelMeta - RPM(rpm) min/max (0/9000) prec: 0 sr: 25");
}

TEST(ChannelMeta, FilterNameKeepsLettersDigitsBlanksAndUnderscores) {
    // Filtering works on whole UTF-8 characters, not bytes, so both bytes of the degree sign go
    // while accented and Chinese letters stay intact. Some literals are split because a hex escape
    // swallows all hex digits that follow: "\xb0" directly before "C" would be read as one longer
    // escape.
    const std::pair<const char*, const char*> cases[] = {
        {"Oil Temp_2", "Oil Temp_2"},
        {"a\"; DROP TABLE x;--", "a DROP TABLE x"},
        {"Temp\xc2\xb0"
         "C",
         "TempC"},                             // degree sign removed
        {"\xc3\x96ldruck", "\xc3\x96ldruck"},  // letters of other scripts stay
        {"\xe6\xb8\xa9\xe5\xba\xa6-1",
         "\xe6\xb8\xa9\xe5\xba\xa6"
         "1"},
        {"tab\there", "tabhere"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ChannelMeta::filter_name(in), out) << in;
}

TEST(ChannelMeta, UnknownRecordHasDefaultsAndCollectionReadsFreshRecords) {
    const auto& unknown = ChannelMeta::unknown();
    EXPECT_EQ(unknown->name, "Unknown");
    EXPECT_EQ(unknown->max, 100);
    EXPECT_EQ(unknown->sampleRate, 1);

    ChannelMetaCollection collection;
    collection.fromJson(Json::parse(R"([{"nm":"A","ut":"V"},{"nm":"B"}])"));
    ASSERT_EQ(collection.size(), 2u);
    const auto first = collection.channel_metas[0];
    collection.fromJson(Json::parse(R"([{"nm":"C"}])"));
    ASSERT_EQ(collection.size(), 1u);
    EXPECT_EQ(collection.channel_metas[0]->name, "C");
    EXPECT_EQ(collection.channel_metas[0]->units, "");  // fresh record, not merged onto "A"
    EXPECT_EQ(first->name, "A");                        // an earlier holder keeps its record
}

}  // namespace
}  // namespace dravik
