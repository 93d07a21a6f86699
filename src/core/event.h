#pragma once
// A named event with a list of listeners. Listeners are called in the order
// they subscribed; a listener may subscribe or unsubscribe others (or itself)
// while it runs, and one unsubscribed meanwhile is not called.
//
// A scoped `Subscription` can outlive the event: ending a subscription to an
// event that is already gone does nothing instead of touching freed memory.
#include <utility>

#include "core/subscription.h"

namespace dravik {

template <typename... Args>
class Event {
  public:
    using Listener = std::function<void(Args...)>;
    using Subscription = dravik::Subscription;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // For listeners that live as long as the event (its owner's own parts):
    // they stay until clear().
    void subscribe(Listener listener) { listeners_.add_permanent(std::move(listener)); }

    // For subscribers that may go first.
    [[nodiscard]] Subscription subscribe_scoped(Listener listener) {
        return listeners_.add(std::move(listener));
    }

    void clear() { listeners_.clear(); }
    std::size_t size() const { return listeners_.size(); }
    void emit(Args... args) const { listeners_.emit(args...); }

  private:
    ListenerList<Args...> listeners_;
};

}  // namespace dravik
