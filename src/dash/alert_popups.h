#pragma once
// The dashboard's alerts without widgets: the rule check that drives the
// alert engine every tick, and the pop-ups on show with what answering,
// acknowledging and timing them out sends back to where they came from.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "live/alert_engine.h"
#include "live/alert_prefs.h"
#include "live/dashboard_state.h"
#include "live/data_bus.h"

namespace dravik {

// Sends a message back to an alert's source. Empty for sources that take no
// replies (the alert engine).
using AlertReplySender = std::function<void(const nlohmann::ordered_json&)>;

struct PopupAlert {
    std::string key;
    std::shared_ptr<PopupAlertAction> action;
    AlertReplySender reply;
    bool from_engine = false;
    bool high_priority = false;
    int message_id = 0;
    std::optional<int> timeout_s;  // "NO REPLY" after this long; none: waits
};

inline constexpr const char* ALERT_ANSWER_OK = "OK";
inline constexpr const char* ALERT_ANSWER_YES = "YES";
inline constexpr const char* ALERT_ANSWER_NO = "NO";
inline constexpr const char* ALERT_ANSWER_NO_REPLY = "NO REPLY";

class AlertPopups {
  public:
    explicit AlertPopups(Clock& clock) : clock_(clock) {}
    ~AlertPopups();
    AlertPopups(const AlertPopups&) = delete;
    AlertPopups& operator=(const AlertPopups&) = delete;

    // A message ending in "?" is answered YES or NO, any other with OK.
    static bool is_question(const std::string& message);

    // Shows the alert unless its key is on show; acknowledges it to its
    // source and starts its time-out. False when it was already on show.
    bool add(PopupAlert alert);
    // Sends {"alertmsgReply": {"priority": 1, "message": answer}}, silences
    // the action and takes the alert off. False for a key not on show.
    bool answer(const std::string& key, const std::string& answer);
    // The newest alert answered positively (OK, or YES for a question) or NO.
    bool answer_current(bool positive);
    // Takes the alert off without a reply.
    bool remove(const std::string& key);

    bool is_displayed(const std::string& key) const;
    const std::vector<PopupAlert>& displayed() const { return displayed_; }

    std::function<void(const PopupAlert&)> on_added;
    std::function<void(const std::string& key)> on_removed;

  private:
    struct Timeout {
        std::string key;
        TimerId timer;
    };
    void cancel_timeout(const std::string& key);

    Clock& clock_;
    std::vector<PopupAlert> displayed_;  // oldest first
    std::vector<Timeout> timeouts_;
};

// The rule check the dashboard runs every ALERT_ENGINE_INTERVAL_MS: the
// channels of the current sample through their rules, then the engine's
// pop-ups brought in step with the dashboard state.
class DashboardAlerts {
  public:
    static constexpr int ALERT_ENGINE_INTERVAL_MS = 100;

    DashboardAlerts(Clock& clock);

    void set_rules(AlertRulesMap rules);
    const AlertRulesMap& rules() const { return rules_; }
    void check(const ChannelValueMap& sample);

    DashboardState& state() { return state_; }
    AlertPopups& popups() { return popups_; }

  private:
    DashboardState state_;
    AlertEngine engine_;
    AlertPopups popups_;
    AlertRulesMap rules_;
};

// A text alert sent by the logger or the cloud service, as its pop-up
// ("vantor_{id}"). The time-out is "pittocaralerts_timeout" (as stored:
// text) when that is a whole number of seconds; otherwise it waits.
PopupAlert text_alert(const std::string& message, bool high_priority, int id,
                      AlertReplySender reply, const std::string& timeout_pref);

// {"alertmessage": {"message": text, "priority": p, "id": n}}; null when the
// object, a text message or a whole-number id is missing.
struct TextAlertMessage {
    std::string message;
    bool high_priority = false;  // priority 1
    int id = 0;
};
std::optional<TextAlertMessage> parse_alertmessage(const nlohmann::ordered_json& message);

// {"button": {"id": n, "state": s}}; null when malformed.
struct ButtonPress {
    int id = 0;
    int state = 0;
};
std::optional<ButtonPress> parse_button(const nlohmann::ordered_json& message);

}  // namespace dravik
