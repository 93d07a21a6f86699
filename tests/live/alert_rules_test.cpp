// Alert rules: when a rule activates and deactivates, what the controllers do
// to the dashboard state, the JSON form, and the rules kept in the preferences.
#include <gtest/gtest.h>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "live/alert_engine.h"
#include "live/alert_prefs.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

// Builds an enabled rule with both thresholds set, where the one the range type ignores is just a
// filler number. The colour action gives the tests something visible: it shows up as the channel's
// gauge colour.
AlertRule rule(const std::string& range, double low, double high, double activate = 0,
               double deactivate = 0) {
    AlertRule r;
    r.range_type = range;
    r.low_threshold = low;
    r.high_threshold = high;
    r.activate_sec = activate;
    r.deactivate_sec = deactivate;
    r.alert_actions.push_back(std::make_shared<ColorAlertAction>());
    return r;
}

// One evaluation: the time, the value fed in, and whether the action is active once it is done.
struct Step {
    std::int64_t t_ms;
    double value;
    bool active_after;
};

// The first evaluation that calls for a change just notes the time; a later one makes the change
// if enough whole seconds have passed. Even a delay of 0 therefore takes two evaluations, both for
// activating and for deactivating.
TEST(AlertRules, WhenARuleActivatesAndDeactivates) {
    struct Case {
        const char* name;
        AlertRule rule;
        std::vector<Step> steps;
    };
    AlertRule disabled_later = rule(">=", 100, 0);
    // Elapsed time is cut to whole seconds before it is compared. With a delay of 1.9 s, 1999 ms
    // counts as 1 and is too short, while 2000 ms counts as 2. After leaving at 1000 and returning
    // at 1500, a 2 s delay runs from 1500, so 3000 is too early and 3500 activates. In the last
    // case the deactivation delay begun at 200 is dropped at 700 and begins afresh at 1300, ending
    // at 2300.
    const std::vector<Case> cases = {
        {">= 100 with no delays needs two evaluations each way",
         rule(">=", 100, 0),
         {{0, 105, false}, {100, 105, true}, {200, 95, true}, {300, 95, false}}},
        {"a range includes its low end", rule("-", 80, 100), {{0, 80, false}, {100, 80, true}}},
        {"a range includes its high end", rule("-", 80, 100), {{0, 100, false}, {100, 100, true}}},
        {"a range excludes what lies outside",
         rule("-", 80, 100),
         {{0, 100.5, false}, {100, 79.9, false}}},
        {"<= uses the high threshold",
         rule("<=", 500, 10),
         {{0, 10, false}, {100, 10, true}, {200, 11, true}, {300, 11, false}}},
        {"an unknown range type never activates",
         rule("<>", 0, 1000),
         {{0, 5, false}, {100, 5, false}}},
        {"1.99 s in range does not meet a 2 s delay, 2.0 s does",
         rule(">=", 100, 0, 2),
         {{0, 150, false}, {1990, 150, false}, {2000, 150, true}}},
        {"elapsed time counts in whole seconds: 0.9 s is 0",
         rule(">=", 100, 0, 1),
         {{0, 150, false}, {900, 150, false}, {1000, 150, true}}},
        {"a delay of 1.9 s is met only at 2 s",
         rule(">=", 100, 0, 1.9),
         {{0, 150, false}, {1900, 150, false}, {1999, 150, false}, {2000, 150, true}}},
        {"leaving the range during the delay restarts it",
         rule(">=", 100, 0, 2),
         {{0, 150, false},
          {1000, 50, false},
          {1500, 150, false},
          {3000, 150, false},
          {3500, 150, true}}},
        {"the deactivation delay in whole seconds",
         rule(">=", 100, 0, 0, 1),
         {{0, 150, false}, {100, 150, true}, {200, 50, true}, {1100, 50, true}, {1200, 50, false}}},
        {"going back into range stops the deactivation delay",
         rule(">=", 100, 0, 0, 1),
         {{0, 150, false},
          {100, 150, true},
          {200, 50, true},
          {700, 150, true},
          {1300, 50, true},
          {2300, 50, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own state and engine, so no colour or running delay carries over from
        // the one before.
        DashboardState state;
        std::int64_t now = 0;
        // The engine reads its clock through this lambda, so setting `now` moves time without
        // waiting. The variable is captured by reference and has to outlive the engine.
        AlertEngine engine(state, [&] { return now; });
        AlertRuleCollection collection("RPM");
        collection.append(c.rule);
        for (const auto& step : c.steps) {
            now = step.t_ms;
            engine.process_rules(&collection, "RPM", step.value);
            // The flag on the action and the colour in the dashboard state are checked together,
            // as both must change in the same evaluation.
            EXPECT_EQ(collection.alert_rules[0].alert_actions[0]->is_active, step.active_after)
                << "at " << step.t_ms;
            EXPECT_EQ(state.get_gauge_color("RPM") != nullptr, step.active_after)
                << "at " << step.t_ms;
        }
    }
}

// Disabling a rule stops its evaluation in both directions, so an action that is active at that
// moment is not taken down either. Clearing the channel's states, as the next test does, is a way
// to drop it.
TEST(AlertRules, ADisabledRuleKeepsItsActiveActions) {
    DashboardState state;
    std::int64_t now = 0;
    AlertEngine engine(state, [&] { return now; });
    AlertRuleCollection collection("RPM");
    collection.append(rule(">=", 100, 0));
    engine.process_rules(&collection, "RPM", 150);
    // The second evaluation in range is the one that activates the rule.
    now = 100;
    engine.process_rules(&collection, "RPM", 150);
    ASSERT_TRUE(collection.alert_rules[0].alert_actions[0]->is_active);
    collection.alert_rules[0].enabled = false;
    // The loop variable is the engine's clock itself. 48 evaluations far below the threshold would
    // be plenty to deactivate an enabled rule without a delay.
    for (now = 200; now < 5000; now += 100) engine.process_rules(&collection, "RPM", 10);
    EXPECT_TRUE(collection.alert_rules[0].alert_actions[0]->is_active);
    EXPECT_NE(state.get_gauge_color("RPM"), nullptr);
    // A null collection does nothing.
    engine.process_rules(nullptr, "RPM", 1);
}

TEST(AlertRules, ControllersStackColoursAndRaisePopups) {
    DashboardState state;
    std::int64_t now = 0;
    AlertEngine engine(state, [&] { return now; });
    std::vector<std::string> changes;
    // The number passed is the index of the rule, not of the action: both actions of the second
    // rule report 1.
    engine.on_action_change = [&](const std::string& ch, std::size_t i, const AlertAction& a,
                                  bool on) {
        changes.push_back(ch + " " + std::to_string(i) + " " + a.name() + (on ? " on" : " off"));
    };
    AlertRuleCollection collection("Temp");
    collection.append(rule(">=", 90, 0));   // amber-ish, first
    collection.append(rule(">=", 100, 0));  // red, second
    auto popup = std::make_shared<PopupAlertAction>();
    popup->message = "Hot";
    // Set beforehand to show that raising the pop-up clears it, so an alert silenced earlier is
    // shown again.
    popup->is_squelched = true;
    collection.alert_rules[1].alert_actions.push_back(popup);
    // Kept so that the gauge colour can be compared with the very action that raised it.
    const auto first =
        std::dynamic_pointer_cast<ColorAlertAction>(collection.alert_rules[0].alert_actions[0]);
    const auto second =
        std::dynamic_pointer_cast<ColorAlertAction>(collection.alert_rules[1].alert_actions[0]);

    // 95 meets the first rule but not the second, so after two evaluations one colour is up.
    engine.process_rules(&collection, "Temp", 95);
    now = 100;
    engine.process_rules(&collection, "Temp", 95);
    EXPECT_EQ(state.get_gauge_color("Temp"), first);
    now = 200;
    // 105 meets both rules. The first is active already and is not raised again, so the second
    // colour lands on top of it.
    engine.process_rules(&collection, "Temp", 105);
    now = 300;
    engine.process_rules(&collection, "Temp", 105);
    // Both colours stacked; the gauge shows the last one raised.
    EXPECT_EQ(state.get_gauge_color("Temp"), second);
    ASSERT_EQ(state.get_popupalerts().count("Temp"), 1u);
    EXPECT_EQ(state.get_popupalerts().at("Temp"), popup);
    EXPECT_FALSE(popup->is_squelched);
    // Back below 100: the second rule's colour and pop-up go, the first colour shows again.
    now = 400;
    // The first rule still holds at 95. Its colour stayed in the stack underneath, so it reappears
    // without being raised anew.
    engine.process_rules(&collection, "Temp", 95);
    now = 500;
    engine.process_rules(&collection, "Temp", 95);
    EXPECT_EQ(state.get_gauge_color("Temp"), first);
    EXPECT_TRUE(state.get_popupalerts().empty());
    // Six evaluations but five calls: the callback reports changes, not evaluations, and follows
    // the order of the actions within a rule.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "Temp 0 color_alertaction on", "Temp 1 color_alertaction on",
                           "Temp 1 popup_alertaction on", "Temp 1 color_alertaction off",
                           "Temp 1 popup_alertaction off"}));
    // Clearing the channel drops what is left and marks it inactive.
    state.clear_channel_states("Temp");
    EXPECT_EQ(state.get_gauge_color("Temp"), nullptr);
    EXPECT_FALSE(first->is_active);
    // A pop-up is only cleared by the action that raised it.
    auto other = std::make_shared<PopupAlertAction>();
    state.set_popupalert("Oil", popup);
    state.clear_popupalert("Oil", other);
    EXPECT_EQ(state.get_popupalerts().size(), 1u);
}

TEST(AlertRules, JsonFormAndDefaults) {
    // An empty collection writes back unchanged.
    const std::string empty = R"({"channel":"RPM","alert_rules":[]})";
    // The texts are compared, so the key order and the lack of spaces count as well as the
    // content.
    EXPECT_EQ(AlertRuleCollection::from_json(empty).to_json(), empty);

    // Every action name reads back what was written, with defaults for missing fields.
    const Json full =
        Json::parse(R"({"channel":"RPM","alert_rules":[{"enabled":true,"range_type":">=",
        "low_threshold":7000,"high_threshold":0,"activate_sec":1,"deactivate_sec":2,"alert_actions":[
        {"color_alertaction":{"color":[0.0,1.0,0.0,1.0]}},
        {"popup_alertaction":{"message":"Shift","shape":"triangle","color":[1.0,0.0,0.0,1.0]}},
        {"led_alertaction":{"led_position":1,"flash_rate":5.0,"color":[1.0,0.0,0.0,1.0]}},
        {"shiftlight_alertaction":{"flash_rate":2.0,"color":[1.0,0.0,0.0,1.0]}}]}]})");
    const auto collection = AlertRuleCollection::from_dict(full);
    // Each action is an object with its class name as the key, which is how reading picks the
    // class. The high threshold of 0 comes back as 0, and is not turned into null just because
    // ">=" does not use it.
    EXPECT_EQ(collection.to_dict(), full);
    EXPECT_EQ(collection.alert_rules[0].alert_actions[1]->title(), "Popup: \"Shift\"");
    EXPECT_EQ(collection.alert_rules[0].alert_actions[0]->preview_image(),
              "resource/alerts/color_alertaction_preview.jpg");
    // A pop-up read without a message gets an empty one. The prototype offered to the user further
    // down starts with "Alert" instead, so the two defaults must be kept apart.
    const auto defaults = alert_action_from_dict(Json::parse(R"({"popup_alertaction":{}})"));
    const auto& popup = dynamic_cast<const PopupAlertAction&>(*defaults);
    EXPECT_EQ(popup.message, "");
    EXPECT_FALSE(popup.shape);
    EXPECT_EQ(popup.color_rgb, ALERT_DEFAULT_COLOR);

    // A copy has fresh runtime state.
    auto live = collection;
    // These two fields are runtime state that belongs to the engine's work and has no key in the
    // JSON above.
    live.alert_rules[0].activation_start = 5;
    live.alert_rules[0].alert_actions[0]->is_active = true;
    // copy() has to create new action objects: sharing the pointers would bring the active flag
    // along with them.
    const auto copy = live.copy();
    EXPECT_FALSE(copy.alert_rules[0].activation_start);
    EXPECT_FALSE(copy.alert_rules[0].alert_actions[0]->is_active);

    // What cannot be read.
    for (const char* bad :
         {R"({"channel":"RPM","alert_rules":[{"enabled":true,"range_type":"-","low_threshold":1,
                              "high_threshold":2,"activate_sec":0}]})",
          R"({"channel":"RPM","alert_rules":[{"enabled":true,"range_type":"-","low_threshold":1,
                              "high_threshold":2,"activate_sec":0,"deactivate_sec":0,
                              "alert_actions":[{"siren_alertaction":{}}]}]})",
          R"({"alert_rules":[]})", "not json"})
        EXPECT_THROW(AlertRuleCollection::from_json(bad), AlertRuleError) << bad;

    // The prototypes offered, less those already used.
    const auto offered = get_alertaction_default_collection();
    // The LED and shift light actions can be read and written, as above, but are not offered for
    // new rules.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0]->title(), "Popup: \"Alert\"");
    EXPECT_EQ(offered[1]->name(), "color_alertaction");
    // The exclusion goes by class, so a default colour action is enough to remove the colour
    // prototype, whatever its colour.
    const auto without_color =
        get_alertaction_default_collection({std::make_shared<ColorAlertAction>()});
    ASSERT_EQ(without_color.size(), 1u);
    EXPECT_EQ(without_color[0]->name(), "popup_alertaction");
}

TEST(AlertRules, AThresholdTheRangeTypeDoesNotUseIsNull) {
    // The editor leaves the unused threshold null; it reads and writes back as null.
    const Json stored = Json::parse(R"({"channel":"RPM","alert_rules":[
        {"enabled":true,"range_type":">=","low_threshold":7000,"high_threshold":null,
         "activate_sec":0,"deactivate_sec":0,"alert_actions":[]},
        {"enabled":true,"range_type":"-","low_threshold":null,"high_threshold":50,
         "activate_sec":0,"deactivate_sec":0,"alert_actions":[]}]})");
    // Not const, and kept for the whole test, because `up` below refers to a rule inside it.
    auto collection = AlertRuleCollection::from_dict(stored);
    EXPECT_EQ(collection.to_dict(), stored);
    const AlertRule& up = collection.alert_rules[0];
    EXPECT_FALSE(up.high_threshold);
    // The threshold itself is in range, and the null high end is not looked at for ">=".
    EXPECT_TRUE(up.is_within_threshold(7000));
    EXPECT_FALSE(up.is_within_threshold(6999));
    // A range missing one of its ends holds no value at all.
    EXPECT_FALSE(collection.alert_rules[1].is_within_threshold(10));

    // Null is not a missing key, and a threshold is a number or null.
    for (const char* bad : {R"({"enabled":true,"range_type":">=","low_threshold":1,
                                "activate_sec":0,"deactivate_sec":0})",
                            R"({"enabled":true,"range_type":">=","low_threshold":"1",
                                "high_threshold":null,"activate_sec":0,"deactivate_sec":0})"})
        EXPECT_THROW(AlertRule::from_dict(Json::parse(bad)), AlertRuleError) << bad;
}

// One channel is stored with rules that read and one with rules that do not, to show that a bad
// entry costs neither the other channels nor the remaining preferences.
TEST(AlertRules, StoredRulesInThePreferences) {
    test::TempDir dir;
    log::clear_recent();
    {
        // This object is gone at the end of the block. The one below loads the same directory
        // afresh, so what it returns has been through the disk.
        DravikUserPrefs prefs(dir.path(), dir.path());
        prefs.load();
        AlertRuleCollection rpm("RPM");
        rpm.append(rule(">=", 7000, 0));
        set_alertrules(prefs, "RPM", rpm);
        // A collection that does not read (a rule without deactivate_sec).
        prefs.set_alertrules(
            "Oil", nlohmann::json::parse(R"({"channel":"Oil","alert_rules":[{"enabled":true,
            "range_type":"<=","low_threshold":0,"high_threshold":1,"activate_sec":0}]})"));
        prefs.set(prefs::kDistanceUnits, "km");
    }
    DravikUserPrefs prefs(dir.path(), dir.path());
    prefs.load();
    // Only the broken channel is skipped; the other preferences stay.
    EXPECT_EQ(prefs.get(prefs::kDistanceUnits), "km");
    // Loading all channels leaves out Oil altogether, so its absence from the map does not mean
    // that nothing is stored for it.
    const auto all = load_all_alertrules(prefs);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at("RPM").alert_rules[0].low_threshold, 7000);
    // Asking for a single channel gives an empty collection and does not throw, both for rules
    // that cannot be read and for a channel that was not stored. The channel name is filled in, so
    // the result can be edited right away.
    EXPECT_TRUE(get_alertrules(prefs, "Oil").alert_rules.empty());
    EXPECT_EQ(get_alertrules(prefs, "Speed").channel_name, "Speed");
    // Its stored text is kept as it was.
    EXPECT_EQ(prefs.get_alertrules("Oil")["alert_rules"][0]["high_threshold"], 1);
    // The channel names come from the stored entries without reading their rules, so Oil is listed
    // here although load_all_alertrules() skips it.
    EXPECT_EQ(get_all_alertrules_channels(prefs), (std::vector<std::string>{"Oil", "RPM"}));
    // Deleting removes the entry of the named channel and leaves the unreadable one in place.
    delete_alertrules(prefs, "RPM");
    EXPECT_EQ(get_all_alertrules_channels(prefs), (std::vector<std::string>{"Oil"}));
}

}  // namespace
}  // namespace dravik
