/*
 * Holds the JSON reader to nlohmann's parser, which serves as the reference for both accepted and
 * refused text. Accepted documents are read by both and compared in value, number kind and written
 * form; refused ones must throw JsonReadError with the byte offset of the problem. Further tests
 * cover what the reader adds: a nesting limit, refusal of text after a NUL byte, and splitting an
 * object into unread member texts.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace dravik {
namespace {

using nlohmann::json;

// The reader must give exactly what nlohmann's parser gives, number kinds included,
// because the library code asks is_number_integer() and get<long long>().
void expect_same_as_nlohmann(const std::string& text) {
    const json expected = json::parse(text);
    const json got = read_json(text);
    EXPECT_EQ(got, expected) << text;
    // Equality alone is too weak, because nlohmann compares numbers across kinds: 1 equals 1.0.
    // The written form tells them apart.
    EXPECT_EQ(got.dump(), expected.dump()) << text;
    EXPECT_EQ(got.type_name(), expected.type_name()) << text;
    // type_name() is "number" for integers and floats alike, so the kind is asked for separately.
    if (expected.is_number()) {
        EXPECT_EQ(got.is_number_unsigned(), expected.is_number_unsigned()) << text;
        EXPECT_EQ(got.is_number_float(), expected.is_number_float()) << text;
        if (expected.is_number_float()) {
            // 0.0 == -0.0 holds, so the sign of zero needs its own check. It matters for "-0.0"
            // and for "-1e-400", which underflows to negative zero.
            EXPECT_EQ(std::signbit(got.get<double>()), std::signbit(expected.get<double>()))
                << text;
        }
    }
}

TEST(JsonReader, ReadsWhatNlohmannReads) {
    const char* cases[] = {
        "0",
        "-0",
        "7",
        "-7",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "9223372036854775807",
        "1.5",
        "-0.0",
        "1e5",
        "1E+5",
        "2.5e-3",
        "47.123456789012345",
        "1e-310",
        "1e-400",
        "-1e-400",
        "123456789012345678901234567890",
        "0.1",
        "1.7976931348623157e308",
        "true",
        "false",
        "null",
        "\"\"",
        "\"plain\"",
        R"("esc \" \\ \/ \b \f \n \r \t")",
        R"("\u00e9\u20ac")",
        R"("\ud83d\ude00")",
        "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
        "[]",
        "{}",
        " \t\r\n[ 1 , 2 ]\n ",
        R"({"b": 1, "a": [1, {"c": null}], "": "empty key"})",
        R"({"k": 1, "k": 2})",
        R"([[[[]]], {"x": [true, false, null]}])",
        R"({"id": "t1", "track_map_array": [[47.219, 14.764], [47.22, -14.7650001]], "length": 4318})",
    };
    for (const char* text : cases) expect_same_as_nlohmann(text);
}

TEST(JsonReader, RefusesWhatNlohmannRefusesAndNamesTheOffset) {
    struct Case {
        std::string text;
        std::size_t offset;
    };
    // The offset counts bytes from 0. Text that ends too early reports its length, as "[1, 2"
    // gives 5, while a misspelt word or an overflowing number reports its start. A lone surrogate
    // escape is noticed only after its four digits, at offset 7.
    const Case cases[] = {
        {"", 0},
        {"   ", 3},
        {"[1, 2", 5},
        {"[1 2]", 3},
        {"{\"a\" 1}", 5},
        {"{\"a\": 1,}", 8},
        {"[1,]", 3},
        {"{a: 1}", 1},
        {"01", 1},
        {"1.", 2},
        {".5", 0},
        {"-", 1},
        {"1e", 2},
        {"+1", 0},
        {"NaN", 0},
        {"Infinity", 0},
        {"1e400", 0},
        {"-1e400", 0},
        {"tru", 0},
        {"nul", 0},
        {"\"open", 5},
        {"\"tab\there\"", 4},
        {"\"\\x\"", 2},
        {"\"\\u12G4\"", 3},
        {"\"\\ud83d\"", 7},
        {"\"\\ude00\"", 7},
        {"\"\xff\"", 1},
        {"\"\xc3\"", 1},
        {"\"\xed\xa0\x80\"", 1},  // an encoded surrogate
        {"\"\xc0\xaf\"", 1},      // an overlong form
        {"[1] x", 4},
        {"{} {}", 3},
    };
    for (const auto& c : cases) {
        // Makes sure the reference parser refuses the text too, so the table cannot drift from it.
        EXPECT_FALSE(json::accept(c.text)) << c.text;
        try {
            (void)read_json(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const JsonReadError& e) {
            EXPECT_EQ(e.offset(), c.offset) << c.text << " -> " << e.what();
        }
    }
}

TEST(JsonReader, TextAfterANulByteIsNotIgnored) {
    // nlohmann stops at a NUL after the document; a file with more after it is damaged.
    const std::string text("[1]\0[2]", 7);
    // The explicit length of 7 keeps the NUL and what follows in the string. Built from the bare
    // literal it would end at "[1]", which is valid.
    EXPECT_THROW((void)read_json(text), JsonReadError);
}

TEST(JsonReader, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // Exactly MAX_JSON_DEPTH levels are still accepted; the limit is inclusive.
    const std::string ok = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
    EXPECT_EQ(read_json(ok), json::parse(ok));
    const std::string deep(1000000, '[');
    EXPECT_THROW((void)read_json(deep), JsonReadError);
    const std::string deep_objects = [] {
        std::string s;
        // Runs MAX_JSON_DEPTH + 1 times, so the objects are one level too deep and otherwise well
        // formed. Only the depth can cause the refusal.
        for (int i = 0; i <= MAX_JSON_DEPTH; ++i) s += "{\"a\":";
        return s + "1" + std::string(MAX_JSON_DEPTH + 1, '}');
    }();
    EXPECT_THROW((void)read_json(deep_objects), JsonReadError);
}

TEST(JsonReader, OrderedReadingKeepsTheMemberOrderAndTheDepthLimit) {
    const std::string text = R"({"z": 1, "a": {"y": [2], "b": 3}, "z": 4})";
    // The repeated "z" also checks that a duplicate key is treated as nlohmann's ordered parser
    // treats it.
    EXPECT_EQ(read_ordered_json(text).dump(), nlohmann::ordered_json::parse(text).dump());
    EXPECT_THROW((void)read_ordered_json(std::string(100000, '[')), JsonReadError);
}

TEST(JsonReader, SplitsAnObjectIntoMemberTextsWithoutReadingThem) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The value of the second member holds brackets, a comma and an escaped quote inside a string.
    // A splitter that counted brackets without following strings would end that member too soon.
    const std::string text =
        " {\"a\": 1 , \"b\\u0041\": {\"x\": \"}],\\\"\"}, \"c\": " + deep + ", \"d\": [1 2]}\n";
    const auto members = split_json_object(text);
    ASSERT_EQ(members.size(), 4u);
    // The value text comes without the blanks around it: "1", not "1 ".
    EXPECT_EQ(members[0], (std::pair<std::string, std::string_view>{"a", "1"}));
    EXPECT_EQ(members[1].first, "bA");
    EXPECT_EQ(read_json(members[1].second), json({{"x", "}],\""}}));
    EXPECT_EQ(members[2].second.size(), deep.size());
    EXPECT_EQ(members[3].second, "[1 2]");  // broken, for the caller to refuse
    EXPECT_TRUE(split_json_object("{}").empty());
    // Contents go unread, but the outer shape is still checked: "[1 2]" passed above, whereas an
    // array closed by a brace is refused.
    for (const char* bad : {"", "[1]", "{\"a\": 1", "{\"a\": [1}", "{\"a\" 1}", "{a: 1}",
                            "{\"a\": 1} x", "{\"a\": \"open}"})
        EXPECT_THROW((void)split_json_object(bad), JsonReadError) << bad;
}

TEST(JsonReader, RoundTripsWhatTheLibraryWrites) {
    // The control character's literal is split in two because b is a hex digit and would otherwise
    // be taken into the \x01 escape.
    json doc = {{"id", "venue-1"},
                {"created", "2019-03-04T05:06:07Z"},
                {"track_map_array", json::array()},
                {"unicode", "Spa-Francorchamps \xe2\x80\x93 Belgi\xc3\xab"},
                {"control", std::string("a\x01"
                                        "b")}};
    for (int i = 0; i < 500; ++i)
        doc["track_map_array"].push_back({47.0 + i * 1e-5, -14.0 - i * 3e-6});
    for (const std::string& text : {doc.dump(2), doc.dump(), doc.dump(-1, ' ', true)}) {
        EXPECT_EQ(read_json(text), doc);
        EXPECT_EQ(read_json(text).dump(2), doc.dump(2));
    }
}

}  // namespace
}  // namespace dravik
