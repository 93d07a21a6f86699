#pragma once
// The side panel's list of the sessions opened for analysis, each a
// collapsible entry with its laps; ticking a lap selects it for comparison.
// What is selected, the four-lap limit and the preference that keeps both
// are SessionSelection's (app/session_selection.h); this view shows them.
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/session_selection.h"
#include "core/subscription.h"
#include "live/source_ref.h"
#include "store/datastore_records.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace dravik {
class CachingAnalysisDatastore;
class UserPrefs;
}  // namespace dravik

namespace dravik::ui {

inline constexpr int SESSION_OPEN_STEP_MS = 100;  // between the sessions and laps restored
inline constexpr const char* NO_LAPS_TEXT = "No Laps";

class SessionListView : public QWidget {
    Q_OBJECT
  public:
    explicit SessionListView(QWidget* parent = nullptr);
    ~SessionListView() override;

    void set_datastore(CachingAnalysisDatastore* datastore) { datastore_ = datastore; }
    void set_settings(UserPrefs* prefs) { prefs_ = prefs; }
    // Restores the stored sessions and laps, 0.1 s apart; throws without a
    // datastore or settings.
    void init_view();
    bool initialized() const { return selection_ != nullptr; }

    std::function<void(const SourceRef&, bool selected)> on_lap_selection;
    std::function<void(const std::vector<Session>&)> on_sessions_loaded;
    std::function<void(const Session&)> on_edit_session;

    void append_session(const Session& session);
    // Retitles the session's entry.
    void update_session(const Session& session);
    // Removes the session when it is open; answers whether it was.
    bool session_deleted(const Session& session);
    // Removes and opens the session again, so its laps are read anew.
    void reload_session(const Session& session);
    void select_lap(std::int64_t session_id, int lap, bool selected);
    std::vector<SourceRef> get_selected_laps() const;
    std::size_t selected_count() const;
    std::size_t session_count() const;
    // The lap's tick box (null when it is not listed).
    QCheckBox* lap_item(const SourceRef& lap) const;
    // Writes a pending save of the selection now (quitting).
    void flush();

  private:
    struct Entry {
        Session session;
        QWidget* frame = nullptr;
        QLabel* title = nullptr;
        QWidget* laps = nullptr;
    };
    void remove_session(std::int64_t session_id);
    void lap_ticked(const SourceRef& lap, bool selected);
    void show_selected(const SourceRef& lap, bool selected);
    void report(const SourceRef& lap, bool selected);
    void update_hint();
    Entry* entry(std::int64_t session_id);

    CachingAnalysisDatastore* datastore_ = nullptr;
    UserPrefs* prefs_ = nullptr;
    std::unique_ptr<SessionSelection> selection_;
    std::vector<Entry> entries_;               // the order opened
    std::map<std::string, QCheckBox*> items_;  // by SourceRef::to_string()
    QVBoxLayout* list_;
    QLabel* hint_;
    std::vector<Subscription> restore_steps_;
    PostGuard posts_;
};

}  // namespace dravik::ui
