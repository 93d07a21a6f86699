#include "device/api_dispatcher.h"

#include <algorithm>

#include "core/logging.h"

namespace dravik {

ApiDispatcher& ApiDispatcher::get_instance() {
    static ApiDispatcher instance;
    return instance;
}

ListenerId ApiDispatcher::add_listener(const std::string& name, MessageListener listener) {
    std::lock_guard lock(mutex_);
    const ListenerId id = ++last_id_;
    listeners_[name].emplace_back(id, std::move(listener));
    return id;
}

void ApiDispatcher::remove_listener(const std::string& name, ListenerId id) {
    std::unique_lock lock(mutex_);
    auto it = listeners_.find(name);
    if (it != listeners_.end()) {
        std::erase_if(it->second, [id](const auto& entry) { return entry.first == id; });
        if (it->second.empty()) listeners_.erase(it);
    }
    // Whatever the listener captured may be destroyed once we return.
    const auto self = std::this_thread::get_id();
    call_done_.wait(lock, [this, id, self] {
        auto [first, last] = running_.equal_range(id);
        return std::none_of(first, last,
                            [self](const auto& entry) { return entry.second != self; });
    });
}

bool ApiDispatcher::registered(const std::string& name, ListenerId id) const {
    auto it = listeners_.find(name);
    return it != listeners_.end() &&
           std::any_of(it->second.begin(), it->second.end(),
                       [id](const auto& entry) { return entry.first == id; });
}

std::size_t ApiDispatcher::listener_count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(name);
    return it == listeners_.end() ? 0 : it->second.size();
}

void ApiDispatcher::dispatch_msg(const Message& message, MessageSource* source) {
    if (!message.is_object()) return;
    for (auto member = message.begin(); member != message.end(); ++member) {
        const std::string& name = member.key();
        log::debug("ApiDispatcher: processing message: {}", name);
        std::vector<std::pair<ListenerId, MessageListener>> snapshot;
        {
            std::lock_guard lock(mutex_);
            auto it = listeners_.find(name);
            if (it == listeners_.end() || it->second.empty()) continue;
            snapshot = it->second;
        }
        for (const auto& entry : snapshot) {
            std::multimap<ListenerId, std::thread::id>::iterator call;
            {
                // Removed since the snapshot was taken: skip it.
                std::lock_guard lock(mutex_);
                if (!registered(name, entry.first)) continue;
                call = running_.emplace(entry.first, std::this_thread::get_id());
            }
            try {
                entry.second(message, source);
            } catch (const std::exception& e) {
                log::error("ApiDispatcher: Message Listener Exception for {}: {}", name, e.what());
            } catch (...) {
                log::error("ApiDispatcher: Message Listener Exception for {}", name);
            }
            {
                std::lock_guard lock(mutex_);
                running_.erase(call);
            }
            call_done_.notify_all();
        }
        return;
    }
}

}  // namespace dravik
