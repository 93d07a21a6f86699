/*
 * Reads alert rules from JSON, writes them back, and decides for each new value which rules are
 * due to be raised or cleared. Loading runs from AlertRuleCollection::from_json down through the
 * collection, its rules and their actions, and a wrong shape found on the way is thrown as
 * AlertRuleError. At run time check_rules asks every rule both questions, and the rule keeps its
 * own two timers between calls. The times passed in must therefore come from one time line, call
 * after call.
 */
#include "live/alert_rules.h"

#include <fmt/format.h>

#include "core/json_reader.h"

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

// A missing or null colour gives the default red. Anything else must be a full list of four
// numbers, so [1, 0, 0] is refused rather than filled up.
AlertColor read_color(const Json& fields) {
    const auto it = fields.find("color");
    if (it == fields.end() || it->is_null()) return ALERT_DEFAULT_COLOR;
    if (!it->is_array() || it->size() != 4)
        throw AlertRuleError("alert action: color must be [r, g, b, a]");
    AlertColor color{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*it)[i].is_number()) throw AlertRuleError("alert action: color must hold numbers");
        color[i] = (*it)[i].get<double>();
    }
    return color;
}

// For keys that must be there: null is refused here like any other non-number, unlike in
// read_threshold. `what` only starts the error text.
double read_number(const Json& object, const char* key, const char* what) {
    const auto it = object.find(key);
    if (it == object.end()) throw AlertRuleError(fmt::format("{}: missing {}", what, key));
    if (!it->is_number()) throw AlertRuleError(fmt::format("{}: {} must be a number", what, key));
    return it->get<double>();
}

// A missing key is an error, but null is a legal value meaning "no threshold". That is why
// threshold_json has to write the null out instead of leaving the key away.
std::optional<double> read_threshold(const Json& rule, const char* key) {
    const auto it = rule.find(key);
    if (it == rule.end()) throw AlertRuleError(fmt::format("alert rule: missing {}", key));
    if (it->is_null()) return std::nullopt;
    if (!it->is_number())
        throw AlertRuleError(fmt::format("alert rule: {} must be a number or null", key));
    return it->get<double>();
}

Json threshold_json(const std::optional<double>& threshold) {
    return threshold ? Json(*threshold) : Json(nullptr);
}

// Missing and null both read as 0, the same value the action fields start with.
double optional_number(const Json& fields, const char* key) {
    const auto it = fields.find(key);
    if (it == fields.end() || it->is_null()) return 0;
    if (!it->is_number())
        throw AlertRuleError(fmt::format("alert action: {} must be a number", key));
    return it->get<double>();
}

}  // namespace

// The subclass adds its own fields first and the shared colour follows, so "color" comes last in
// the ordered output. is_active is runtime state and is not written.
Json AlertAction::to_dict() const {
    Json fields = Json::object();
    write_fields(fields);
    fields["color"] = color_rgb;
    // The inner pair starts with a string, so the library builds an object with one key, such as
    // {"color_alertaction": {"color": [1.0, 0.0, 0.0, 1.0]}}.
    return Json{{name(), fields}};
}

// Nothing to add: the colour is this action's whole content and to_dict writes it.
void ColorAlertAction::write_fields(Json&) const {}

void PopupAlertAction::write_fields(Json& fields) const {
    fields["message"] = message;
    fields["shape"] = shape ? Json(*shape) : Json(nullptr);
}

void LedAlertAction::write_fields(Json& fields) const {
    fields["led_position"] = led_position;
    fields["flash_rate"] = flash_rate;
}

void ShiftLightAlertAction::write_fields(Json& fields) const { fields["flash_rate"] = flash_rate; }

AlertActionPtr alert_action_from_dict(const Json& dict) {
    // The single key picks the class to build, so an object with no key or with two has no clear
    // meaning and is refused.
    if (!dict.is_object() || dict.size() != 1)
        throw AlertRuleError("alert action: expected {name: {fields}}");
    // items() is a temporary proxy: take the key and value from a plain iterator.
    const auto first = dict.begin();
    const std::string name = first.key();
    // Null stands for "no fields": {"color_alertaction": null} gives a colour action in the
    // default red.
    const Json fields = first.value().is_null() ? Json::object() : first.value();
    if (!fields.is_object()) throw AlertRuleError("alert action: " + name + " must hold an object");
    AlertActionPtr action;
    if (name == "color_alertaction") {
        action = std::make_shared<ColorAlertAction>();
    } else if (name == "popup_alertaction") {
        auto popup = std::make_shared<PopupAlertAction>();
        const auto message = fields.find("message");
        if (message != fields.end() && !message->is_null()) {
            if (!message->is_string()) throw AlertRuleError("alert action: message must be text");
            popup->message = message->get<std::string>();
        }
        const auto shape = fields.find("shape");
        if (shape != fields.end() && !shape->is_null()) {
            if (!shape->is_string())
                throw AlertRuleError("alert action: shape must be text or null");
            popup->shape = shape->get<std::string>();
        }
        action = popup;
    } else if (name == "led_alertaction") {
        auto led = std::make_shared<LedAlertAction>();
        // The cast cuts off the fraction, so a stored 2.7 becomes position 2.
        led->led_position = static_cast<int>(optional_number(fields, "led_position"));
        led->flash_rate = optional_number(fields, "flash_rate");
        action = led;
    } else if (name == "shiftlight_alertaction") {
        auto shift = std::make_shared<ShiftLightAlertAction>();
        shift->flash_rate = optional_number(fields, "flash_rate");
        action = shift;
    } else {
        throw AlertRuleError("alert action: unknown action " + name);
    }
    // The colour belongs to the base class, so it is read once here for whichever action was built
    // above.
    action->color_rgb = read_color(fields);
    return action;
}

// Builds new objects on each call, so a caller may edit the ones it gets without changing a later
// collection.
std::vector<AlertActionPtr> get_alertaction_default_collection(
    const std::vector<AlertActionPtr>& exclude) {
    auto popup = std::make_shared<PopupAlertAction>();
    popup->message = "Alert";
    std::vector<AlertActionPtr> prototypes = {popup, std::make_shared<ColorAlertAction>()};
    // Compares by name(), not by pointer or content: any pop-up in `exclude`, whatever its
    // message, removes the pop-up prototype. Null entries in `exclude` are skipped.
    std::erase_if(prototypes, [&](const AlertActionPtr& p) {
        for (const auto& e : exclude)
            if (e && e->name() == p->name()) return true;
        return false;
    });
    return prototypes;
}

// Both ends are inclusive: "-" with 10 and 20 accepts 10 and 20 themselves. An unknown range type
// counts as out of range.
bool AlertRule::is_within_threshold(double value) const {
    // The null test comes first, so an absent threshold is never dereferenced and simply fails its
    // side.
    const bool above_low = low_threshold && value >= *low_threshold;
    const bool below_high = high_threshold && value <= *high_threshold;
    if (range_type == "-") return above_low && below_high;
    if (range_type == ">=") return above_low;
    if (range_type == "<=") return below_high;
    return false;
}

// Answers true once the value has stayed in range for activate_sec, and on every later call until
// it leaves the range. The first call in range only starts the timer, so even a delay of 0 needs a
// second call.
bool AlertRule::should_activate(double value, std::int64_t time_ms) {
    if (!enabled) return false;
    if (!is_within_threshold(value)) {
        // One value out of range throws away the time gathered so far, and the wait starts over.
        activation_start.reset();
        return false;
    }
    if (!activation_start) {
        activation_start = time_ms;
        return false;
    }
    // Integer division drops the part second. With a start at 1000 ms and a delay of 2.5, a call
    // at 3900 ms counts 2 seconds and is false; at 4000 ms it counts 3 and is true.
    const std::int64_t whole_seconds = (time_ms - *activation_start) / 1000;
    return static_cast<double>(whole_seconds) >= activate_sec;
}

// The mirror of should_activate, timing how long the value has been out of range. It does not look
// at whether the rule was ever raised, so a value that never entered the range also ends up
// answering true.
bool AlertRule::should_deactivate(double value, std::int64_t time_ms) {
    if (!enabled) return false;
    if (is_within_threshold(value)) {
        deactivation_start.reset();
        return false;
    }
    if (!deactivation_start) {
        deactivation_start = time_ms;
        return false;
    }
    const std::int64_t whole_seconds = (time_ms - *deactivation_start) / 1000;
    return static_cast<double>(whole_seconds) >= deactivate_sec;
}

Json AlertRule::to_dict() const {
    // Starts as an array so that a rule without actions writes [] and not null.
    Json actions = Json::array();
    for (const auto& a : alert_actions) actions.push_back(a->to_dict());
    return Json{{"enabled", enabled},
                {"range_type", range_type},
                {"low_threshold", threshold_json(low_threshold)},
                {"high_threshold", threshold_json(high_threshold)},
                {"activate_sec", activate_sec},
                {"deactivate_sec", deactivate_sec},
                {"alert_actions", actions}};
}

AlertRule AlertRule::from_dict(const Json& dict) {
    if (!dict.is_object()) throw AlertRuleError("alert rule: expected an object");
    AlertRule rule;
    const auto enabled = dict.find("enabled");
    if (enabled == dict.end()) throw AlertRuleError("alert rule: missing enabled");
    // Numbers are accepted as well as booleans: 0 is off, any other number is on.
    if (enabled->is_boolean())
        rule.enabled = enabled->get<bool>();
    else if (enabled->is_number())
        rule.enabled = enabled->get<double>() != 0;
    else
        throw AlertRuleError("alert rule: enabled must be true or false");
    const auto range = dict.find("range_type");
    if (range == dict.end()) throw AlertRuleError("alert rule: missing range_type");
    if (!range->is_string()) throw AlertRuleError("alert rule: range_type must be text");
    rule.range_type = range->get<std::string>();
    rule.low_threshold = read_threshold(dict, "low_threshold");
    rule.high_threshold = read_threshold(dict, "high_threshold");
    rule.activate_sec = read_number(dict, "activate_sec", "alert rule");
    rule.deactivate_sec = read_number(dict, "deactivate_sec", "alert rule");
    const auto actions = dict.find("alert_actions");
    // Missing and null both leave the rule without actions. One bad action throws and drops the
    // whole rule.
    if (actions != dict.end() && !actions->is_null()) {
        if (!actions->is_array()) throw AlertRuleError("alert rule: alert_actions must be a list");
        for (const auto& a : *actions) rule.alert_actions.push_back(alert_action_from_dict(a));
    }
    return rule;
}

// The pointers returned point into alert_rules, so they hold only until that vector is changed.
// Both questions must be asked each time, because each one resets its own timer when the value is
// on the other side. A rule lands in at most one list, since one needs the value in range and the
// other out of it.
AlertRuleCollection::Check AlertRuleCollection::check_rules(double value, std::int64_t time_ms) {
    Check check;
    for (auto& rule : alert_rules) {
        if (rule.should_activate(value, time_ms)) check.active.push_back(&rule);
        if (rule.should_deactivate(value, time_ms)) check.inactive.push_back(&rule);
    }
    return check;
}

Json AlertRuleCollection::to_dict() const {
    Json rules = Json::array();
    for (const auto& r : alert_rules) rules.push_back(r.to_dict());
    return Json{{"channel", channel_name}, {"alert_rules", rules}};
}

AlertRuleCollection AlertRuleCollection::from_dict(const Json& dict) {
    if (!dict.is_object()) throw AlertRuleError("alert rules: expected an object");
    AlertRuleCollection collection;
    const auto channel = dict.find("channel");
    if (channel == dict.end() || !channel->is_string())
        throw AlertRuleError("alert rules: missing channel");
    collection.channel_name = channel->get<std::string>();
    const auto rules = dict.find("alert_rules");
    if (rules != dict.end() && !rules->is_null()) {
        if (!rules->is_array()) throw AlertRuleError("alert rules: alert_rules must be a list");
        for (const auto& r : *rules) collection.alert_rules.push_back(AlertRule::from_dict(r));
    }
    return collection;
}

// Parse errors are rethrown as AlertRuleError, so a caller has one type to catch for bad text and
// bad content.
AlertRuleCollection AlertRuleCollection::from_json(const std::string& text) {
    Json json;
    try {
        json = read_ordered_json(text);
    } catch (const JsonReadError& e) {
        throw AlertRuleError(std::string("alert rules: not JSON: ") + e.what());
    }
    return from_dict(json);
}

}  // namespace dravik
