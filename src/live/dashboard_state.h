#pragma once
// DashboardState: the alert-driven gauge colours and pop-ups that the alert
// engine raises and the gauges read. Plain data, no widgets.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "live/alert_rules.h"

namespace dravik {

class DashboardState {
  public:
    // Pushes the action on top of the channel's colour stack.
    void set_channel_color(const std::string& channel, std::shared_ptr<ColorAlertAction> action);
    // The top of the stack (the last colour raised), or null.
    std::shared_ptr<ColorAlertAction> get_gauge_color(const std::string& channel) const;
    // Removes the first entry that is this action.
    void clear_channel_color(const std::string& channel,
                             const std::shared_ptr<ColorAlertAction>& action);

    void set_popupalert(const std::string& channel, std::shared_ptr<PopupAlertAction> action);
    // Clears the channel's pop-up only when it is this action.
    void clear_popupalert(const std::string& channel,
                          const std::shared_ptr<PopupAlertAction>& action);
    const std::map<std::string, std::shared_ptr<PopupAlertAction>>& get_popupalerts() const {
        return popups_;
    }

    // Drops the channel's colours and pop-up, marking each dropped action inactive.
    void clear_channel_states(const std::string& channel);

  private:
    // Most recent first.
    std::map<std::string, std::vector<std::shared_ptr<ColorAlertAction>>> color_stacks_;
    std::map<std::string, std::shared_ptr<PopupAlertAction>> popups_;
};

}  // namespace dravik
