#pragma once
// What the alert rule editor decides, without its widgets: where a new rule
// starts, how the range type shows and hides the two threshold fields, the
// fields' limits and steps, how many rules and actions a channel may have and
// which actions are still offered, and the texts the editor shows.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "live/alert_rules.h"

namespace dravik {

class DravikUserPrefs;
class ChannelMeta;

inline constexpr std::size_t MAX_RULES = 10;
inline constexpr std::size_t MAX_ALERTACTIONS = 10;
inline constexpr std::size_t MAX_POPUP_MESSAGE_CHARS = 16;

// Without channel metadata the thresholds run from -1000 to 1000.
inline constexpr double ALERT_DEFAULT_MIN_VALUE = -1000;
inline constexpr double ALERT_DEFAULT_MAX_VALUE = 1000;
inline constexpr int ALERT_DEFAULT_PRECISION = 2;

// The channel's display range and precision, which bound the threshold fields.
struct AlertThresholdRange {
    double min_value = ALERT_DEFAULT_MIN_VALUE;
    double max_value = ALERT_DEFAULT_MAX_VALUE;
    int precision = ALERT_DEFAULT_PRECISION;

    // A hundredth of the range; 1.0 for an empty range.
    double step() const;
    double clamp(double value) const;
    // The channel's minimum and maximum (the defaults without metadata) with
    // the given precision.
    static AlertThresholdRange of(const ChannelMeta* meta, int precision);
    // From the channel's own precision as well (the defaults without metadata).
    static AlertThresholdRange of(const ChannelMeta* meta);
};

// The threshold with the channel's precision; empty for null.
std::string format_alert_threshold(const std::optional<double>& threshold, int precision);
// "{low} {-|->} {high}": "-" for a "-" rule, "->" for the others.
std::string alert_rule_range_text(const AlertRule& rule, int precision);
// "Delete Group {low} {-|->} {high}?": "-" only when both thresholds are set and non-zero.
std::string alert_rule_delete_text(const AlertRule& rule, int precision);
std::string alert_action_delete_text(const AlertAction& action);
// The rule's single action's title, "Multiple actions" or "No actions".
std::string alert_rule_actions_text(const AlertRule& rule);
// The editor's title: "Alerts" on the rule list; "Customize {channel} : {low} - {high} "
// in a rule and "Customize {channel} : {low} - {high} : {action title}" in one of its actions.
std::string alert_editor_title(const std::string& channel, const AlertRule* rule,
                               const AlertAction* action, int precision);
// "0 alert rules", "1 alert rule", "2 alert rules".
std::string alert_rule_count_text(std::size_t count);

// The range type chooser: "to" for "-", "up to" for "<=", "and up" for ">=".
struct AlertRangeChoice {
    const char* range_type;
    const char* label;
};
const std::vector<AlertRangeChoice>& alert_range_choices();
bool range_type_uses_low(const std::string& range_type);
bool range_type_uses_high(const std::string& range_type);

// The pop-up shapes offered: label and stored value.
struct AlertShapeChoice {
    const char* label;
    const char* shape;
};
const std::vector<AlertShapeChoice>& alert_shape_choices();
// The chooser's index of a stored shape (null and unknown names: "None").
std::size_t alert_shape_index(const std::optional<std::string>& shape);
// The message as typed, without leading and trailing blanks and cut to
// MAX_POPUP_MESSAGE_CHARS characters.
std::string popup_message_from_typed(const std::string& typed);

// The rule list of one channel.
class AlertRuleListEditing {
  public:
    AlertRuleListEditing(AlertRuleCollection& collection, AlertThresholdRange range)
        : collection_(collection), range_(range) {}

    bool can_add_rule() const { return collection_.alert_rules.size() < MAX_RULES; }
    // The greatest of the channel's minimum and the existing rules' high
    // thresholds (null counting as 0), within the channel's range.
    double new_rule_threshold() const;
    // Appends an enabled ">=" rule from new_rule_threshold(), without high
    // threshold, actions or delays; null when the list is full.
    AlertRule* add_rule();
    void remove_rule(std::size_t index);
    // Swaps the rule with its neighbour (-1 up, +1 down); false at an end.
    bool move_rule(std::size_t index, int direction);

    AlertRuleCollection& collection() { return collection_; }
    const AlertThresholdRange& range() const { return range_; }

  private:
    AlertRuleCollection& collection_;
    AlertThresholdRange range_;
};

// One rule in its editor. The two threshold fields keep their values while
// hidden, so switching the range type back restores what they showed.
class AlertRuleEditing {
  public:
    AlertRuleEditing(AlertRule& rule, AlertThresholdRange range);

    bool low_shown() const { return range_type_uses_low(rule_.range_type); }
    bool high_shown() const { return range_type_uses_high(rule_.range_type); }
    double low_field() const { return low_field_; }
    double high_field() const { return high_field_; }

    // Hidden fields' thresholds become null, shown ones take their field's value.
    void choose_range_type(const std::string& range_type);
    // Entered values are kept within the channel's range; in a "-" rule a
    // low threshold at or above the high one takes the high one with it.
    void set_low(double value);
    void set_high(double value);

    bool can_add_action() const { return rule_.alert_actions.size() < MAX_ALERTACTIONS; }
    // The prototypes of the classes the rule does not have yet; empty when
    // the rule is full.
    std::vector<AlertActionPtr> offered_actions() const;
    void add_action(AlertActionPtr action);
    void remove_action(std::size_t index);

    AlertRule& rule() { return rule_; }

  private:
    void keep_range_ordered();

    AlertRule& rule_;
    AlertThresholdRange range_;
    double low_field_ = 0, high_field_ = 0;
};

// The dashboard's list: one line per channel with stored rules, in the
// preferences' order, with its rule count (a collection that cannot be read
// counts as empty).
struct AlertRulesListRow {
    std::string channel;
    std::size_t rule_count = 0;
};
std::vector<AlertRulesListRow> alert_rules_list_rows(const DravikUserPrefs& prefs);
// The channel names offered by "Select Channel": sorted, without repeats.
std::vector<std::string> alert_channel_choices(const std::vector<ChannelMeta>& metas);
const ChannelMeta* find_channel_meta(const std::vector<ChannelMeta>& metas,
                                     const std::string& channel);

}  // namespace dravik
