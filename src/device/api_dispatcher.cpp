#include "device/api_dispatcher.h"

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
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(name);
    if (it == listeners_.end()) return;
    std::erase_if(it->second, [id](const auto& entry) { return entry.first == id; });
    if (it->second.empty()) listeners_.erase(it);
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
            try {
                entry.second(message, source);
            } catch (const std::exception& e) {
                log::error("ApiDispatcher: Message Listener Exception for {}: {}", name, e.what());
            } catch (...) {
                log::error("ApiDispatcher: Message Listener Exception for {}", name);
            }
        }
        return;
    }
}

}  // namespace dravik
