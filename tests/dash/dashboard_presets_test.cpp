/*
 * Checks that a preset becomes a page record when it is an object with a known dash_type, given
 * either as JSON or as text holding JSON, and that new page keys don't repeat. The unusable
 * contents tried here give an empty result and a message saying what is wrong.
 */
#include "dash/dashboard_presets.h"

#include <gtest/gtest.h>

#include <set>

namespace dravik {
namespace {

TEST(DashboardPresets, PageRecordsFromObjectsOrTextOfAKnownType) {
    std::string error;
    const auto record = page_record_from_preset(
        nlohmann::json::parse(R"({"dash_type": "freeform", "dash_name": "Mine"})"), error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ((*record)["dash_name"], "Mine");
    // The literal arrives as a JSON string value, whose text the function then has to parse
    // itself.
    const auto from_text =
        page_record_from_preset(R"({"dash_type": "flowgauge", "gauges": []})", error);
    ASSERT_TRUE(from_text) << error;
    EXPECT_EQ((*from_text)["dash_type"], "flowgauge");

    struct Case {
        nlohmann::json content;
        const char* says;
    } cases[] = {
        {"{\"dash_type\": \"flowgauge\"", "not JSON"},
        {"[1, 2]", "not a dashboard page"},
        {nullptr, "not a dashboard page"},
        {42, "not a dashboard page"},
        {{{"dash_type", "carousel"}}, "dash_type"},
        {{{"dash_type", 7}}, "dash_type"},
        {{{"dash_name", "no type"}}, "dash_type"},
        {std::string(600, '['), "not JSON"},  // deeper than the reader takes, and cut off
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(page_record_from_preset(c.content, error)) << c.content.dump();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(DashboardPresets, NewPageKeysAreTimeBasedAndDistinct) {
    std::set<std::string> keys;
    for (int i = 0; i < 100; ++i) {
        const std::string key = new_dashboard_page_key();
        ASSERT_EQ(key.rfind("dashboard_", 0), 0u);
        // Ten characters of prefix, then the 32 hex digits of a UUID without dashes; its version
        // digit follows the first twelve.
        ASSERT_EQ(key.size(), 10u + 32u);
        EXPECT_EQ(key[10 + 12], '1');  // version 1
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 100u);
}

}  // namespace
}  // namespace dravik
