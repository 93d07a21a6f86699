#pragma once
// The sessions dialog's list: one painted entry per stored session (name, lap
// count and age, notes, and the five action icons), so that hundreds of
// sessions list at once. A press on an icon reports its action.
#include <QListView>
#include <functional>
#include <vector>

#include "store/datastore_records.h"

namespace dravik::ui {

class SessionEntryModel;

class SessionEntryList : public QListView {
    Q_OBJECT
  public:
    static constexpr int ROW_HEIGHT = 72;
    static constexpr int ACTION_SIZE = 40;
    enum Action { select_for_analysis, edit, export_session, recalculate, remove, action_count };
    // The action's tool tip, which also names it.
    static const char* action_tip(int action);

    explicit SessionEntryList(QWidget* parent = nullptr);

    // The entries, in order; ages are taken against `now` (local wall-clock seconds).
    void set_sessions(std::vector<Session> sessions, double now);
    const std::vector<Session>& sessions() const;
    // The line under the session's name as shown: "N laps" and its age.
    QString details_of(std::int64_t session_id) const;
    // Where the action's icon of the session is, in the viewport (null point when not listed).
    QPoint action_point(std::int64_t session_id, int action) const;

    std::function<void(const Session&, int action)> on_action;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    // The action under a point of the viewport, or -1.
    int action_at(const QModelIndex& index, const QPoint& at) const;
    SessionEntryModel* model_;
};

}  // namespace dravik::ui
