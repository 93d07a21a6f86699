#pragma once
// Routes each received message to the listeners of its name. Shared by the
// logger link and the cloud telemetry link, so both reach the same listeners.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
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
    // Once this returns the listener is never called again: a call running on
    // another thread is waited for (a listener may remove itself).
    void remove_listener(const std::string& name, ListenerId id);
    // Calls the listeners of the first member name (in received order) that has
    // any; a listener's failure is logged and does not stop the others.
    void dispatch_msg(const Message& message, MessageSource* source);
    std::size_t listener_count(const std::string& name) const;

  private:
    bool registered(const std::string& name, ListenerId id) const;  // mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable call_done_;
    ListenerId last_id_ = 0;
    std::map<std::string, std::vector<std::pair<ListenerId, MessageListener>>> listeners_;
    std::multimap<ListenerId, std::thread::id> running_;  // calls in progress
};

}  // namespace dravik
