// The alert rule editor's rules: where a new rule starts, the range type
// switches and the threshold fields' limits, the rule and action limits, the
// actions still offered, and the texts of the list, the titles and the
// questions.
#include "live/alert_rule_editing.h"

#include <gtest/gtest.h>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "live/alert_prefs.h"
#include "live/channel_meta.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Builds a rule with no actions. Pass nullopt for a threshold the range type does not use, since
// the editor treats null and 0 differently.
AlertRule editing_rule(const std::string& range, std::optional<double> low,
                       std::optional<double> high) {
    AlertRule r;
    r.range_type = range;
    r.low_threshold = low;
    r.high_threshold = high;
    return r;
}

// Minimum, maximum and precision; one step in this range is 2.0.
const AlertThresholdRange kZeroTo200{0, 200, 2};

// The suggested threshold is the highest high threshold in the list, raised to the channel's
// minimum and held at its maximum. With stored highs of null and 150 the candidates are 0 and 150,
// so the new rule starts at 150. The 0 stands in for the null of an existing rule; an empty list
// goes straight to the minimum, even when that is -40.
TEST(AlertRuleEditing, ANewRuleStartsAboveTheHighestHighThreshold) {
    struct Case {
        const char* name;
        std::vector<AlertRule> existing;
        AlertThresholdRange range;
        double expected;
    };
    const std::vector<Case> cases = {
        {"an empty list starts at the channel's minimum", {}, {-40, 150, 1}, -40},
        {">= 100 and - 120..150 give >= 150",
         {editing_rule(">=", 100, std::nullopt), editing_rule("-", 120, 150)},
         kZeroTo200,
         150},
        {"a null high threshold counts as 0, not as its low threshold",
         {editing_rule(">=", 100, std::nullopt)},
         {-1000, 1000, 2},
         0},
        {"the minimum wins over lower high thresholds",
         {editing_rule("<=", 0, 20)},
         {50, 200, 0},
         50},
        {"a stored high threshold beyond the maximum is held at it",
         {editing_rule("-", 10, 900)},
         kZeroTo200,
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertRuleCollection collection("Oil");
        for (const auto& r : c.existing) collection.append(r);
        AlertRuleListEditing list(collection, c.range);
        // Asked before add_rule(), because the answer depends on the rules already in the list.
        EXPECT_DOUBLE_EQ(list.new_rule_threshold(), c.expected);
        AlertRule* added = list.add_rule();
        ASSERT_TRUE(added);
        EXPECT_EQ(collection.alert_rules.size(), c.existing.size() + 1);
        // The returned pointer is the stored rule itself, so edits through it reach the
        // collection. Do not hold on to it across later changes to the list.
        EXPECT_EQ(added, &collection.alert_rules.back()) << "appended";
        EXPECT_TRUE(added->enabled);
        EXPECT_EQ(added->range_type, ">=");
        EXPECT_EQ(added->low_threshold, c.expected);
        EXPECT_FALSE(added->high_threshold);
        EXPECT_TRUE(added->alert_actions.empty());
        EXPECT_EQ(added->activate_sec, 0);
        EXPECT_EQ(added->deactivate_sec, 0);
    }
}

TEST(AlertRuleEditing, TenRulesAtMostAndMovingStopsAtTheEnds) {
    AlertRuleCollection collection("RPM");
    AlertRuleListEditing list(collection, kZeroTo200);
    // The loop runs to the constant and the size below is compared with a literal 10, so changing
    // the limit makes this test fail.
    for (std::size_t i = 0; i < MAX_RULES; ++i) ASSERT_TRUE(list.add_rule()) << i;
    EXPECT_FALSE(list.can_add_rule());
    // A full list gives a null pointer and stays as it was, so callers have to check the result.
    EXPECT_EQ(list.add_rule(), nullptr);
    EXPECT_EQ(collection.alert_rules.size(), 10u);

    // All ten rules were added with a low threshold of 0, as none has a high threshold to build
    // on. The marks 1 and 2 make the first two tell apart when they move.
    collection.alert_rules[0].low_threshold = 1;
    collection.alert_rules[1].low_threshold = 2;
    // A move past either end is refused and changes nothing; the result says whether the rule
    // moved.
    EXPECT_FALSE(list.move_rule(0, -1));
    EXPECT_FALSE(list.move_rule(9, +1));
    EXPECT_TRUE(list.move_rule(0, +1));
    EXPECT_EQ(collection.alert_rules[0].low_threshold, 2);
    EXPECT_EQ(collection.alert_rules[1].low_threshold, 1);
    EXPECT_TRUE(list.move_rule(1, -1));
    EXPECT_EQ(collection.alert_rules[0].low_threshold, 1);
    // After the two moves the order is 1, 2 again, so removing the first leaves 2 at the front.
    list.remove_rule(0);
    EXPECT_EQ(collection.alert_rules.size(), 9u);
    EXPECT_EQ(collection.alert_rules[0].low_threshold, 2);
    list.remove_rule(42);  // nothing there
    EXPECT_EQ(collection.alert_rules.size(), 9u);
    EXPECT_TRUE(list.can_add_rule());
}

// The editing object remembers both field values apart from the rule. The rule holds null for the
// hidden side, and the remembered value is written back when that side is shown again.
TEST(AlertRuleEditing, RangeTypeSwitchesShowHideAndRestoreTheFields) {
    AlertRule r = editing_rule("-", 120, 150);
    AlertRuleEditing editing(r, kZeroTo200);
    EXPECT_TRUE(editing.low_shown());
    EXPECT_TRUE(editing.high_shown());

    // "and up" hides the high field: its threshold becomes null.
    editing.choose_range_type(">=");
    EXPECT_EQ(r.range_type, ">=");
    EXPECT_EQ(r.low_threshold, 120);
    EXPECT_FALSE(r.high_threshold);
    EXPECT_FALSE(editing.high_shown());
    // Switching back restores the high field's last value.
    editing.choose_range_type("-");
    EXPECT_EQ(r.high_threshold, 150);

    // "up to" hides the low field; a hidden field keeps changes made while shown.
    editing.set_low(130);
    editing.choose_range_type("<=");
    EXPECT_FALSE(r.low_threshold);
    EXPECT_EQ(r.high_threshold, 150);
    EXPECT_FALSE(editing.low_shown());
    // Going directly from one open range to the other swaps which side is null: the rule goes from
    // null and 150 to 130 and null.
    editing.choose_range_type(">=");
    EXPECT_EQ(r.low_threshold, 130);
    EXPECT_FALSE(r.high_threshold);

    // A new rule (">=", no high threshold): the high field starts at the low one.
    AlertRule fresh = editing_rule(">=", 150, std::nullopt);
    AlertRuleEditing from_new(fresh, kZeroTo200);
    EXPECT_EQ(from_new.high_field(), 150);
    // Because the high field took over 150, the switch gives the range 150 to 150. A high field of
    // 0 would have made it reversed.
    from_new.choose_range_type("-");
    EXPECT_EQ(fresh.low_threshold, 150);
    EXPECT_EQ(fresh.high_threshold, 150);
}

// Which end gives way depends on the one being edited: raising the low end past the high one pulls
// the high end along, while lowering the high end stops at the low one.
TEST(AlertRuleEditing, ARangeKeepsItsHighEndAtOrAboveItsLowEnd) {
    AlertRule r = editing_rule("-", 80, 100);
    AlertRuleEditing editing(r, kZeroTo200);
    editing.set_low(90);
    EXPECT_EQ(r.high_threshold, 100) << "below the high end nothing follows";
    editing.set_low(120);
    EXPECT_EQ(r.low_threshold, 120);
    EXPECT_EQ(r.high_threshold, 120) << "the high end follows the low one";
    EXPECT_EQ(editing.high_field(), 120);
    editing.set_high(110);
    EXPECT_EQ(r.high_threshold, 120) << "the high end cannot go below the low one";

    // With "up to" and "and up" the hidden end does not follow.
    AlertRule up = editing_rule(">=", 50, std::nullopt);
    AlertRuleEditing up_editing(up, kZeroTo200);
    up_editing.set_low(180);
    EXPECT_FALSE(up.high_threshold);
    // Switching to a range that would be reversed raises the high end.
    AlertRule low_only = editing_rule("<=", std::nullopt, 40);
    AlertRuleEditing low_editing(low_only, kZeroTo200);
    low_editing.choose_range_type(">=");
    low_editing.set_low(90);
    // The high field still remembers 40 here, so without the raise the rule would become 90 to 40,
    // a range that holds no value.
    low_editing.choose_range_type("-");
    EXPECT_EQ(low_only.low_threshold, 90);
    EXPECT_EQ(low_only.high_threshold, 90);
}

TEST(AlertRuleEditing, ThresholdsStayWithinTheChannelAndStepByAHundredth) {
    AlertRule r = editing_rule("-", 10, 20);
    AlertRuleEditing editing(r, kZeroTo200);
    // Values outside the channel's range are held at its ends and not refused: -5 becomes 0 and
    // 250 becomes 200.
    editing.set_low(-5);
    EXPECT_EQ(r.low_threshold, 0);
    editing.set_high(250);
    EXPECT_EQ(r.high_threshold, 200);

    // A step is a hundredth of the width, so 2000 units give 20. A range of no width, 5 to 5,
    // gives 1.0 where the division would give a step of 0.
    struct Case {
        AlertThresholdRange range;
        double step;
    } cases[] = {{{0, 200, 2}, 2.0}, {{-1000, 1000, 2}, 20.0}, {{0, 1, 3}, 0.01}, {{5, 5, 0}, 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.range.step(), c.step) << c.range.min_value << ".." << c.range.max_value;

    // Without metadata: -1000..1000; metadata with its ends reversed is put in order.
    const auto none = AlertThresholdRange::of(nullptr, 2);
    EXPECT_EQ(none.min_value, -1000);
    EXPECT_EQ(none.max_value, 1000);
    EXPECT_EQ(none.precision, 2);
    ChannelMeta reversed("Temp");
    reversed.min = 150;
    reversed.max = -40;
    reversed.precision = 1;
    const auto ordered = AlertThresholdRange::of(&reversed);
    EXPECT_EQ(ordered.min_value, -40);
    EXPECT_EQ(ordered.max_value, 150);
    EXPECT_EQ(ordered.precision, 1);
    // A precision passed by the caller wins over the one in the metadata; the call above, without
    // one, takes the metadata's 1.
    EXPECT_EQ(AlertThresholdRange::of(&reversed, 2).precision, 2);
}

// Two separate questions: offered_actions() leaves out the classes the rule already has, while
// can_add_action() looks at the limit of ten. The editor can therefore have room left and still
// nothing to offer.
TEST(AlertRuleEditing, ActionsOfferedAndTheLimit) {
    AlertRule r = editing_rule(">=", 100, std::nullopt);
    AlertRuleEditing editing(r, kZeroTo200);
    auto offered = editing.offered_actions();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0]->name(), "popup_alertaction");
    EXPECT_EQ(offered[1]->name(), "color_alertaction");

    editing.add_action(offered[1]);
    // The list must be fetched again after each change, since it reflects the rule at the time of
    // the call. Index 0 below refers to this new list.
    offered = editing.offered_actions();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0]->name(), "popup_alertaction");
    // A rule with a colour and a pop-up action has nothing more to offer:
    // the editor says "No more actions available".
    editing.add_action(offered[0]);
    EXPECT_TRUE(editing.offered_actions().empty());
    EXPECT_TRUE(editing.can_add_action());

    // At most 10 actions (stored rules may hold several of a class).
    AlertRule full = editing_rule(">=", 1, std::nullopt);
    AlertRuleEditing full_editing(full, kZeroTo200);
    // Twelve tries for ten places: the last two are ignored without an error. LED actions are not
    // among those offered, so however many are stored, they do not use up the pop-up or colour
    // offer.
    for (std::size_t i = 0; i < MAX_ALERTACTIONS + 2; ++i)
        full_editing.add_action(std::make_shared<LedAlertAction>());
    EXPECT_EQ(full.alert_actions.size(), 10u);
    EXPECT_FALSE(full_editing.can_add_action());
    // At the limit nothing is offered, although the rule has neither a pop-up nor a colour. One
    // free place brings both back.
    EXPECT_TRUE(full_editing.offered_actions().empty());
    full_editing.remove_action(0);
    EXPECT_EQ(full.alert_actions.size(), 9u);
    EXPECT_EQ(full_editing.offered_actions().size(), 2u);
}

TEST(AlertRuleEditing, TextsOfTheListTitlesAndQuestions) {
    AlertRule range = editing_rule("-", 120, 150.5);
    AlertRule up = editing_rule(">=", 100, std::nullopt);
    AlertRule down = editing_rule("<=", std::nullopt, 10);
    AlertRule zero_low = editing_rule("-", 0, 50);
    EXPECT_EQ(alert_rule_range_text(range, 2), "120.00 - 150.50");
    // An open side is left blank but its space is kept, so the text ends or begins with a space.
    EXPECT_EQ(alert_rule_range_text(up, 0), "100 -> ");
    EXPECT_EQ(alert_rule_range_text(down, 1), " -> 10.0");
    // With no decimals 150.5 is shown as 150, so the text can differ from the threshold stored.
    EXPECT_EQ(alert_rule_delete_text(range, 0), "Delete Group 120 - 150?");
    EXPECT_EQ(alert_rule_delete_text(up, 0), "Delete Group 100 -> ?");
    EXPECT_EQ(alert_rule_delete_text(zero_low, 0), "Delete Group 0 -> 50?")
        << "a zero threshold counts as not set";

    EXPECT_EQ(alert_rule_actions_text(range), "No actions");
    auto popup = std::make_shared<PopupAlertAction>();
    popup->message = "Oil!";
    range.alert_actions.push_back(popup);
    // A single action is named by its title; from two on, the text no longer says which they are.
    EXPECT_EQ(alert_rule_actions_text(range), "Popup: \"Oil!\"");
    range.alert_actions.push_back(std::make_shared<ColorAlertAction>());
    EXPECT_EQ(alert_rule_actions_text(range), "Multiple actions");
    EXPECT_EQ(alert_action_delete_text(*popup), "Delete Action Popup: \"Oil!\"?");

    // The title grows with how deep the user is: no rule, then a rule, then one of its actions. An
    // open range reads "100 - " here but "100 -> " in the list, so the two texts are formed
    // differently.
    EXPECT_EQ(alert_editor_title("RPM", nullptr, nullptr, 2), "Alerts");
    EXPECT_EQ(alert_editor_title("RPM", &range, nullptr, 2), "Customize RPM : 120.00 - 150.50 ");
    EXPECT_EQ(alert_editor_title("RPM", &up, popup.get(), 0),
              "Customize RPM : 100 -  : Popup: \"Oil!\"");

    EXPECT_EQ(alert_rule_count_text(0), "0 alert rules");
    EXPECT_EQ(alert_rule_count_text(1), "1 alert rule");
    EXPECT_EQ(alert_rule_count_text(2), "2 alert rules");

    std::vector<std::string> labels;
    for (const auto& c : alert_range_choices()) labels.push_back(c.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"to", "up to", "and up"}));
}

// Spaces at both ends go first, then the text is cut to 16 characters. In the other order, the two
// leading spaces of the "Pit in" message would cost it two letters. The limit counts characters
// and not bytes: the cut German text has 16 letters and spaces but 17 bytes in UTF-8.
TEST(AlertRuleEditing, PopupMessageAndShape) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"  Oil  ", "Oil"},
                 {"Oil hot", "Oil hot"},
                 {"Oil ", "Oil"},
                 {"   ", ""},
                 {"Check the engine now", "Check the engine"},
                 {"  Pit in fifteen laps ", "Pit in fifteen l"},
                 {"Öltemperatur hoch!", "Öltemperatur hoc"}};
    for (const auto& c : cases) EXPECT_EQ(popup_message_from_typed(c.typed), c.stored) << c.typed;

    // A missing shape and an unknown one both select entry 0, "none", so the index can be used on
    // the choices without a check.
    EXPECT_EQ(alert_shape_index(std::nullopt), 0u);
    EXPECT_EQ(alert_shape_index(std::string("octagon")), 2u);
    EXPECT_EQ(alert_shape_index(std::string("hexagon")), 0u);
    EXPECT_STREQ(alert_shape_choices()[1].shape, "triangle");
    EXPECT_STREQ(alert_shape_choices()[0].shape, "none");
}

TEST(AlertRuleEditing, TheDashboardListCountsStoredRulesAndSkipsWhatCannotBeRead) {
    test::TempDir dir;
    DravikUserPrefs prefs(dir.path(), dir.path());
    prefs.load();
    AlertRuleCollection rpm("RPM");
    rpm.append(editing_rule(">=", 7000, std::nullopt));
    rpm.append(editing_rule("-", 8000, 9000));
    set_alertrules(prefs, "RPM", rpm);
    // A channel stored with an empty collection still gets a row, with a count of 0.
    set_alertrules(prefs, "Battery", AlertRuleCollection("Battery"));
    prefs.set_alertrules("Oil", nlohmann::json{{"channel", "Oil"}, {"alert_rules", "many"}});
    test::ensure_qt_app();  // the log's record of recent lines
    // The level is lowered so that the warning about Oil gets recorded, and raised again before
    // the first ASSERT, which could otherwise leave the test early with the level still changed.
    log::set_level(log::Level::warning);
    log::clear_recent();
    const auto rows = alert_rules_list_rows(prefs);
    log::set_level(log::Level::error);
    // Rows come back sorted by channel name, although RPM was stored first.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].channel, "Battery");
    EXPECT_EQ(rows[0].rule_count, 0u);
    EXPECT_EQ(rows[1].channel, "Oil");
    EXPECT_EQ(rows[1].rule_count, 0u) << "unreadable rules count as none";
    EXPECT_TRUE(test::logged("alert rules of Oil, which cannot be read"));
    EXPECT_EQ(rows[2].rule_count, 2u);

    std::vector<ChannelMeta> metas = {ChannelMeta("Speed"), ChannelMeta("Battery"),
                                      ChannelMeta("RPM"), ChannelMeta("Speed")};
    // The names are sorted and the second Speed is dropped.
    EXPECT_EQ(alert_channel_choices(metas), (std::vector<std::string>{"Battery", "RPM", "Speed"}));
    // The result points into the given list, so it is valid no longer than that list; an absent
    // channel gives null.
    EXPECT_EQ(find_channel_meta(metas, "RPM"), &metas[2]);
    EXPECT_EQ(find_channel_meta(metas, "Oil"), nullptr);
}

}  // namespace
}  // namespace dravik
