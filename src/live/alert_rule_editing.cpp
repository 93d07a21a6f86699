/*
 * Holds the decisions and texts behind the alert rule editor. The list class edits a collection
 * and the rule class edits one rule, both through references, so changes land directly in the
 * caller's objects, which must outlive the editors. Entered thresholds pass through the channel's
 * range before they reach a rule. The remaining functions build labels, choices and list rows from
 * rules, preferences and channel metadata.
 */
#include "live/alert_rule_editing.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/dravik_user_prefs.h"
#include "core/value_format.h"
#include "live/alert_prefs.h"
#include "live/channel_meta.h"

namespace dravik {

double AlertThresholdRange::step() const {
    // The default range of -1000 to 1000 gives a step of 20.
    const double span = (max_value - min_value) / 100.0;
    return span == 0 ? 1.0 : span;
}

double AlertThresholdRange::clamp(double value) const {
    // std::clamp needs the minimum not to exceed the maximum, which of() ensures by ordering the
    // two ends.
    return std::clamp(value, min_value, max_value);
}

AlertThresholdRange AlertThresholdRange::of(const ChannelMeta* meta, int precision) {
    AlertThresholdRange range;
    range.precision = precision;
    if (meta) {
        // The logger's metadata may list its ends the wrong way round.
        range.min_value = std::min(meta->min, meta->max);
        range.max_value = std::max(meta->min, meta->max);
    }
    return range;
}

AlertThresholdRange AlertThresholdRange::of(const ChannelMeta* meta) {
    // A negative precision from the metadata is raised to 0.
    return of(meta, meta ? std::max(meta->precision, 0) : ALERT_DEFAULT_PRECISION);
}

std::string format_alert_threshold(const std::optional<double>& threshold, int precision) {
    return threshold ? format_fixed(*threshold, precision) : std::string();
}

std::string alert_rule_range_text(const AlertRule& rule, int precision) {
    // A null threshold leaves its place empty but keeps the spaces: a ">=" rule from 50 at
    // precision 0 reads "50 -> ".
    return fmt::format("{} {} {}", format_alert_threshold(rule.low_threshold, precision),
                       rule.range_type == "-" ? "-" : "->",
                       format_alert_threshold(rule.high_threshold, precision));
}

std::string alert_rule_delete_text(const AlertRule& rule, int precision) {
    // This looks at the values, not the range type, so a "-" rule from 0 to 50 gets "->" here but
    // "-" in alert_rule_range_text().
    const bool both = rule.low_threshold.value_or(0) != 0 && rule.high_threshold.value_or(0) != 0;
    return fmt::format("Delete Group {} {} {}?",
                       format_alert_threshold(rule.low_threshold, precision), both ? "-" : "->",
                       format_alert_threshold(rule.high_threshold, precision));
}

std::string alert_action_delete_text(const AlertAction& action) {
    return fmt::format("Delete Action {}?", action.title());
}

std::string alert_rule_actions_text(const AlertRule& rule) {
    if (rule.alert_actions.empty()) return "No actions";
    if (rule.alert_actions.size() > 1) return "Multiple actions";
    return rule.alert_actions.front()->title();
}

std::string alert_editor_title(const std::string& channel, const AlertRule* rule,
                               const AlertAction* action, int precision) {
    if (!rule) return "Alerts";
    const std::string range =
        fmt::format(": {} - {}", format_alert_threshold(rule->low_threshold, precision),
                    format_alert_threshold(rule->high_threshold, precision));
    // Without an action this part is empty and the title ends in a space.
    const std::string what = action ? fmt::format(": {}", action->title()) : std::string();
    return fmt::format("Customize {} {} {}", channel, range, what);
}

std::string alert_rule_count_text(std::size_t count) {
    return fmt::format("{} alert rule{}", count, count == 1 ? "" : "s");
}

const std::vector<AlertRangeChoice>& alert_range_choices() {
    static const std::vector<AlertRangeChoice> choices = {
        {"-", "to"}, {"<=", "up to"}, {">=", "and up"}};
    return choices;
}

bool range_type_uses_low(const std::string& range_type) {
    return range_type == "-" || range_type == ">=";
}

bool range_type_uses_high(const std::string& range_type) {
    return range_type == "-" || range_type == "<=";
}

const std::vector<AlertShapeChoice>& alert_shape_choices() {
    // "None" has to stay first, because alert_shape_index() falls back to index 0.
    static const std::vector<AlertShapeChoice> choices = {
        {"None", "none"}, {"Triangle", "triangle"}, {"Octagon", "octagon"}};
    return choices;
}

std::size_t alert_shape_index(const std::optional<std::string>& shape) {
    const auto& choices = alert_shape_choices();
    for (std::size_t i = 0; shape && i < choices.size(); ++i)
        if (*shape == choices[i].shape) return i;
    return 0;
}

std::string popup_message_from_typed(const std::string& typed) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto first = std::find_if_not(typed.begin(), typed.end(), blank);
    // base() of the reverse search points one past the last character that is not blank. For text
    // of blanks alone, first is the end and last the beginning, which the next test catches.
    auto last = std::find_if_not(typed.rbegin(), typed.rend(), blank).base();
    if (first >= last) return {};
    // Count characters, not bytes: a UTF-8 continuation byte starts none.
    std::size_t chars = 0;
    for (auto it = first; it != last; ++it) {
        if ((static_cast<unsigned char>(*it) & 0xC0) == 0x80) continue;
        // The count is compared before it grows, so the cut falls on the first byte of the 17th
        // character. Sixteen whole characters remain and no UTF-8 sequence is split.
        if (chars++ == MAX_POPUP_MESSAGE_CHARS) {
            last = it;
            break;
        }
    }
    // The cut may leave a blank at the end: 15 letters, a space and more letters keep 16
    // characters, then lose the space.
    std::string kept(first, last);
    while (!kept.empty() && blank(kept.back())) kept.pop_back();
    return kept;
}

// With a range of 0 to 100 and high thresholds of 40 and null, the result is 40. With a range of
// -50 to 50 and one rule without a high threshold, null counts as 0 and lifts the result from -50
// to 0.
double AlertRuleListEditing::new_rule_threshold() const {
    double threshold = range_.min_value;
    for (const auto& rule : collection_.alert_rules)
        threshold = std::max(threshold, rule.high_threshold.value_or(0));
    return range_.clamp(threshold);
}

AlertRule* AlertRuleListEditing::add_rule() {
    if (!can_add_rule()) return nullptr;
    AlertRule rule;
    rule.enabled = true;
    rule.range_type = ">=";
    rule.low_threshold = new_rule_threshold();
    rule.high_threshold = std::nullopt;
    rule.activate_sec = 0;
    rule.deactivate_sec = 0;
    collection_.append(std::move(rule));
    // Points into the rule vector, so it holds only until rules are next added, removed or moved.
    return &collection_.alert_rules.back();
}

void AlertRuleListEditing::remove_rule(std::size_t index) {
    auto& rules = collection_.alert_rules;
    if (index < rules.size()) rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
}

bool AlertRuleListEditing::move_rule(std::size_t index, int direction) {
    auto& rules = collection_.alert_rules;
    if (index >= rules.size() || (direction < 0 && index == 0) ||
        (direction > 0 && index + 1 >= rules.size()))
        return false;
    // The rules trade contents while their slots stay, so a pointer to either slot now sees the
    // other rule.
    std::swap(rules[index], rules[direction < 0 ? index - 1 : index + 1]);
    return true;
}

AlertRuleEditing::AlertRuleEditing(AlertRule& rule, AlertThresholdRange range)
    : rule_(rule), range_(range) {
    // A hidden field starts where the other one is, so showing it makes a valid range.
    low_field_ =
        range_.clamp(rule_.low_threshold.value_or(rule_.high_threshold.value_or(range_.min_value)));
    // The low field is filled first because it is the fallback here. A ">=" rule from 30 gives 30
    // in both fields, and a "<=" rule to 80 gives 80 in both. The rule itself is not changed yet.
    high_field_ = range_.clamp(rule_.high_threshold.value_or(low_field_));
}

void AlertRuleEditing::choose_range_type(const std::string& range_type) {
    // The type must be stored first, since low_shown() and high_shown() read it from the rule.
    // Going from "-" with 20 and 60 to ">=" nulls the high threshold but leaves 60 in its field,
    // so going back to "-" restores it.
    rule_.range_type = range_type;
    rule_.low_threshold = low_shown() ? std::optional<double>(low_field_) : std::nullopt;
    rule_.high_threshold = high_shown() ? std::optional<double>(high_field_) : std::nullopt;
    keep_range_ordered();
}

void AlertRuleEditing::set_low(double value) {
    low_field_ = range_.clamp(value);
    // A hidden field remembers the value while the rule's threshold stays null.
    if (low_shown()) rule_.low_threshold = low_field_;
    keep_range_ordered();
}

void AlertRuleEditing::set_high(double value) {
    high_field_ = range_.clamp(value);
    if (high_shown()) rule_.high_threshold = high_field_;
    keep_range_ordered();
}

void AlertRuleEditing::keep_range_ordered() {
    // Only the high side ever gives way. With 20 and 60, a low of 70 moves the high to 70, while a
    // high of 10 is put back to 20. Other range types may hold fields out of order, which is
    // settled when "-" is chosen.
    if (rule_.range_type != "-" || high_field_ >= low_field_) return;
    high_field_ = low_field_;
    rule_.high_threshold = high_field_;
}

std::vector<AlertActionPtr> AlertRuleEditing::offered_actions() const {
    if (!can_add_action()) return {};
    return get_alertaction_default_collection(rule_.alert_actions);
}

void AlertRuleEditing::add_action(AlertActionPtr action) {
    // A null action, or one beyond MAX_ALERTACTIONS, is dropped without notice to the caller.
    if (action && can_add_action()) rule_.alert_actions.push_back(std::move(action));
}

void AlertRuleEditing::remove_action(std::size_t index) {
    auto& actions = rule_.alert_actions;
    if (index < actions.size()) actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<AlertRulesListRow> alert_rules_list_rows(const DravikUserPrefs& prefs) {
    std::vector<AlertRulesListRow> rows;
    // Reading through get_alertrules() keeps a row with count 0 for an unreadable channel, which
    // load_all_alertrules() would leave out.
    for (const auto& channel : get_all_alertrules_channels(prefs))
        rows.push_back({channel, get_alertrules(prefs, channel).alert_rules.size()});
    return rows;
}

std::vector<std::string> alert_channel_choices(const std::vector<ChannelMeta>& metas) {
    std::vector<std::string> names;
    for (const auto& m : metas) names.push_back(m.name);
    // Sorting has to come first, because std::unique removes only neighbouring repeats.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

const ChannelMeta* find_channel_meta(const std::vector<ChannelMeta>& metas,
                                     const std::string& channel) {
    // The first match wins, and the pointer is into the caller's vector, so it must not outlive or
    // survive a change of that vector.
    for (const auto& m : metas)
        if (m.name == channel) return &m;
    return nullptr;
}

}  // namespace dravik
