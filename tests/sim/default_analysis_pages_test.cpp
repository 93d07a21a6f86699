// The analysis screen's shipped default pages, read as the pages read them,
// against the channels the simulated logger streams (and so records).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "dash/dashboard_io.h"
#include "dash/gauge_types.h"
#include "dash/page_record.h"
#include "sim/channel_set.h"
#include "sim/config_store.h"
#include "sim/device_models.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Collects the "nm" of each channel built from a fresh config store for the default model on the
// default circuit. The lookup result is dereferenced at once, so kDefaultModel has to name a known
// model.
std::set<std::string> simulated_channels() {
    sim::Identity identity{*sim::find_model(sim::kDefaultModel), "1", {}, ""};
    sim::ConfigStore store(identity, test::sim_circuits(), test::sim_circuits().default_circuit());
    std::set<std::string> names;
    for (const auto& channel : sim::build_channels(store))
        names.insert(channel.meta["nm"].get<std::string>());
    return names;
}

// Every channel a gauge record names in its channel tabs.
std::vector<std::string> user_channels(const nlohmann::json& config) {
    std::vector<std::string> names;
    // The gauge type decides which keys count as channel tabs, and the names come back in the
    // order of its user_channel_keys. The test below relies on that order when it takes the front
    // name as a label.
    const auto type = find_gauge_type(config["Gauge Type"]["gauge"].get<std::string>());
    for (const auto& key : type->user_channel_keys) {
        if (!config.contains(key) || !config[key].is_object()) continue;
        // A tab without "channel" yields null, which is neither a string nor an array and so adds
        // no name. A tab can hold one name or a list of them.
        const auto& channel = config[key].value("channel", nlohmann::json());
        if (channel.is_string()) names.push_back(channel.get<std::string>());
        if (channel.is_array())
            for (const auto& name : channel) names.push_back(name.get<std::string>());
    }
    return names;
}

TEST(DefaultAnalysisPages, LoadAsPagesOnTheSimulatorsChannels) {
    std::string error;
    const auto pages = load_default_pages(test::resource_base(), error, DEFAULT_ANALYSIS_PAGES);
    ASSERT_TRUE(pages) << error;

    const auto recorded = simulated_channels();
    const auto roles = GaugeChannelRoles::dashboard();  // the analysis screen sets the same
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::string>> gauges_by_page;
    for (const auto& item : pages->items()) {
        SCOPED_TRACE(item.key());
        const auto& record = item.value();
        std::vector<std::string> problems;
        const auto page = read_page_record(record, problems);
        ASSERT_TRUE(page);
        // The message is built only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_TRUE(page->locked);
        names.push_back(page->dash_name);

        std::vector<nlohmann::json> configs;
        // Gauges sit in rows or in frames; joining both lists lets the same checks run on either
        // layout.
        for (const auto& row : page->rows)
            configs.insert(configs.end(), row.gauges.begin(), row.gauges.end());
        for (const auto& frame : page->frames) configs.push_back(frame.config);
        // Without this, a page with no gauges would pass, because the loop below would have
        // nothing to check.
        ASSERT_FALSE(configs.empty());
        for (const auto& config : configs) {
            const std::string type = config["Gauge Type"]["gauge"].get<std::string>();
            SCOPED_TRACE(type);
            EXPECT_TRUE(missing_channel_tabs(config).empty()) << "every channel is chosen";
            auto channels = user_channels(config);
            // Preset channels follow from the gauge type and the roles and are not in the config's
            // tabs, so they are added before the comparison with the recorded names.
            for (const auto& preset : gauge_factory_get_preset_channels(type, roles))
                channels.push_back(preset);
            for (const auto& channel : channels)
                EXPECT_TRUE(recorded.count(channel)) << channel << " is not recorded by dravik-sim";
            const auto named = user_channels(config);
            // A label is the type plus its first chosen channel, as in "Line Chart:Speed", or the
            // bare type when no tab names one, as in "Time Slip".
            gauges_by_page[page->dash_name].push_back(named.empty() ? type
                                                                    : type + ":" + named.front());
        }
    }
    // Pages come in key order (the preference section keeps its keys sorted).
    EXPECT_EQ(names, (std::vector<std::string>{"Lap Compare", "Driver", "Engine", "G-Force"}));
    EXPECT_EQ(
        gauges_by_page["Lap Compare"],
        (std::vector<std::string>{"Line Chart:Speed", "Time Slip", "Time Gap", "Track Map:Speed"}));
    EXPECT_EQ(gauges_by_page["Engine"],
              (std::vector<std::string>{"Line Chart:RPM", "Line Chart:EngineTemp",
                                        "Line Chart:OilPress"}));
    EXPECT_EQ(gauges_by_page["G-Force"], (std::vector<std::string>{"Scatter Plot:AccelX"}));
    EXPECT_EQ((*pages)["analysis_4_gforce"]["dash_type"], FREEFORM_TYPE);
    // The label above shows only the first channel, AccelX, so the Y axis is checked on the raw
    // record.
    EXPECT_EQ((*pages)["analysis_4_gforce"]["gauges"][0]["config"]["Y Axis"]["channel"], "AccelY");
}

}  // namespace
}  // namespace dravik
