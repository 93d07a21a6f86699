/*
 * Keeps one shared listener list per message name and hands a message to the list of the first
 * member that has listeners. The mutex guards just the map of names; adding to a list and calling
 * its listeners happen outside it, so a listener may use the dispatcher again.
 */
#include "device/api_dispatcher.h"

#include "core/logging.h"

namespace dravik {

ApiDispatcher& ApiDispatcher::get_instance() {
    static ApiDispatcher instance;
    return instance;
}

std::shared_ptr<ApiDispatcher::Listeners> ApiDispatcher::listeners_of(
    const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(name);
    // The returned shared pointer keeps the list alive after the mutex is released.
    return it == listeners_.end() ? nullptr : it->second;
}

Subscription ApiDispatcher::add_listener(const std::string& name, MessageListener listener) {
    std::shared_ptr<Listeners> listeners;
    {
        std::lock_guard lock(mutex_);
        auto& slot = listeners_[name];
        if (!slot) slot = std::make_shared<Listeners>();
        listeners = slot;
    }
    return listeners->add(std::move(listener));
}

void ApiDispatcher::remove_listener(const std::string&, Subscription& subscription) {
    subscription.reset();
}

std::size_t ApiDispatcher::listener_count(const std::string& name) const {
    const auto listeners = listeners_of(name);
    return listeners ? listeners->size() : 0;
}

void ApiDispatcher::dispatch_msg(const Message& message, MessageSource* source) {
    if (!message.is_object()) return;
    for (auto member = message.begin(); member != message.end(); ++member) {
        const std::string& name = member.key();
        log::debug("ApiDispatcher: processing message: {}", name);
        const auto listeners = listeners_of(name);
        Listeners::Snapshot snapshot;
        if (!listeners || !listeners->refresh(snapshot)) continue;
        Listeners::call_each(snapshot, [&](const auto& listener) {
            try {
                // Listeners get the whole message, not the member's value, and look up their own
                // name in it.
                listener(message, source);
            } catch (const std::exception& e) {
                log::error("ApiDispatcher: Message Listener Exception for {}: {}", name, e.what());
            } catch (...) {
                log::error("ApiDispatcher: Message Listener Exception for {}", name);
            }
        });
        // One name is served per message. With listeners for "b" and "c" but none for "a", a
        // message with members a, b, c reaches those of "b" alone.
        return;
    }
}

}  // namespace dravik
