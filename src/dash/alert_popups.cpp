/*
 * Keeps the list of pop-up alerts on show. DashboardAlerts::check fills it from channel samples
 * and their rules; text messages are parsed by parse_alertmessage and made into pop-ups by
 * text_alert. An alert enters through AlertPopups::add and leaves through remove, either directly
 * or by way of answer, which also replies to the sender. The squelched flag on the shared action
 * keeps an answered engine alert from coming back at the next check. Pending timers call back into
 * AlertPopups, so its destructor cancels them.
 */
#include "dash/alert_popups.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace dravik {

AlertPopups::~AlertPopups() {
    for (const auto& t : timeouts_) clock_.cancel(t.timer);
}

bool AlertPopups::is_question(const std::string& message) {
    return !message.empty() && message.back() == '?';
}

bool AlertPopups::add(PopupAlert alert) {
    // An alert without an action is refused as well, since answering it reads and writes the
    // action.
    if (is_displayed(alert.key) || !alert.action) return false;
    if (alert.reply) alert.reply({{"alertmsgAck", {{"id", alert.message_id}}}});
    if (alert.timeout_s) {
        const std::string key = alert.key;
        const TimerId timer = clock_.schedule_once(*alert.timeout_s * 1000, [this, key] {
            // The timer has fired, so its record goes first; otherwise remove() would cancel it
            // from inside its own callback.
            std::erase_if(timeouts_, [&](const Timeout& t) { return t.key == key; });
            answer(key, ALERT_ANSWER_NO_REPLY);
        });
        timeouts_.push_back({key, timer});
    }
    displayed_.push_back(std::move(alert));
    if (on_added) on_added(displayed_.back());
    return true;
}

bool AlertPopups::answer(const std::string& key, const std::string& answer) {
    auto it = std::find_if(displayed_.begin(), displayed_.end(),
                           [&](const PopupAlert& a) { return a.key == key; });
    if (it == displayed_.end()) return false;
    // A copy, because remove() erases the element and the reply is called after that.
    const PopupAlert alert = *it;
    alert.action->is_squelched = true;
    remove(key);
    if (alert.reply) alert.reply({{"alertmsgReply", {{"priority", 1}, {"message", answer}}}});
    return true;
}

bool AlertPopups::answer_current(bool positive) {
    if (displayed_.empty()) return false;
    const PopupAlert& current = displayed_.back();
    const std::string reply = !positive                              ? ALERT_ANSWER_NO
                              : is_question(current.action->message) ? ALERT_ANSWER_YES
                                                                     : ALERT_ANSWER_OK;
    return answer(current.key, reply);
}

bool AlertPopups::remove(const std::string& key) {
    auto it = std::find_if(displayed_.begin(), displayed_.end(),
                           [&](const PopupAlert& a) { return a.key == key; });
    if (it == displayed_.end()) return false;
    displayed_.erase(it);
    cancel_timeout(key);
    if (on_removed) on_removed(key);
    return true;
}

bool AlertPopups::is_displayed(const std::string& key) const {
    return std::any_of(displayed_.begin(), displayed_.end(),
                       [&](const PopupAlert& a) { return a.key == key; });
}

void AlertPopups::cancel_timeout(const std::string& key) {
    std::erase_if(timeouts_, [&](const Timeout& t) {
        if (t.key != key) return false;
        clock_.cancel(t.timer);
        return true;
    });
}

// state_ is declared before engine_ and so is already built when the engine receives it.
DashboardAlerts::DashboardAlerts(Clock& clock) : engine_(state_, clock), popups_(clock) {}

// A pop-up of the old rules stays on show until the next check finds its action gone.
void DashboardAlerts::set_rules(AlertRulesMap rules) {
    // Actions of the old rules leave the state with them.
    for (const auto& [channel, collection] : rules_) state_.clear_channel_states(channel);
    rules_ = std::move(rules);
}

void DashboardAlerts::check(const ChannelValueMap& sample) {
    for (const auto& [channel, value] : sample) {
        auto it = rules_.find(channel);
        if (it != rules_.end()) engine_.process_rules(&it->second, channel, value);
    }
    const auto& active = state_.get_popupalerts();
    for (const auto& [channel, action] : active) {
        if (!action || action->is_squelched || popups_.is_displayed(channel)) continue;
        PopupAlert alert;
        alert.key = channel;
        alert.action = action;
        alert.from_engine = true;
        popups_.add(std::move(alert));
    }
    // Keys are collected first because remove() erases from the list being walked here.
    std::vector<std::string> gone;
    for (const auto& alert : popups_.displayed()) {
        if (!alert.from_engine) continue;
        // Compares the action itself, not the channel. When a channel's active action changes from
        // A to B, the pop-up for A goes here and B is shown by the next check, since the loop
        // above skipped the key while A was on show.
        const bool still_active = std::any_of(active.begin(), active.end(), [&](const auto& entry) {
            return entry.second == alert.action;
        });
        if (!still_active) gone.push_back(alert.key);
    }
    for (const auto& key : gone) popups_.remove(key);
}

PopupAlert text_alert(const std::string& message, bool high_priority, int id,
                      AlertReplySender reply, const std::string& timeout_pref) {
    PopupAlert alert;
    alert.key = "vantor_" + std::to_string(id);
    alert.action = std::make_shared<PopupAlertAction>();
    alert.action->message = message;
    alert.reply = std::move(reply);
    alert.high_priority = high_priority;
    alert.message_id = id;
    int seconds = 0;
    const char* end = timeout_pref.data() + timeout_pref.size();
    // The whole text must be a number from 1 to 86400: "30" gives 30 seconds, while "", "30s", "0"
    // and "90000" leave the alert waiting. The limit also keeps the milliseconds in add() within a
    // 32-bit int: 86400 * 1000 is 86,400,000.
    const auto [ptr, ec] = std::from_chars(timeout_pref.data(), end, seconds);
    if (ec == std::errc() && ptr == end && seconds > 0 && seconds <= 24 * 3600)
        alert.timeout_s = seconds;
    return alert;
}

namespace {
// Gives none for 5.0 or "5": the JSON value must be stored as an integer.
std::optional<int> whole_number(const nlohmann::ordered_json& value) {
    if (value.is_number_integer()) {
        const auto v = value.get<long long>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
    }
    return std::nullopt;
}
}  // namespace

std::optional<TextAlertMessage> parse_alertmessage(const nlohmann::ordered_json& message) {
    const auto body = message.is_object() ? message.find("alertmessage") : message.end();
    if (!message.is_object() || body == message.end() || !body->is_object()) return std::nullopt;
    const auto text = body->find("message");
    if (text == body->end() || !text->is_string()) return std::nullopt;
    TextAlertMessage out;
    out.message = text->get<std::string>();
    const auto id = body->find("id");
    if (id == body->end() || !whole_number(*id)) return std::nullopt;
    out.id = *whole_number(*id);
    const auto priority = body->find("priority");
    // Either true or the integer 1 means high priority. A missing field, 2 or "1" leaves it
    // normal, since an empty optional does not equal 1.
    if (priority != body->end())
        out.high_priority =
            priority->is_boolean() ? priority->get<bool>() : whole_number(*priority) == 1;
    return out;
}

std::optional<ButtonPress> parse_button(const nlohmann::ordered_json& message) {
    const auto body = message.is_object() ? message.find("button") : message.end();
    if (!message.is_object() || body == message.end() || !body->is_object()) return std::nullopt;
    // The const operator[] needs the key to exist, so contains() is asked first.
    const auto id = body->contains("id") ? whole_number((*body)["id"]) : std::nullopt;
    const auto state = body->contains("state") ? whole_number((*body)["state"]) : std::nullopt;
    if (!id || !state) return std::nullopt;
    return ButtonPress{*id, *state};
}

}  // namespace dravik
