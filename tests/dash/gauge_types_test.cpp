/*
 * Checks the table of gauge types and what is looked up in it by type name: the editor's tabs, the
 * channels a gauge always needs and the keys under which the user's choices are stored. The type
 * name is the link between these lookups, and a name that is not in the table gives empty lists.
 * The same table decides which channel choices a gauge record still lacks. A last test checks how
 * channel values become text, using the channel catalogue from the resources.
 */
#include "dash/gauge_types.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "live/system_channels.h"
#include "live/value_formatter.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using Names = std::vector<std::string>;

TEST(GaugeTypes, TableOrderAndChannels) {
    // Compares the whole list in order, so adding, renaming or moving a type means changing this
    // expectation too.
    EXPECT_EQ(
        gauge_factory_get_types(),
        (Names{"Line Chart", "Time Gap", "Heat Chart", "Thermal Image", "Analog", "Digital",
               "Lap Time", "Tiny Digital", "Time Delta", "Raw Channels", "Bargraph", "Scatter Plot",
               "Histogram", "Track Map", "Overview", "Time Slip", "Sector Times"}));
    struct Case {
        const char* type;
        Names tabs, preset, user;
    };
    // Order and repeats count: Time Gap lists ElapsedTime twice. A tab is not always a user
    // channel key, as the Settings tab of Bargraph and the Track tab of Track Map show, while
    // Overview does list Settings as a key.
    const Case cases[] = {
        {"Line Chart", {"Channel"}, {"ElapsedTime", "Distance"}, {"Channel"}},
        {"Time Gap", {}, {"ElapsedTime", "Distance", "ElapsedTime"}, {}},
        {"Lap Time", {}, {"ElapsedTime", "PredTime", "LapTime", "CurrentLap", "LapCount"}, {}},
        {"Raw Channels", {}, {"*"}, {}},
        {"Bargraph", {"Channel", "Settings"}, {}, {"Channel"}},
        {"Scatter Plot", {"X Axis", "Y Axis", "Heat"}, {}, {"X Axis", "Y Axis", "Heat"}},
        {"Track Map", {"Track", "Heat"}, {"Latitude", "Longitude"}, {"Heat"}},
        {"Overview", {"Settings"}, {}, {"Settings"}},
        {"Time Slip", {}, {"Latitude", "Longitude", "ElapsedTime", "Sector"}, {}},
        {"Sector Times", {}, {"ElapsedTime", "Sector"}, {}},
        {"No Such Gauge", {}, {}, {}},
    };
    // The roles supply the names for the position, so Track Map asks for Latitude and Longitude
    // here and for the single name Position in the call without roles at the end.
    const auto roles = GaugeChannelRoles::dashboard();
    for (const auto& c : cases) {
        Names tabs;
        for (const auto& tab : gauge_factory_get_config_screen_builders(c.type, roles))
            tabs.push_back(tab.title);
        EXPECT_EQ(tabs, c.tabs) << c.type;
        EXPECT_EQ(gauge_factory_get_preset_channels(c.type, roles), c.preset) << c.type;
        EXPECT_EQ(gauge_factory_get_user_channel_keys(c.type), c.user) << c.type;
    }
    // Before the dashboard sets the roles the position is one name.
    EXPECT_EQ(gauge_factory_get_preset_channels("Track Map"), Names{"Position"});
}

TEST(GaugeTypes, TabKindsSayWhatTheEditorOffers) {
    // The indexes follow the tab order checked above: 0 is X Axis and 2 is Heat.
    const auto scatter = *find_gauge_type("Scatter Plot");
    EXPECT_FALSE(scatter.tabs[0].may_deselect);
    EXPECT_TRUE(scatter.tabs[0].colour_override);
    EXPECT_TRUE(scatter.tabs[2].may_deselect);  // "Heat"
    EXPECT_FALSE(scatter.tabs[2].colour_override);
    EXPECT_EQ(find_gauge_type("Line Chart")->tabs[0].kind, GaugeTabKind::multi_channel);
    EXPECT_FALSE(find_gauge_type("Heat Chart")->tabs[0].colour_override);
    EXPECT_EQ(find_gauge_type("Digital")->tabs[0].kind, GaugeTabKind::single_channel);
}

// What the gauge editor's SAVE checks first: a gauge without its channel
// would show nothing.
TEST(GaugeTypes, MissingChannelTabsNameWhatIsStillToChoose) {
    using nlohmann::json;
    struct Case {
        const char* what;
        json record;
        std::vector<std::string> missing;
    };
    // An absent channel, an empty name and an empty list all count as missing. Heat on a track map
    // may stay unset, so it is not reported. Without a known type there are no tabs to check and
    // the result is empty, also when the record is an array.
    const Case cases[] = {
        {"no type yet", json::object(), {}},
        {"an unknown type", {{"Gauge Type", {{"gauge", "Sundial"}}}}, {}},
        {"a dial without its channel", {{"Gauge Type", {{"gauge", "Analog"}}}}, {"Channel"}},
        {"a dial with an empty channel",
         {{"Gauge Type", {{"gauge", "Analog"}}}, {"Channel", {{"channel", ""}}}},
         {"Channel"}},
        {"a dial with its channel",
         {{"Gauge Type", {{"gauge", "Analog"}}}, {"Channel", {{"channel", "RPM"}}}},
         {}},
        {"a track map needs no heat channel", {{"Gauge Type", {{"gauge", "Track Map"}}}}, {}},
        {"a line chart with an empty list",
         {{"Gauge Type", {{"gauge", "Line Chart"}}}, {"Channel", {{"channel", json::array()}}}},
         {"Channel"}},
        {"a record that is not an object", json::array(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(missing_channel_tabs(c.record), c.missing) << c.what;
}

TEST(ValueFormatter, FollowsTheShippedCatalogue) {
    // Reads the real resources, so a changed catalogue entry can change the texts expected below.
    const SystemChannels catalogue(test::resource_base());
    struct Case {
        const char* channel;
        std::optional<double> value;
        int precision;
        const char* text;
    };
    // Lap and session times are in minutes: 1.5 becomes 1:30.00, with two decimals despite the
    // precision of 4. The uncatalogued 12.5 at precision 0 gives 12 and not 13, because an exact
    // tie goes to the even digit. A missing value gives dashes, and so does a Utc of 0.
    const Case cases[] = {
        {"LapTime", 1.5, 4, "1:30.00"},
        {"SessionTime", 0.5, 4, "0:30.00"},  // the gauge bar's third default gauge
        {"Latitude", 47.2, 6, "---"},        // position channels never show a number
        {"Longitude", std::nullopt, 6, "---"},
        {"Speed", 87.4, 0, "87"},  // GPS-derived values are plain numbers
        {"Speed", std::nullopt, 0, "---"},
        {"RPM", 12.5, 2, "12.50"},
        {"NotInTheCatalogue", 12.5, 0, "12"},
        {"Utc", 0.0, 0, "--:--:--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_value_formatter(catalogue, c.channel, c.precision)(c.value), c.text)
            << c.channel;
}

}  // namespace
}  // namespace dravik
