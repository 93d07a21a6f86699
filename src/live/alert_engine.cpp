/*
 * Turns a channel's value into changes of the dashboard state. The collection splits its rules
 * into inactive and active ones, and each action's is_active flag remembers what was applied, so
 * only transitions reach the state and the listener.
 */
#include "live/alert_engine.h"

#include "core/clock.h"

namespace dravik {

AlertEngine::AlertEngine(DashboardState& state, std::function<std::int64_t()> time_ms)
    : state_(state), time_ms_(std::move(time_ms)) {}

// The lambda holds a reference, so the clock must outlive the engine.
AlertEngine::AlertEngine(DashboardState& state, const Clock& clock)
    : AlertEngine(state, [&clock] { return clock.now_ms(); }) {}

void AlertEngine::activate(const AlertActionPtr& action, const std::string& channel) {
    if (auto color = std::dynamic_pointer_cast<ColorAlertAction>(action)) {
        state_.set_channel_color(channel, color);
    } else if (auto popup = std::dynamic_pointer_cast<PopupAlertAction>(action)) {
        // A squelch from an earlier activation does not carry over to a new one.
        popup->is_squelched = false;
        state_.set_popupalert(channel, popup);
    }
    // LED and shift-light actions have no effect.
}

void AlertEngine::deactivate(const AlertActionPtr& action, const std::string& channel) {
    if (auto color = std::dynamic_pointer_cast<ColorAlertAction>(action))
        state_.clear_channel_color(channel, color);
    else if (auto popup = std::dynamic_pointer_cast<PopupAlertAction>(action))
        state_.clear_popupalert(channel, popup);
}

void AlertEngine::process_rules(AlertRuleCollection* collection, const std::string& channel,
                                double value) {
    if (!collection) return;
    const std::int64_t now = time_ms_();
    const auto check = collection->check_rules(value, now);
    // The index is the pointer's distance from the start of the rule vector, so on_action_change
    // must not add or remove rules while the loops run.
    const auto index_of = [&](const AlertRule* rule) {
        return static_cast<std::size_t>(rule - collection->alert_rules.data());
    };
    // Ending actions are cleared before new ones are set, so a value moving from one rule to
    // another has the new rule's action applied last.
    for (AlertRule* rule : check.inactive)
        for (const auto& action : rule->alert_actions)
            if (action->is_active) {
                deactivate(action, channel);
                action->is_active = false;
                if (on_action_change) on_action_change(channel, index_of(rule), *action, false);
            }
    for (AlertRule* rule : check.active)
        for (const auto& action : rule->alert_actions)
            if (!action->is_active) {
                activate(action, channel);
                action->is_active = true;
                if (on_action_change) on_action_change(channel, index_of(rule), *action, true);
            }
}

}  // namespace dravik
