// Live data: the presence bitmask encoding, streaming at a rate with each
// channel carried at its own rate, polling, and metadata that follows the
// configuration.
#include <gtest/gtest.h>

#include <map>

#include "sim/sample_encoder.h"
#include "sim_harness.h"

using namespace dravik;
using namespace dravik::test;

TEST(SampleEncoding, BitmaskWordsAndOrder) {
    struct Case {
        std::size_t channels;
        std::size_t words;
    };
    for (const Case& c :
         {Case{0, 1}, Case{1, 1}, Case{32, 1}, Case{33, 2}, Case{64, 2}, Case{65, 3}}) {
        EXPECT_EQ(sim::bitmask_word_count(c.channels), c.words) << c.channels;
    }
    // 33 channels: channel 32 is bit 0 of the second word.
    std::vector<std::optional<double>> values(33);
    values[0] = 1.5;
    values[31] = 2;
    values[32] = -3.25;
    const Json d = sim::encode_sample_data(values);
    EXPECT_EQ(d, Json::parse("[1.5, 2, -3.25, 2147483649, 1]"));
    const auto decoded = decode_sample_data(d, 33);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ((*decoded)[32], -3.25);
    EXPECT_FALSE((*decoded)[1].has_value());

    // No channels: a lone zero word. No value present: only the words.
    EXPECT_EQ(sim::encode_sample_data({}), Json::parse("[0]"));
    EXPECT_EQ(sim::encode_sample_data(std::vector<std::optional<double>>(40)),
              Json::parse("[0, 0]"));
    // All 32 present: every bit set.
    std::vector<std::optional<double>> all(32, 7.0);
    EXPECT_EQ(sim::encode_sample_data(all).back(), 4294967295u);
}

TEST(SampleEncoding, StreamCarriesEachChannelAtItsOwnRate) {
    SimHarness sim;
    const Json meta = sim.request({{"getMeta", nullptr}})["meta"];
    const std::size_t n = meta.size();
    ASSERT_GT(n, 32u);  // two bitmask words with the default channels
    sim.send({{"setTelemetry", {{"rate", 10}}}});
    sim.read_lines_for(10);
    sim.advance(3000);
    const auto lines = sim.read_lines_for(50);
    std::vector<int> counts(n, 0);
    int samples = 0;
    std::int64_t last_tick = -1;
    for (const auto& line : lines) {
        const Json m = Json::parse(line);
        ASSERT_TRUE(m.contains("s")) << line;
        const Json& s = m["s"];
        EXPECT_FALSE(s.contains("meta"));  // unchanged since getMeta
        EXPECT_GT(s["t"].get<std::int64_t>(), last_tick);
        last_tick = s["t"];
        const auto values = decode_sample_data(s["d"], n);
        ASSERT_TRUE(values.has_value()) << line;
        for (std::size_t i = 0; i < n; ++i) counts[i] += (*values)[i].has_value();
        ++samples;
    }
    EXPECT_EQ(samples, 31);  // at once, then 3 s at 10 per second
    for (std::size_t i = 0; i < n; ++i) {
        const int rate = meta[i]["sr"];
        // At most the stream rate; the first sample of a stream carries everything.
        const int expected = std::min(rate, 10) * 3 + 1;
        EXPECT_NEAR(counts[i], expected, 1) << meta[i]["nm"] << " at " << rate;
    }
    // Stop.
    sim.send({{"setTelemetry", {{"rate", 0}}}});
    sim.read_lines_for(10);
    sim.advance(1000);
    EXPECT_TRUE(sim.read_lines_for(30).empty());
}

TEST(SampleEncoding, PollingAndMetadataThatFollowsTheConfiguration) {
    SimHarness sim;
    sim.advance(5000);  // GPS fix, car moving
    const Json with_meta = sim.request({{"s", {{"meta", 1}}}})["s"];
    ASSERT_TRUE(with_meta.contains("meta"));
    const std::size_t n = with_meta["meta"].size();
    const auto values = decode_sample_data(with_meta["d"], n);
    ASSERT_TRUE(values.has_value());
    std::map<std::string, double> by_name;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE((*values)[i].has_value());  // a polled sample carries every channel
        by_name[with_meta["meta"][i]["nm"]] = *(*values)[i];
    }
    EXPECT_EQ(with_meta["meta"][0]["nm"], "Interval");
    EXPECT_EQ(with_meta["meta"][1]["nm"], "Utc");
    EXPECT_EQ(by_name["Utc"], 1700000005000.0);
    EXPECT_GT(by_name["Speed"], 10.0);
    EXPECT_NEAR(by_name["Latitude"], 47.22, 0.01);
    EXPECT_NEAR(by_name["Longitude"], 14.76, 0.01);
    EXPECT_GT(by_name["RPM"], 1000.0);
    EXPECT_NEAR(by_name["AccelZ"], 1.0, 0.2);
    EXPECT_EQ(by_name["GPSQual"], 2);

    // After a write that changes the channel set, the next streamed sample
    // brings the new metadata along.
    sim.send({{"setTelemetry", {{"rate", 5}}}});
    sim.advance(500);
    sim.read_lines_for(20);
    EXPECT_EQ(sim.request({{"setImuCfg", {{"5", {{"sr", 0}}}}}}), Json({{"setImuCfg", 1}}));
    sim.advance(200);
    Json first;
    for (const auto& line : sim.read_lines_for(30)) {
        const Json m = Json::parse(line);
        if (m.contains("s")) {
            first = m["s"];
            break;
        }
    }
    ASSERT_TRUE(first.contains("meta"));
    EXPECT_EQ(first["meta"].size(), n - 1);
    for (const auto& c : first["meta"]) EXPECT_NE(c["nm"], "Roll");
    EXPECT_TRUE(decode_sample_data(first["d"], n - 1).has_value());
}

TEST(SampleEncoding, SameSeedSameStream) {
    auto run = [](std::uint64_t seed) {
        auto settings = default_sim_settings();
        settings.seed = seed;
        SimHarness sim(settings);
        sim.advance(20000);
        return sim.request({{"s", 0}}).dump();
    };
    const std::string a = run(7);
    EXPECT_EQ(a, run(7));
    EXPECT_NE(a, run(8));
}
