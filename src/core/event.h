#pragma once
// A named event with a list of listeners. Listeners are called in the order
// they subscribed; emitting works on a copy of the list, so a listener may
// subscribe or unsubscribe others (or itself) while it runs.
//
// The listener list lives in shared state, so a scoped `Subscription` can
// outlive the event: unsubscribing from an event that is already gone does
// nothing instead of touching freed memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace dravik {

using ListenerId = std::uint64_t;

template <typename... Args>
class Event {
    struct State {
        std::mutex mutex;
        ListenerId last_id = 0;
        std::vector<std::pair<ListenerId, std::function<void(Args...)>>> listeners;

        void remove(ListenerId id) {
            std::lock_guard lock(mutex);
            std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
        }
    };

  public:
    using Listener = std::function<void(Args...)>;

    // Unsubscribes when destroyed or reset, if the event still exists.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(std::weak_ptr<State> state, ListenerId id)
            : state_(std::move(state)), id_(id) {}
        Subscription(Subscription&& other) noexcept
            : state_(std::move(other.state_)), id_(other.id_) {
            other.id_ = 0;
        }
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                state_ = std::move(other.state_);
                id_ = other.id_;
                other.id_ = 0;
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        void reset() {
            if (auto state = state_.lock()) state->remove(id_);
            state_.reset();
            id_ = 0;
        }
        bool active() const { return !state_.expired() && id_ != 0; }

      private:
        std::weak_ptr<State> state_;
        ListenerId id_ = 0;
    };

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    ListenerId subscribe(Listener listener) {
        std::lock_guard lock(state_->mutex);
        const ListenerId id = ++state_->last_id;
        state_->listeners.emplace_back(id, std::move(listener));
        return id;
    }

    // For subscribers that may outlive the event.
    [[nodiscard]] Subscription subscribe_scoped(Listener listener) {
        return Subscription(state_, subscribe(std::move(listener)));
    }

    void unsubscribe(ListenerId id) { state_->remove(id); }

    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->listeners.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->listeners.size();
    }

    void emit(Args... args) const {
        std::vector<std::pair<ListenerId, Listener>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot = state_->listeners;
        }
        for (const auto& entry : snapshot) entry.second(args...);
    }

  private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace dravik
