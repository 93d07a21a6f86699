#pragma once
// The analysis screen's session list without widgets: the sessions opened for
// analysis, in the order opened, with their laps; at most four laps selected
// in all; and the preference that keeps both across restarts, saved one
// second after the last change.
//
// The preference is JSON text: {"sessions": {"<id>": {"selected_laps": [..]}}}.
// Its member order is the order the sessions were opened and decides which
// laps survive the limit, so it is read and written in that order ("9" stays
// before "10").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "live/source_ref.h"

namespace dravik {

class UserPrefs;

struct StoredSessionLaps {
    std::int64_t session_id = 0;
    std::vector<int> selected_laps;
    bool operator==(const StoredSessionLaps&) const = default;
};

// The preference in stored order. It is outside input: an entry whose id is
// not a whole number, or whose laps are not a list, is skipped, and so is a
// lap that is not a whole number; each skip adds a line to `problems`. Text
// that is not an object with a "sessions" object gives nothing and a line.
std::vector<StoredSessionLaps> read_selected_sessions_laps(const std::string& text,
                                                           std::vector<std::string>& problems);
std::string selected_sessions_laps_text(const std::vector<StoredSessionLaps>& sessions);

class SessionSelection {
  public:
    static constexpr std::size_t MAX_SELECTED_LAPS = 4;
    static constexpr int SAVE_DELAY_MS = 1000;
    static constexpr const char* MAX_LAPS_MESSAGE = "Max laps selected";

    // What restoring the list does: open these sessions in this order, then
    // select these laps.
    struct RestorePlan {
        std::vector<std::int64_t> sessions;
        std::vector<SourceRef> laps;
    };

    enum class SelectResult { changed, unchanged, refused_max, no_such_lap };

    SessionSelection(Clock& clock, UserPrefs& prefs) : clock_(clock), prefs_(prefs) {}
    SessionSelection(const SessionSelection&) = delete;
    SessionSelection& operator=(const SessionSelection&) = delete;

    // Reads the preference. Sessions not in `existing` (deleted meanwhile)
    // are dropped; at most MAX_SELECTED_LAPS laps, in stored order. Schedules
    // a save, so the preference loses what was dropped.
    RestorePlan plan_restore(const std::vector<std::int64_t>& existing);

    // Opens a session with its lap numbers (in order); a session already
    // open keeps its place and gets the new laps, and selected laps it no
    // longer has are deselected (returned).
    std::vector<SourceRef> open_session(std::int64_t session_id, std::vector<int> laps);
    // Closes a session; returns its laps that were selected, now deselected.
    std::vector<SourceRef> remove_session(std::int64_t session_id);
    // Ticks or unticks a lap of an open session. A fifth lap is refused
    // (the caller shows MAX_LAPS_MESSAGE and unticks the item).
    SelectResult select_lap(std::int64_t session_id, int lap, bool selected);

    bool is_open(std::int64_t session_id) const;
    bool is_selected(const SourceRef& lap) const;
    const std::vector<SourceRef>& selected_laps() const { return selected_; }
    std::size_t selected_count() const { return selected_.size(); }
    std::size_t session_count() const { return sessions_.size(); }
    std::vector<std::int64_t> open_sessions() const;
    // The laps of an open session, empty for one without laps ("No Laps").
    std::vector<int> session_laps(std::int64_t session_id) const;

    // The preference as it is saved now.
    std::string preference_text() const;
    // Writes a pending save at once (the application quits).
    void flush();
    bool save_pending() const { return save_pending_; }

  private:
    struct OpenSession {
        std::int64_t id;
        std::vector<int> laps;
    };
    const OpenSession* find(std::int64_t session_id) const;
    void schedule_save();
    void save();

    Clock& clock_;
    UserPrefs& prefs_;
    std::vector<OpenSession> sessions_;  // order opened
    std::vector<SourceRef> selected_;    // order selected
    bool save_pending_ = false;
    Subscription save_timer_;
};

}  // namespace dravik
