// The settings panel descriptions shipped for the gauges, and the checks that
// refuse a broken description with a message naming the item.
#include "dash/settings_panel.h"

#include <gtest/gtest.h>

#include "dash/overview_settings.h"
#include "dash/thermal_image.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using nlohmann::json;

// The shipped panel offers exactly the preferences the gauge reads, with the
// same defaults (JSON-valued ones compared as JSON).
void expect_same_defaults(const SettingsPanel& panel, const json& code_defaults) {
    // The size check and the lookup below work together: each keyed item must exist in the code's
    // defaults, and equal sizes leave no code default without an item. This relies on keys being
    // unique, which the "repeated" case further down enforces.
    const json file_defaults = panel.defaults();
    ASSERT_EQ(file_defaults.size(), code_defaults.size());
    for (const auto& item : panel.items) {
        if (item.key.empty()) continue;
        ASSERT_TRUE(code_defaults.contains(item.key)) << item.key;
        // Each code default must itself be a JSON string, even for a number or an object; get
        // throws on another type and the test fails.
        const std::string code = code_defaults[item.key].get<std::string>();
        // Parsed comparison ignores spacing and the order of object keys. The other kinds must
        // match character for character, so "1" and "1.0" would differ.
        if (item.kind == SettingKind::thresholds || item.kind == SettingKind::range)
            EXPECT_EQ(json::parse(item.default_value), json::parse(code)) << item.key;
        else
            EXPECT_EQ(item.default_value, code) << item.key;
    }
}

TEST(GaugeSettingsPanels, ShippedDescriptionsMatchWhatTheGaugesRead) {
    const std::string resources = test::resource_base() + "/resource";
    const SettingsPanel overview = load_gauge_settings_panel(resources, "overview");
    EXPECT_EQ(overview.section, "overview");
    EXPECT_EQ(overview.prefs_key, "overview_prefs");
    expect_same_defaults(overview, default_overview_prefs());
    // Zone counts are offered as numbers (or "None") the settings accept.
    for (const auto& item : overview.items) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (item.key.rfind("tire_zones_", 0) != 0) continue;
        EXPECT_EQ(item.kind, SettingKind::choice);
        // Each choice goes through the real parser alone, nested under its section and preference
        // key, so a failure names the one choice that is refused.
        for (const auto& choice : item.choices)
            EXPECT_TRUE(
                parse_overview_settings({{"overview", {{"overview_prefs", {{item.key, choice}}}}}})
                    .settings)
                << choice;
    }
    const SettingsPanel thermal = load_gauge_settings_panel(resources, "thermalimage");
    EXPECT_EQ(thermal.section, "thermalimage");
    EXPECT_EQ(thermal.prefs_key, "thermalimage_prefs");
    expect_same_defaults(thermal, default_thermal_image_prefs());
    // The number editors' largest values still make an image the gauge accepts.
    json largest = json::object();
    // The maxima are gathered into one object because the image limit applies to rows times
    // columns: 256 x 256 passes, while 257 x 256 is over 65536. A maximum that is fine alone can
    // therefore fail in combination. The cast writes whole-number text, since a fraction such as
    // "2.5" is refused.
    for (const auto& item : thermal.items)
        if (item.kind == SettingKind::number)
            largest[item.key] = std::to_string(static_cast<int>(*item.max));
    const auto parsed =
        parse_thermal_image_settings({{"thermalimage", {{"thermalimage_prefs", largest}}}});
    EXPECT_TRUE(parsed.settings) << parsed.error;
}

TEST(GaugeSettingsPanels, BrokenDescriptionsAreRefusedNamingTheItem) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text has one fault and is otherwise well formed, so the expected piece of message comes
    // from the intended check. The entry 3 has neither key nor label, which is why its message can
    // only give the position, "item 0".
    const Case cases[] = {
        {"[", "not JSON"},
        {"[]", "not a JSON object"},
        {R"({"section": "s", "items": []})", "\"prefs\""},
        {R"({"section": "s", "prefs": "p", "items": {}})", "\"items\""},
        {R"({"section": "s", "prefs": "p", "items": [3]})", "item 0"},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "slider", "label": "x"}]})",
         "unknown kind"},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "text", "label": "x", "default": "a"}]})",
         "\"key\""},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "text", "key": "k", "label": "x"}]})",
         "\"default\""},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "text", "key": "k", "label": "x", "default": "a"},
            {"kind": "text", "key": "k", "label": "y", "default": "b"}]})",
         "repeated"},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "choice", "key": "k", "label": "x", "default": "a"}]})",
         "choices"},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "choice", "key": "k", "label": "x", "default": "c",
            "choices": ["a", "b"]}]})",
         "not a choice"},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "toggle", "key": "k", "label": "x", "default": "yes"}]})",
         "toggle"},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "number", "key": "k", "label": "x", "default": "1",
            "min": 1}]})",
         "\"max\""},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "number", "key": "k", "label": "x", "default": "1",
            "min": 5, "max": 1}]})",
         "above"},
        {R"({"section": "s", "prefs": "p", "items": [{"kind": "range", "key": "k", "label": "x", "default": "{"}]})",
         "not a JSON object"},
    };
    for (const auto& c : cases) {
        try {
            (void)read_settings_panel(c.text);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SettingsPanelError& e) {
            // Only a piece of the message is matched, which leaves the wording around it free to
            // change.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
    // The loader appends gauge/<name>/<name>_settings.json to the directory it is given. A file
    // that cannot be read must raise the same error type as a broken description, with the full
    // path in its message.
    try {
        (void)load_gauge_settings_panel("/nonexistent", "overview");
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const SettingsPanelError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/gauge/overview/overview_settings.json"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace dravik
