/*
 * Keeps the raised colours of each channel as a stack and its pop-up as a single slot. Clearing
 * compares pointers, so the caller must pass the very action object it raised; an equal copy
 * clears nothing.
 */
#include "live/dashboard_state.h"

#include <algorithm>

namespace dravik {

void DashboardState::set_channel_color(const std::string& channel,
                                       std::shared_ptr<ColorAlertAction> action) {
    auto& stack = color_stacks_[channel];
    // The front is what get_gauge_color returns. If A and then B are raised, B shows, and clearing
    // B brings A back.
    stack.insert(stack.begin(), std::move(action));
}

std::shared_ptr<ColorAlertAction> DashboardState::get_gauge_color(
    const std::string& channel) const {
    const auto it = color_stacks_.find(channel);
    return it == color_stacks_.end() || it->second.empty() ? nullptr : it->second.front();
}

void DashboardState::clear_channel_color(const std::string& channel,
                                         const std::shared_ptr<ColorAlertAction>& action) {
    const auto it = color_stacks_.find(channel);
    if (it == color_stacks_.end()) return;
    auto& stack = it->second;
    const auto found = std::find(stack.begin(), stack.end(), action);
    // Removes one entry only, so an action pushed twice has to be cleared twice.
    if (found != stack.end()) stack.erase(found);
    if (stack.empty()) color_stacks_.erase(it);
}

void DashboardState::set_popupalert(const std::string& channel,
                                    std::shared_ptr<PopupAlertAction> action) {
    popups_[channel] = std::move(action);
}

void DashboardState::clear_popupalert(const std::string& channel,
                                      const std::shared_ptr<PopupAlertAction>& action) {
    const auto it = popups_.find(channel);
    // A newer pop-up may have replaced this one, and a late clear of the old action must not take
    // it down.
    if (it != popups_.end() && it->second == action) popups_.erase(it);
}

void DashboardState::clear_channel_states(const std::string& channel) {
    if (const auto it = color_stacks_.find(channel); it != color_stacks_.end()) {
        for (const auto& action : it->second) action->is_active = false;
        color_stacks_.erase(it);
    }
    if (const auto it = popups_.find(channel); it != popups_.end()) {
        it->second->is_active = false;
        popups_.erase(it);
    }
}

}  // namespace dravik
