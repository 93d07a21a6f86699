#pragma once
// Routes each received message to the listeners of its name. Shared by the
// logger link and the cloud telemetry link, so both reach the same listeners.
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/event.h"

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

    ListenerId add_listener(const std::string& name, MessageListener listener);
    void remove_listener(const std::string& name, ListenerId id);
    // Calls the listeners of the first member name (in received order) that has
    // any; a listener's failure is logged and does not stop the others.
    void dispatch_msg(const Message& message, MessageSource* source);
    std::size_t listener_count(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    ListenerId last_id_ = 0;
    std::map<std::string, std::vector<std::pair<ListenerId, MessageListener>>> listeners_;
};

}  // namespace dravik
