/*
 * Shows sessions as a flat list of custom-drawn rows, each with a strip of action icons, and
 * reports which icon was used on which session. set_sessions() fills the model, the delegate
 * paints from the model's session records and prepared detail texts, and mouse and tooltip events
 * are traced back to an action number. The icons are not widgets: painting, hit testing and
 * action_point() all get their places from action_rect(), so they agree only while each passes it
 * the same inset row.
 */
#include "ui/analysis/session_entry_list.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "store/session_text.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
// The position in this array is the action number, shared with kTips and passed to on_action, so
// the two arrays must keep the same order.
constexpr char32_t kGlyphs[] = {0xF067, 0xF040, 0xF093, 0xF021, 0xF1F8};
constexpr const char* kTips[] = {"Select for Analysis", "Edit Session", "Export Session",
                                 "Recalculate laps", "Delete Session"};
constexpr int kMargin = 8;

// Places the icons from the right edge inwards: the last action ends kMargin inside the row, and
// each earlier one lies a further size + 6 to the left.
QRect action_rect(const QRect& row, int action) {
    const int size = SessionEntryList::ACTION_SIZE;
    const int right =
        row.right() - kMargin - (SessionEntryList::action_count - 1 - action) * (size + 6);
    // The right edge of a QRect is inclusive, hence the + 1: with a right edge of 391 and a size
    // of 40, say, left is 352 and the icon covers 352 to 391.
    return {right - size + 1, row.center().y() - size / 2, size, size};
}
}  // namespace

// The sessions and their ages as shown.
class SessionEntryModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    // Replaces the whole list between the reset calls, so the view drops its old indices. The ages
    // are worked out once against now and do not advance until the next call.
    void set(std::vector<Session> sessions, double now) {
        beginResetModel();
        sessions_ = std::move(sessions);
        details_.clear();
        for (const auto& s : sessions_)
            details_.push_back(
                QString::number(s.lap_count) + QStringLiteral(" laps   ") +
                QString::fromStdString(s.date ? session_age_text(*s.date, now) : ""));
        endResetModel();
    }
    const std::vector<Session>& sessions() const { return sessions_; }
    const QString& details(int row) const { return details_[static_cast<std::size_t>(row)]; }
    int rowCount(const QModelIndex& parent) const override {
        // A flat list has no children, so only the invalid root index has rows.
        return parent.isValid() ? 0 : static_cast<int>(sessions_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Only the name is offered through roles. The delegate reads the other values from
        // sessions() and details() directly.
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        return QString::fromStdString(sessions_[static_cast<std::size_t>(index.row())].name);
    }

  private:
    std::vector<Session> sessions_;
    std::vector<QString> details_;
};

namespace {

// Paints a row from the model's records, found by row number, and not through data().
class SessionEntryDelegate : public QStyledItemDelegate {
  public:
    SessionEntryDelegate(SessionEntryModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), SessionEntryList::ROW_HEIGHT};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Session& s = model_.sessions()[static_cast<std::size_t>(index.row())];
        // Leaves a gap of 2 px above and below. action_at() and action_point() apply the same
        // inset; changing it here alone would move the icons away from their hit areas.
        const QRect row = option.rect.adjusted(0, 2, 0, -2);
        p->save();
        p->fillRect(row, to_qcolor(ColorScheme::get_medium_background()));
        // The text stops kMargin short of the first icon, and longer names and notes are elided to
        // that width.
        const int text_right = action_rect(row, 0).left() - kMargin;
        const QRect text(row.left() + kMargin, row.top() + 4, text_right - row.left() - kMargin,
                         row.height() - 8);
        const QFont name_font = text_font(16);
        const QFont small = text_font(13);
        const QFontMetrics name_metrics(name_font), small_metrics(small);
        p->setFont(name_font);
        p->setPen(to_qcolor(ColorScheme::get_accent()));
        p->drawText(
            text.left(), text.top() + name_metrics.ascent(),
            name_metrics.elidedText(QString::fromStdString(s.name), Qt::ElideRight, text.width()));
        p->setFont(small);
        p->setPen(to_qcolor(ColorScheme::get_secondary_text()));
        // drawText() takes a baseline, so the ascent is added to the top of the line: a text top
        // of 6, a name height of 20 and an ascent of 12 put it at 38.
        int y = text.top() + name_metrics.height() + small_metrics.ascent();
        p->drawText(text.left(), y, model_.details(index.row()));
        // Notes are optional and take a third line; without them the space below the details stays
        // empty.
        if (!s.notes.empty()) {
            y += small_metrics.height();
            p->setPen(to_qcolor(ColorScheme::get_light_primary_text()));
            p->drawText(text.left(), y,
                        small_metrics.elidedText(QString::fromStdString(s.notes), Qt::ElideRight,
                                                 text.width()));
        }
        p->setFont(icon_font(ACTION_GLYPH_PX));
        p->setPen(to_qcolor(ColorScheme::get_light_primary_text()));
        for (int a = 0; a < SessionEntryList::action_count; ++a)
            p->drawText(action_rect(row, a), Qt::AlignCenter, icon_text(kGlyphs[a]));
        p->restore();
    }

  private:
    static constexpr int ACTION_GLYPH_PX = 20;
    SessionEntryModel& model_;
};

}  // namespace

// A number outside the range gives an empty string, so kTips is not read past its ends.
const char* SessionEntryList::action_tip(int action) {
    return action >= 0 && action < action_count ? kTips[action] : "";
}

SessionEntryList::SessionEntryList(QWidget* parent) : QListView(parent) {
    model_ = new SessionEntryModel(this);
    setModel(model_);
    setItemDelegate(new SessionEntryDelegate(*model_, this));
    // Lets the view measure one row and use that size for them all, which holds because sizeHint()
    // gives a fixed height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
}

void SessionEntryList::set_sessions(std::vector<Session> sessions, double now) {
    model_->set(std::move(sessions), now);
    doItemsLayout();  // now rather than on a timer: the next paint shows the entries
}

// The reference is to the model's own vector, whose contents the next set_sessions() replaces.
const std::vector<Session>& SessionEntryList::sessions() const { return model_->sessions(); }

// Searches by id, since row numbers change with each new list; an id that is not listed gives an
// empty string.
QString SessionEntryList::details_of(std::int64_t session_id) const {
    const auto& all = model_->sessions();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].session_id == session_id) return model_->details(static_cast<int>(i));
    return {};
}

// The centre of an icon in viewport coordinates, at the current scroll position. A session that is
// not listed gives a default point, (0, 0). The action number is not checked here.
QPoint SessionEntryList::action_point(std::int64_t session_id, int action) const {
    const auto& all = model_->sessions();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].session_id == session_id) {
            const QRect row = visualRect(model_->index(static_cast<int>(i))).adjusted(0, 2, 0, -2);
            return action_rect(row, action).center();
        }
    return {};
}

// Returns -1 for a point outside the rows, in the gap between rows, on the text or between two
// icons.
int SessionEntryList::action_at(const QModelIndex& index, const QPoint& at) const {
    if (!index.isValid()) return -1;
    const QRect row = visualRect(index).adjusted(0, 2, 0, -2);
    for (int a = 0; a < action_count; ++a)
        if (action_rect(row, a).contains(at)) return a;
    return -1;
}

void SessionEntryList::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const int action = action_at(index, at);
    if (action < 0 || !on_action) return;
    // A copy, because the handler may call set_sessions(), which would replace the record a
    // reference points to.
    const Session session = model_->sessions()[static_cast<std::size_t>(index.row())];
    on_action(session, action);
}

bool SessionEntryList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int action = action_at(indexAt(help->pos()), help->pos());
        // Off the icons an open tooltip is hidden, so it does not linger when the pointer rests on
        // the text.
        if (action >= 0)
            QToolTip::showText(help->globalPos(), QString::fromLatin1(action_tip(action)), this);
        else
            QToolTip::hideText();
        // Marks the event as handled in both cases, so the base class does not look for a tooltip
        // of its own.
        return true;
    }
    return QListView::viewportEvent(event);
}

}  // namespace dravik::ui
