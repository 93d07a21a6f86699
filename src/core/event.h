#pragma once
// A named event with a list of listeners. Listeners are called in the order
// they subscribed; emitting works on a copy of the list, so a listener may
// subscribe or unsubscribe others (or itself) while it runs.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace dravik {

using ListenerId = std::uint64_t;

template <typename... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    ListenerId subscribe(Listener listener) {
        std::lock_guard lock(mutex_);
        const ListenerId id = ++last_id_;
        listeners_.emplace_back(id, std::move(listener));
        return id;
    }

    void unsubscribe(ListenerId id) {
        std::lock_guard lock(mutex_);
        std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
    }

    void clear() {
        std::lock_guard lock(mutex_);
        listeners_.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return listeners_.size();
    }

    void emit(Args... args) const {
        std::vector<std::pair<ListenerId, Listener>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = listeners_;
        }
        for (const auto& entry : snapshot) entry.second(args...);
    }

private:
    mutable std::mutex mutex_;
    ListenerId last_id_ = 0;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
};

}  // namespace dravik
