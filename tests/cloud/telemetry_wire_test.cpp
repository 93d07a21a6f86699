// The telemetry wire format, byte for byte: separators, member order, escapes,
// presence masks and the rate limit of the announced channel list.
#include "cloud/telemetry_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dravik {
namespace {

using ojson = nlohmann::ordered_json;

// numbered(3) gives ch0, ch1 and ch2, so the number in a name is also its position in the channel
// list.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("ch" + std::to_string(i));
    return out;
}

// Names and values pair up by position, so both vectors need the same length.
TelemetrySample sample_of(std::int64_t tick, std::vector<std::string> names,
                          std::vector<double> values) {
    return {tick, std::make_shared<const std::vector<std::string>>(std::move(names)),
            std::move(values)};
}

// Each line holds the present values in channel order, followed by the presence masks. Channel i
// sets bit i % 32 of mask i / 32: ch0 and ch32 each set bit 0 of their own mask, giving 1 and 1.
// RPM and TPS at positions 0 and 2 give 1 + 4 = 5, and ch31 alone gives 2147483648, so a mask has
// to be written as an unsigned number.
TEST(TelemetryWire, SampleLines) {
    struct Case {
        const char* what;
        std::vector<std::string> channels;
        TelemetrySample sample;
        std::string line;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"33 channels, values for 0 and 32: two masks", numbered(33),
         sample_of(7, {"ch0", "ch32"}, {1.5, 2.25}),
         "{\"s\": {\"d\": [1.5, 2.25, 1, 1], \"t\": 7}}\n"},
        {"no channels: one mask", {}, sample_of(1, {}, {}), "{\"s\": {\"d\": [0], \"t\": 1}}\n"},
        {"32 channels fill one mask", numbered(32), sample_of(2, {"ch31"}, {-4}),
         "{\"s\": {\"d\": [-4, 2147483648], \"t\": 2}}\n"},
        {"values in channel order, whatever the sample's order",
         {"RPM", "Speed", "TPS"},
         sample_of(3, {"TPS", "RPM"}, {55.5, 6000}),
         "{\"s\": {\"d\": [6000, 55.5, 5], \"t\": 3}}\n"},
        {"a channel the list does not know is left out",
         {"RPM"},
         sample_of(4, {"Other", "RPM"}, {1, 2}),
         "{\"s\": {\"d\": [2, 1], \"t\": 4}}\n"},
        {"no value at all: only the zero mask",
         {"RPM", "Speed"},
         sample_of(5, {}, {}),
         "{\"s\": {\"d\": [0], \"t\": 5}}\n"},
        {"a value that is not finite is null and present",
         {"A"},
         sample_of(6, {"A"}, {nan}),
         "{\"s\": {\"d\": [null, 1], \"t\": 6}}\n"},
        {"shortest round-trip text",
         {"A", "B", "C"},
         sample_of(8, {"A", "B", "C"}, {0.1, 1e-7, 1e300}),
         "{\"s\": {\"d\": [0.1, 1e-07, 1e+300, 7], \"t\": 8}}\n"},
    };
    // A new encoder for each case keeps positions remembered from one channel list out of the
    // next.
    for (const auto& c : cases) {
        TelemetrySampleEncoder encoder;
        encoder.set_channels(c.channels);
        EXPECT_EQ(encoder.encode(c.sample), c.line) << c.what;
        // Encoding again with the remembered positions gives the same line.
        EXPECT_EQ(encoder.encode(c.sample), c.line) << c.what << " (again)";
    }
}

// Positions remembered for one sample must not outlive a change of names or channels. Dropping A
// leaves B at bit 1, hence mask 2; after the channel list is reversed, B's value 2 comes first
// although the sample still names A first.
TEST(TelemetryWire, EncoderFollowsANewNameListAndANewChannelList) {
    TelemetrySampleEncoder encoder;
    encoder.set_channels({"A", "B"});
    EXPECT_EQ(encoder.encode(sample_of(1, {"A", "B"}, {1, 2})),
              "{\"s\": {\"d\": [1, 2, 3], \"t\": 1}}\n");
    EXPECT_EQ(encoder.encode(sample_of(2, {"B"}, {9})), "{\"s\": {\"d\": [9, 2], \"t\": 2}}\n");
    encoder.set_channels({"B", "A"});
    EXPECT_EQ(encoder.encode(sample_of(3, {"A", "B"}, {1, 2})),
              "{\"s\": {\"d\": [2, 1, 3], \"t\": 3}}\n");
}

TEST(TelemetryWire, ProtocolLines) {
    ChannelMetaMap channels;
    ChannelMeta rpm("RPM");
    rpm.units = "rpm";
    rpm.sampleRate = 50;
    rpm.min = 0;
    rpm.max = 10000;
    ChannelMeta temp("Öl°");
    temp.units = "°C";
    temp.sampleRate = 1;
    temp.min = -40.5;
    temp.max = 150;
    channels.insert_or_assign(rpm.name, rpm);
    channels.insert_or_assign(temp.name, temp);

    // limit_channel_rates changes the map it is given, so it works on a copy and the original can
    // be checked at the end.
    ChannelMetaMap limited = channels;
    std::vector<int> limited_from;
    limit_channel_rates(limited, [&](int old_rate) { limited_from.push_back(old_rate); });

    struct Case {
        const char* what;
        std::string got;
        std::string line;
    };
    const Case cases[] = {
        {"authentication", encode_auth("KEY\"1"),
         "{\"cmd\": {\"auth\": {\"deviceId\": \"KEY\\\"1\", \"apiVer\": 1.1}}}\n"},
        {"channel list, non-ASCII escaped, 50 Hz announced as 10", encode_meta(limited),
         "{\"s\": {\"meta\": [{\"nm\": \"RPM\", \"ut\": \"rpm\", \"sr\": 10, \"min\": 0, \"max\": "
         "10000}, "
         "{\"nm\": \"\\u00d6l\\u00b0\", \"ut\": \"\\u00b0C\", \"sr\": 1, \"min\": -40.5, \"max\": "
         "150}]}}\n"},
        {"empty channel list", encode_meta(ChannelMetaMap{}), "{\"s\": {\"meta\": []}}\n"},
        {"an API message keeps its member order",
         telemetry_line(ojson::parse(R"({"alertmsgReply": {"priority": 1, "message": "YES"}})")),
         "{\"alertmsgReply\": {\"priority\": 1, \"message\": \"YES\"}}\n"},
        {"nested arrays and a character outside the BMP",
         telemetry_line(
             ojson::parse("{\"z\": [1, [2.5, true, null]], \"a\": \"\xF0\x9F\x8F\x81\"}")),
         "{\"z\": [1, [2.5, true, null]], \"a\": \"\\ud83c\\udfc1\"}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.line) << c.what;
    // The callback gets the rate from before the limit and runs just for RPM; the channel at 1 Hz
    // is already below it.
    EXPECT_EQ(limited_from, std::vector<int>{50});
    // The limit is the copy's alone.
    EXPECT_EQ(channels.find("RPM")->sampleRate, 50);
}

}  // namespace
}  // namespace dravik

#include "cloud/telemetry_address.h"

namespace dravik {
namespace {

// A missing port takes the default passed in, but a colon with nothing after it is an error. Ports
// 0 and 65536 lie just outside the accepted range, and brackets are removed from an IPv6 host.
TEST(TelemetryAddress, HostAndOptionalPort) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        int port;
    };
    const Case cases[] = {
        {"telemetry.vantor.cloud", true, "telemetry.vantor.cloud", 8080},
        {"127.0.0.1:9000", true, "127.0.0.1", 9000},
        {"[::1]:7000", true, "::1", 7000},
        {"[::1]", true, "::1", 8080},
        {"::1", true, "::1", 8080},  // bare IPv6 takes the default port
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:80x", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
        {"[::1", false, "", 0},
        {"a b", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto got = parse_telemetry_address(c.text, 8080, error);
        // Asserts rather than expects, because the lines below read through the optional.
        ASSERT_EQ(got.has_value(), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            // A refused address must also come with a message.
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(got->host, c.host) << c.text;
        EXPECT_EQ(got->port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace dravik
