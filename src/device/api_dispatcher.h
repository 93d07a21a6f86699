#pragma once
// Routes each received message to the listeners of its name. Shared by the
// logger link and the cloud telemetry link, so both reach the same listeners.
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/subscription.h"

namespace dravik {

using Message = nlohmann::ordered_json;

// Whatever a message came from (the device API, the telemetry link).
class MessageSource {
  public:
    virtual ~MessageSource() = default;
};

using MessageListener = std::function<void(const Message&, MessageSource*)>;

class ApiDispatcher {
  public:
    static ApiDispatcher& get_instance();

    // The listener stays until the subscription ends. Once it has ended the
    // listener is never called again: a call running on another thread is
    // waited for (a listener may end its own subscription).
    [[nodiscard]] Subscription add_listener(const std::string& name, MessageListener listener);
    // Ends the subscription; one that is not registered does nothing.
    void remove_listener(const std::string& name, Subscription& subscription);
    // Calls the listeners of the first member name (in received order) that has
    // any; a listener's failure is logged and does not stop the others.
    void dispatch_msg(const Message& message, MessageSource* source);
    std::size_t listener_count(const std::string& name) const;

  private:
    using Listeners = ListenerList<const Message&, MessageSource*>;
    // The list of a name, made on first use (names come from code, not messages).
    std::shared_ptr<Listeners> listeners_of(const std::string& name) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Listeners>> listeners_;
};

}  // namespace dravik
