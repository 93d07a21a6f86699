/*
 * Feeds hand-written JSON to the page reader and checks the page that comes back, the problems
 * reported and what to_json() writes. Records of type flowgauge fill rows whose gauges share a
 * height, and freeform records fill frames with clamped centres. Tests that expect a page go
 * through read(), while the refusal test calls the reader directly. Damage among the gauges drops
 * the unusable part and adds a problem, but a bad page type costs the whole page. The gauge bar
 * has its own reader, which can fall back to three default gauges.
 */
#include "dash/page_record.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

using nlohmann::json;

json gauge(const char* type, const char* channel = "RPM") {
    return {{"Gauge Type", {{"gauge", type}}}, {"Channel", {{"channel", channel}}}};
}

// If no page comes back, the failure is recorded and an empty page returned, so the calling test
// goes on without reading an empty optional.
PageRecord read(const json& record, std::vector<std::string>* problems_out = nullptr) {
    std::vector<std::string> problems;
    auto page = read_page_record(record, problems);
    if (problems_out) *problems_out = problems;
    EXPECT_TRUE(page) << record.dump();
    return page.value_or(PageRecord{});
}

TEST(PageRecord, GroupedPagesRoundTripWithTheirRowHeights) {
    const json record =
        json::parse(R"({"dash_type": "flowgauge", "dash_name": "Race", "locked": true, "gauges": [
        [{"config": {"Gauge Type": {"gauge": "Analog"}, "Channel": {"channel": "RPM"}, "Splitter height": 240}},
         {"config": {"Gauge Type": {"gauge": "Digital"}, "Channel": {"channel": "Speed"}, "Splitter height": 310.9}}],
        [],
        [{"config": {"Gauge Type": {"gauge": "Lap Time"}}}]]})");
    const auto page = read(record);
    EXPECT_TRUE(page.locked);
    EXPECT_EQ(page.dash_name, "Race");
    ASSERT_EQ(page.rows.size(), 3u);
    EXPECT_EQ(page.rows[0].height, 310);  // the row's last height wins, truncated
    EXPECT_TRUE(page.rows[1].gauges.empty());
    EXPECT_EQ(page.rows[2].height, 0);
    const json saved = page.to_json();
    // This gauge came in with 240 and is saved with 310, since the height belongs to the row and
    // is written to each of its gauges.
    EXPECT_EQ(saved["gauges"][0][0]["config"]["Splitter height"], 310);
    EXPECT_EQ(saved["gauges"][0][1]["config"]["Splitter height"], 310);
    EXPECT_EQ(saved["gauges"][1], json::array());  // an empty row keeps no height
    // Compared with the first save and not with the input, which held 240 and 310.9. From then on
    // reading and saving changes nothing.
    EXPECT_EQ(read(saved).to_json(), saved);
}

TEST(PageRecord, DefaultsForAbsentMembers) {
    const auto page = read(json{{"dash_type", "flowgauge"}, {"gauges", json::array()}});
    EXPECT_FALSE(page.locked);
    EXPECT_EQ(page.dash_name, "");
    EXPECT_EQ(page.to_json()["gauges"], json::parse("[[]]"));  // [] restores as one empty row
    EXPECT_EQ(read(json{{"dash_type", "freeform"}}).to_json()["gauges"], json::array());
    EXPECT_EQ(page_type_title("flowgauge"), "Grouped Layout");
    EXPECT_EQ(page_type_title("freeform"), "Freeform Layout");
    EXPECT_EQ(page_type_title("grid"), "");
}

TEST(PageRecord, FreeformCentresAreClampedIntoThePage) {
    struct Case {
        double center, size, clamped;
    };
    // A centre keeps half the size away from each edge, so size 0.5 allows 0.25 to 0.75. Above
    // size 1 no such range exists and the centre becomes half the size whatever was stored: 1.2
    // gives 0.6.
    const Case cases[] = {
        {0.0, 0.5, 0.25}, {1.0, 0.5, 0.75}, {0.4, 0.5, 0.4},
        {0.9, 1.2, 0.6},  {0.5, 1.0, 0.5},  {-3, 0.2, 0.1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(clamp_frame_center(c.center, c.size), c.clamped)
            << c.center << " " << c.size;

    const json record = {{"dash_type", "freeform"},
                         {"gauges", json::array({{{"center_x", 0.0},
                                                  {"center_y", 1.0},
                                                  {"size_hint_x", 0.5},
                                                  {"size_hint_y", 0.2},
                                                  {"config", gauge("Analog")}},
                                                 {{"center_x", 0.5},
                                                  {"center_y", 0.5},
                                                  {"size_hint_x", 1.4},
                                                  {"size_hint_y", 0.3},
                                                  {"config", gauge("Digital")}}})}};
    const auto page = read(record);
    ASSERT_EQ(page.frames.size(), 2u);
    EXPECT_DOUBLE_EQ(page.frames[0].center_x, 0.25);
    EXPECT_DOUBLE_EQ(page.frames[0].center_y, 0.9);
    EXPECT_DOUBLE_EQ(page.frames[1].center_x, 0.7);  // wider than the page: centre at half its size
    EXPECT_EQ(page.to_json()["gauges"][1]["config"], gauge("Digital"));  // drawing order kept
}

TEST(PageRecord, UnusableGaugesAreSkippedAndNamedThePageStillShows) {
    struct Case {
        const char* name;
        json record;
        std::size_t kept;
        std::string problem;
    };
    const json good_frame = {{"center_x", 0.5},
                             {"center_y", 0.5},
                             {"size_hint_x", 0.5},
                             {"size_hint_y", 0.5},
                             {"config", gauge("Analog")}};
    // Works on a copy of good_frame with one member replaced, so the expected problem can only
    // come from that member.
    auto frame_with = [&](const char* key, json value) {
        json f = good_frame;
        f[key] = std::move(value);
        return f;
    };
    // The JSON library turns a brace list into an object when all its elements are pairs starting
    // with text. The "entry not an object" case therefore calls json::array by name; otherwise
    // "Analog" and the gauge after it would become a member name and its value.
    const Case cases[] = {
        {"unknown type",
         {{"dash_type", "flowgauge"},
          {"gauges", {{{{"config", gauge("Speedo 3000")}}, {{"config", gauge("Analog")}}}}}},
         1,
         "gauges[0][0]: unknown gauge type \"Speedo 3000\"; removed"},
        {"type not text",
         {{"dash_type", "flowgauge"},
          {"gauges", {{{{"config", {{"Gauge Type", {{"gauge", 7}}}}}}}}}},
         0,
         "unknown gauge type 7"},
        {"entry not an object",
         {{"dash_type", "flowgauge"},
          {"gauges",
           json::array({json::array({json("Analog"), json{{"config", gauge("Analog")}}})})}},
         1,
         "gauges[0][0]: not an object"},
        {"config not an object",
         {{"dash_type", "flowgauge"}, {"gauges", {{{{"config", "Analog"}}}}}},
         0,
         "\"config\" is not an object"},
        {"group not a list",
         {{"dash_type", "flowgauge"}, {"gauges", {{{"config", gauge("Analog")}}}}},
         0,
         "gauges[0]: a gauge group is not a list; skipped"},
        {"gauges not a list",
         {{"dash_type", "flowgauge"}, {"gauges", "lots"}},
         0,
         "\"gauges\" is not a list"},
        {"centre text",
         {{"dash_type", "freeform"}, {"gauges", {frame_with("center_x", "0.5"), good_frame}}},
         1,
         "center_x is not a finite number"},
        {"centre null",
         {{"dash_type", "freeform"}, {"gauges", {frame_with("center_y", nullptr)}}},
         0,
         "center_y is not a finite number"},
        {"size zero",
         {{"dash_type", "freeform"}, {"gauges", {frame_with("size_hint_x", 0)}}},
         0,
         "a size is not above 0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        const auto page = read(c.record, &problems);
        // Grouped gauges sit in rows and freeform ones in frames, so adding both counts serves
        // either page type.
        std::size_t kept = page.frames.size();
        for (const auto& row : page.rows) kept += row.gauges.size();
        EXPECT_EQ(kept, c.kept) << c.name;
        // Has to stop the test on failure, as problems[0] is read next.
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << c.name << ": " << problems[0];
    }
    // A gauge without a type is kept: its host asks for one.
    std::vector<std::string> problems;
    // An absent type is no problem, whereas a type that is present but unusable, such as the 7
    // above, removes the gauge.
    const auto page =
        read({{"dash_type", "flowgauge"}, {"gauges", {{{{"config", json::object()}}}}}}, &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(page.rows[0].gauges.size(), 1u);
}

TEST(PageRecord, UnknownPageTypesAreRefused) {
    // An unlisted type, no type, a number, a list and null each give no page and exactly one
    // problem. read() would not do here, since it fails the test when no page comes back.
    for (const json& record :
         {json::parse(R"({"dash_type": "grid", "gauges": []})"), json::parse(R"({"gauges": []})"),
          json::parse(R"({"dash_type": 1})"), json::parse("[]"), json()}) {
        std::vector<std::string> problems;
        EXPECT_FALSE(read_page_record(record, problems)) << record.dump();
        EXPECT_EQ(problems.size(), 1u) << record.dump();
    }
}

TEST(GaugeBarRecord, DefaultAndStored) {
    std::vector<std::string> problems;
    // null gives the default bar without a problem, while the text at the end of this test gives
    // the same number of gauges and one problem.
    const auto defaults = read_gauge_bar_record(nullptr, problems);
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(defaults[0], gauge("Tiny Digital", "Utc"));
    EXPECT_EQ(defaults[1]["Channel"]["channel"], "CurrentLap");
    EXPECT_EQ(defaults[2]["Channel"]["channel"], "SessionTime");

    const json stored = {
        {"gauges", {{{"config", gauge("Tiny Digital", "Speed")}}, {{"config", gauge("Nope")}}}}};
    // One usable gauge is enough to keep the stored bar: the unknown one is dropped and no default
    // takes its place.
    const auto bar = read_gauge_bar_record(stored, problems);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0]["Channel"]["channel"], "Speed");
    EXPECT_EQ(problems.size(), 1u);

    // The list still holds the entry for "Nope"; without this the count below would be 2.
    problems.clear();
    EXPECT_EQ(read_gauge_bar_record("garbage", problems).size(), 3u);
    EXPECT_EQ(problems.size(), 1u);
}

}  // namespace
}  // namespace dravik
