#pragma once
// AlertEngine: one evaluation step of a channel's rules against its current
// value, with the controllers that apply the actions to the dashboard state.
// Time comes from a monotonic clock (or, for a replay, from the caller).
#include <cstdint>
#include <functional>
#include <string>

#include "live/alert_rules.h"
#include "live/dashboard_state.h"

namespace dravik {

class Clock;

class AlertEngine {
  public:
    // time_ms: the monotonic time line the delays are measured on.
    AlertEngine(DashboardState& state, std::function<std::int64_t()> time_ms);
    // On the clock's own time line.
    AlertEngine(DashboardState& state, const Clock& clock);

    // Does nothing for a null collection.
    void process_rules(AlertRuleCollection* collection, const std::string& channel, double value);
    // The engine is the source of the pop-ups it raises and ignores replies.
    void send_api_msg(const std::string&) {}

    DashboardState& state() { return state_; }
    // Told of every action that became active or inactive: channel, the
    // rule's index in its collection, the action, the new state.
    std::function<void(const std::string&, std::size_t, const AlertAction&, bool)> on_action_change;

  private:
    void activate(const AlertActionPtr& action, const std::string& channel);
    void deactivate(const AlertActionPtr& action, const std::string& channel);

    DashboardState& state_;
    std::function<std::int64_t()> time_ms_;
};

}  // namespace dravik
