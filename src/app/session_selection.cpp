/*
 * Keeps which sessions are open and which of their laps are selected, and stores both as JSON in
 * one preference. A selected lap always belongs to an open session and is in its lap list;
 * open_session(), remove_session() and select_lap() keep sessions_ and selected_ in step. Changes
 * only call schedule_save(); the timer or flush() then writes the state of that moment.
 * plan_restore() reads the stored text back but leaves opening and selecting to its caller.
 */
#include "app/session_selection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/user_prefs.h"

namespace dravik {

namespace {

// The whole text must be the number: "12" gives 12, while "12a", an empty text or a value beyond
// 64 bits gives nullopt.
std::optional<std::int64_t> whole_id(const std::string& text) {
    std::int64_t id = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return id;
}

std::optional<int> whole_lap(const nlohmann::ordered_json& value) {
    if (!value.is_number()) return std::nullopt;
    const double lap = value.get<double>();
    // Accepts 3.0 as lap 3 and refuses 2.5. The range is tested before the cast because converting
    // a double that int cannot hold is undefined.
    if (!std::isfinite(lap) || std::floor(lap) != lap || lap < std::numeric_limits<int>::min() ||
        lap > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(lap);
}

// Moves the laps `drop` picks out of `laps`, both keeping their order.
template <typename Pred>
std::vector<SourceRef> take_laps(std::vector<SourceRef>& laps, Pred drop) {
    // The laps to keep come first and `kept` marks where the others begin; those are copied out
    // before erase() destroys them.
    const auto kept = std::stable_partition(laps.begin(), laps.end(),
                                            [&drop](const SourceRef& lap) { return !drop(lap); });
    std::vector<SourceRef> taken(kept, laps.end());
    laps.erase(kept, laps.end());
    return taken;
}

}  // namespace

// Salvages what it can: an unreadable root gives an empty list, a bad entry loses that session, a
// bad lap only that lap. Each loss appends a line to `problems`. A session whose laps were all
// skipped is still returned, without laps.
std::vector<StoredSessionLaps> read_selected_sessions_laps(const std::string& text,
                                                           std::vector<std::string>& problems) {
    std::vector<StoredSessionLaps> stored;
    nlohmann::ordered_json root;
    try {
        root = read_ordered_json(text);
    } catch (const std::exception& e) {
        problems.push_back(std::string("selected sessions unreadable: ") + e.what());
        return stored;
    }
    const auto sessions = root.is_object() ? root.find("sessions") : root.end();
    if (!root.is_object() || sessions == root.end() || !sessions->is_object()) {
        problems.push_back("selected sessions: no \"sessions\" object");
        return stored;
    }
    for (const auto& item : sessions->items()) {
        const std::string& key = item.key();
        const auto& entry = item.value();
        const auto id = whole_id(key);
        const auto laps = entry.is_object() ? entry.find("selected_laps") : entry.end();
        if (!id || !entry.is_object() || laps == entry.end() || !laps->is_array()) {
            problems.push_back("selected sessions: entry \"" + key + "\" skipped");
            continue;
        }
        StoredSessionLaps session{*id, {}};
        for (const auto& value : *laps) {
            if (const auto lap = whole_lap(value))
                session.selected_laps.push_back(*lap);
            else
                problems.push_back("selected sessions: lap " + value.dump() + " of session " + key +
                                   " skipped");
        }
        stored.push_back(std::move(session));
    }
    return stored;
}

// Session 12 with laps 1 and 3 gives {"sessions":{"12":{"selected_laps":[1,3]}}}, the form
// read_selected_sessions_laps() takes. Sessions keep the order given, as ordered_json keeps
// insertion order.
std::string selected_sessions_laps_text(const std::vector<StoredSessionLaps>& sessions) {
    nlohmann::ordered_json by_id = nlohmann::ordered_json::object();
    for (const auto& session : sessions)
        by_id[std::to_string(session.session_id)] = {{"selected_laps", session.selected_laps}};
    return nlohmann::ordered_json{{"sessions", by_id}}.dump();
}

SessionSelection::RestorePlan SessionSelection::plan_restore(
    const std::vector<std::int64_t>& existing) {
    std::vector<std::string> problems;
    const auto stored =
        read_selected_sessions_laps(prefs_.get_pref(prefs::kSelectedSessionsLaps.section,
                                                    prefs::kSelectedSessionsLaps.option, "{}"),
                                    problems);
    for (const auto& problem : problems) log::warning("SessionListView: {}", problem);
    RestorePlan plan;
    for (const auto& session : stored) {
        if (std::find(existing.begin(), existing.end(), session.session_id) == existing.end())
            continue;
        // Different keys can give one id, as "7" and "07" do; the first entry wins and the laps of
        // a later one are ignored.
        if (std::find(plan.sessions.begin(), plan.sessions.end(), session.session_id) !=
            plan.sessions.end())
            continue;
        plan.sessions.push_back(session.session_id);
        for (int lap : session.selected_laps) {
            const SourceRef ref(lap, session.session_id);
            // The limit counts over all sessions, so the laps stored last are left out, though
            // their session is still planned.
            if (plan.laps.size() < MAX_SELECTED_LAPS &&
                std::find(plan.laps.begin(), plan.laps.end(), ref) == plan.laps.end())
                plan.laps.push_back(ref);
        }
    }
    // This save writes what is open when it fires, not the plan, so the plan has to be applied
    // before SAVE_DELAY_MS runs out or the current state replaces the stored one.
    schedule_save();
    return plan;
}

// Opening an open session again replaces its lap list and returns the selected laps the new list
// lacks: with 2 and 5 selected, a new list of 1, 2, 3 returns lap 5.
std::vector<SourceRef> SessionSelection::open_session(std::int64_t session_id,
                                                      std::vector<int> laps) {
    std::vector<SourceRef> dropped;
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [session_id](const OpenSession& s) { return s.id == session_id; });
    if (it == sessions_.end()) {
        sessions_.push_back({session_id, std::move(laps)});
    } else {
        it->laps = std::move(laps);
        const auto& kept = it->laps;
        dropped = take_laps(selected_, [session_id, &kept](const SourceRef& lap) {
            return lap.session_id() == session_id &&
                   std::find(kept.begin(), kept.end(), lap.lap) == kept.end();
        });
    }
    schedule_save();
    return dropped;
}

std::vector<SourceRef> SessionSelection::remove_session(std::int64_t session_id) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [session_id](const OpenSession& s) { return s.id == session_id; });
    if (it == sessions_.end()) return {};
    sessions_.erase(it);
    auto deselected = take_laps(
        selected_, [session_id](const SourceRef& lap) { return lap.session_id() == session_id; });
    schedule_save();
    return deselected;
}

SessionSelection::SelectResult SessionSelection::select_lap(std::int64_t session_id, int lap,
                                                            bool selected) {
    const OpenSession* session = find(session_id);
    if (!session ||
        std::find(session->laps.begin(), session->laps.end(), lap) == session->laps.end())
        return SelectResult::no_such_lap;
    const SourceRef ref(lap, session_id);
    const auto it = std::find(selected_.begin(), selected_.end(), ref);
    // Comes before the limit test, so selecting a lap that is already selected gives unchanged
    // even when the selection is full.
    if ((it != selected_.end()) == selected) return SelectResult::unchanged;
    if (selected) {
        if (selected_.size() >= MAX_SELECTED_LAPS) return SelectResult::refused_max;
        selected_.push_back(ref);
    } else {
        selected_.erase(it);
    }
    schedule_save();
    return SelectResult::changed;
}

bool SessionSelection::is_open(std::int64_t session_id) const { return find(session_id); }

bool SessionSelection::is_selected(const SourceRef& lap) const {
    return std::find(selected_.begin(), selected_.end(), lap) != selected_.end();
}

std::vector<std::int64_t> SessionSelection::open_sessions() const {
    std::vector<std::int64_t> ids;
    for (const auto& session : sessions_) ids.push_back(session.id);
    return ids;
}

// An unknown session and one without laps both give an empty list; is_open() tells them apart.
std::vector<int> SessionSelection::session_laps(std::int64_t session_id) const {
    const OpenSession* session = find(session_id);
    return session ? session->laps : std::vector<int>{};
}

// Lists every open session, even one with no lap selected, so that it is reopened too. The order
// in which laps were selected is not stored.
std::string SessionSelection::preference_text() const {
    std::vector<StoredSessionLaps> stored;
    for (const auto& session : sessions_) {
        StoredSessionLaps entry{session.id, {}};
        // Laps in lap order within a session, as the list shows them.
        for (int lap : session.laps)
            if (is_selected(SourceRef(lap, session.id))) entry.selected_laps.push_back(lap);
        stored.push_back(std::move(entry));
    }
    return selected_sessions_laps_text(stored);
}

// Writes a pending change now instead of waiting for the timer; without one the preference is left
// alone.
void SessionSelection::flush() {
    if (save_pending_) save();
}

// The pointer leads into sessions_, so use it before that list changes.
const SessionSelection::OpenSession* SessionSelection::find(std::int64_t session_id) const {
    for (const auto& session : sessions_)
        if (session.id == session_id) return &session;
    return nullptr;
}

void SessionSelection::schedule_save() {
    save_pending_ = true;
    save_timer_ = clock_.schedule_once_scoped(SAVE_DELAY_MS, [this] { save(); });
}

void SessionSelection::save() {
    // Cleared here because both the timer and flush() end up in this method; a later flush() then
    // writes only if something changed since.
    save_pending_ = false;
    save_timer_.reset();
    const std::string text = preference_text();
    log::debug("SessionListView: saving selected sessions {}", text);
    prefs_.set_pref(prefs::kSelectedSessionsLaps.section, prefs::kSelectedSessionsLaps.option,
                    text);
}

}  // namespace dravik
