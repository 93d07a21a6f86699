/*
 * Shows the opened sessions as entries with one tick box per lap, and keeps boxes and
 * SessionSelection in step. Ticks from the user and from select_lap take the same path: the box's
 * toggled signal reaches lap_ticked, which asks the selection, recolours the box and posts the
 * report to on_lap_selection. entries_ holds the widgets of each session and items_ finds a box by
 * its lap, so both must change together when a session is added or removed. The datastore and
 * settings must be set before init_view, and append_session does nothing until that has created
 * selection_.
 */
#include "ui/analysis/session_list_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/logging.h"
#include "core/value_format.h"
#include "store/caching_analysis_datastore.h"
#include "ui/foundation/centered_bubble.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

QString lap_item_text(const Lap& lap) {
    return QString::fromStdString(std::to_string(lap.lap) + " :: " + format_laptime(lap.lap_time));
}

}  // namespace

SessionListView::SessionListView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(4, 4, 4, 4);
    list_->setSpacing(6);
    hint_ = plain_label(QStringLiteral("Press (+) to\nadd a session"), content);
    hint_->setAlignment(Qt::AlignCenter);
    set_role(*hint_, roles::SECONDARY_TEXT);
    hint_->hide();
    list_->addWidget(hint_);
    // The stretch stays the last item and keeps the entries at the top; append_session inserts
    // just before it.
    list_->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

SessionListView::~SessionListView() = default;

void SessionListView::init_view() {
    if (!datastore_ || !prefs_) {
        const char* message =
            "SessionListView: init_view failed, missing settings or datastore object";
        log::error("{}", message);
        throw std::runtime_error(message);
    }
    // selection_ doubles as the mark of being initialized, so a second call neither restores again
    // nor replaces the selection.
    if (selection_) return;
    selection_ = std::make_unique<SessionSelection>(ui_clock(), *prefs_);
    const std::vector<Session> sessions = datastore_->get_sessions();
    std::vector<std::int64_t> existing;
    for (const auto& s : sessions) existing.push_back(s.session_id);
    const SessionSelection::RestorePlan plan = selection_->plan_restore(existing);
    // One step every 0.1 s: each session, then each lap, then the report.
    std::vector<std::function<void()>> steps;
    for (std::int64_t id : plan.sessions)
        steps.push_back([this, id, sessions] {
            for (const auto& s : sessions)
                if (s.session_id == id) append_session(s);
        });
    // Laps come after all the sessions because select_lap works on the tick box, which exists only
    // once its session was appended.
    for (const SourceRef& lap : plan.laps)
        steps.push_back([this, lap] { select_lap(lap.session_id(), lap.lap, true); });
    steps.push_back([this] {
        std::vector<Session> open;
        // Read from entries_ rather than from the plan, so the report names what is open by then,
        // including sessions appended during the restore.
        for (const auto& e : entries_) open.push_back(e.session);
        update_hint();
        if (on_sessions_loaded) on_sessions_loaded(open);
    });
    // With two sessions and three laps the sessions open at 100 and 200 ms, the laps are ticked at
    // 300, 400 and 500, and the report follows at 600. With nothing to restore the report alone
    // runs, at 100 ms. The steps capture this, so their handles are kept in the view.
    for (std::size_t i = 0; i < steps.size(); ++i)
        restore_steps_.push_back(ui_clock().schedule_once_scoped(
            static_cast<int>((i + 1) * SESSION_OPEN_STEP_MS), steps[i]));
}

// The pointer leads into the entries_ vector and holds only until an entry is added or erased. The
// button handlers therefore capture the session's id and look it up at each click.
SessionListView::Entry* SessionListView::entry(std::int64_t session_id) {
    for (auto& e : entries_)
        if (e.session.session_id == session_id) return &e;
    return nullptr;
}

void SessionListView::append_session(const Session& session) {
    if (!selection_ || entry(session.session_id)) return;
    std::vector<Lap> laps;
    if (const auto cached = datastore_->get_cached_session_laps(session.session_id))
        for (const auto& [number, lap] : *cached) laps.push_back(lap);
    std::vector<int> numbers;
    for (const auto& lap : laps) numbers.push_back(lap.lap);
    // The selection must know the session and its laps before the boxes are built, as each box
    // takes its first state from is_selected.
    selection_->open_session(session.session_id, numbers);

    Entry e{session};
    e.frame = new QWidget;
    auto* column = new QVBoxLayout(e.frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* header = new QHBoxLayout;
    auto* expand = new IconButton(icons::CHEVRON_RIGHT, ColorScheme::get_light_primary_text());
    expand->setFixedSize(24, 24);
    expand->set_glyph_scale(0.5);
    e.title = plain_label(QString::fromStdString(session.name));
    e.title->setFont(text_font(14));
    set_role(*e.title, roles::ACCENT_TEXT);
    auto* edit = new IconButton(icons::COG, ColorScheme::get_light_primary_text());
    auto* remove = new IconButton(icons::TIMES, ColorScheme::get_light_primary_text());
    edit->setObjectName(QStringLiteral("edit session"));
    remove->setObjectName(QStringLiteral("remove session"));
    for (auto* b : {edit, remove}) {
        b->setFixedSize(24, 24);
        b->set_glyph_scale(0.55);
    }
    header->addWidget(expand);
    header->addWidget(e.title, 1);
    header->addWidget(edit);
    header->addWidget(remove);
    column->addLayout(header);

    e.laps = new QWidget;
    auto* lap_column = new QVBoxLayout(e.laps);
    lap_column->setContentsMargins(24, 0, 0, 0);
    lap_column->setSpacing(0);
    if (laps.empty()) {
        auto* none = plain_label(QString::fromLatin1(NO_LAPS_TEXT));
        set_role(*none, roles::SECONDARY_TEXT);
        lap_column->addWidget(none);
    }
    for (const auto& lap : laps) {
        const SourceRef ref(lap.lap, session.session_id);
        auto* item = new QCheckBox(lap_item_text(lap));
        // Without this the box would not paint its Window colour, which is how show_selected marks
        // a selected lap.
        item->setAutoFillBackground(true);
        item->setObjectName(QString::fromStdString("lap " + ref.to_string()));
        // Set before toggled is connected, so a state taken over from the selection is not handled
        // as a new tick and not reported.
        item->setChecked(selection_->is_selected(ref));
        connect(item, &QCheckBox::toggled, this, [this, ref](bool on) { lap_ticked(ref, on); });
        // Must be stored before show_selected, which finds the box through items_. The layout then
        // makes e.laps the box's parent, and remove_session relies on that.
        items_[ref.to_string()] = item;
        lap_column->addWidget(item);
        show_selected(ref, item->isChecked());
    }
    column->addWidget(e.laps);
    const std::int64_t id = session.session_id;
    connect(expand, &QAbstractButton::clicked, this, [this, id, expand] {
        if (Entry* found = entry(id)) {
            found->laps->setVisible(!found->laps->isVisible());
            expand->set_glyph(found->laps->isVisible() ? icons::CHEVRON_RIGHT
                                                       : icons::CHEVRON_LEFT);
        }
    });
    connect(edit, &QAbstractButton::clicked, this, [this, id] {
        if (Entry* found = entry(id); found && on_edit_session) on_edit_session(found->session);
    });
    connect(remove, &QAbstractButton::clicked, this, [this, id] { remove_session(id); });
    // The first entry meets the hint and the stretch, count 2, and goes in at 1; the next goes in
    // at 2, so entries keep the order opened and the stretch stays last.
    list_->insertWidget(list_->count() - 1, e.frame);
    entries_.push_back(e);
    update_hint();
}

void SessionListView::update_session(const Session& session) {
    if (Entry* e = entry(session.session_id)) {
        // The stored copy is replaced too, since the edit button and the report of loaded sessions
        // hand out that copy. The lap boxes are left alone; reload_session renews them.
        e->session = session;
        e->title->setText(QString::fromStdString(session.name));
    }
}

bool SessionListView::session_deleted(const Session& session) {
    if (!entry(session.session_id)) return false;
    remove_session(session.session_id);
    return true;
}

void SessionListView::reload_session(const Session& session) {
    if (!entry(session.session_id)) return;
    // The laps selected before stay selected where the session still has them.
    std::vector<int> kept;
    // Collected first, because remove_session takes these laps out of the selection. If laps 2 and
    // 5 were selected and the session now has laps 1 to 4, lap 2 is ticked again and lap 5, having
    // no box, is dropped. Listeners hear of the deselection before the new selection is made.
    for (const auto& lap : selection_->selected_laps())
        if (lap.session_id() == session.session_id) kept.push_back(lap.lap);
    remove_session(session.session_id);
    append_session(session);
    for (int lap : kept) select_lap(session.session_id, lap, true);
}

void SessionListView::remove_session(std::int64_t session_id) {
    Entry* e = entry(session_id);
    if (!e || !selection_) return;
    for (const SourceRef& lap : selection_->remove_session(session_id)) report(lap, false);
    // The boxes are recognised by their parent widget, so this has to run while the entry and its
    // laps widget still exist.
    for (auto it = items_.begin(); it != items_.end();)
        if (it->second->parentWidget() == e->laps)
            it = items_.erase(it);
        else
            ++it;
    // The call may come from the remove button inside this very frame, so the frame is deleted
    // later, not during its own click; hiding it takes it off the screen at once. The entry is
    // erased last, as e is not valid after that.
    e->frame->deleteLater();
    e->frame->hide();
    std::erase_if(entries_,
                  [session_id](const Entry& x) { return x.session.session_id == session_id; });
    update_hint();
}

void SessionListView::select_lap(std::int64_t session_id, int lap, bool selected) {
    // Goes through the box, so a lap already in the wanted state emits no toggled signal and
    // causes no report.
    if (QCheckBox* item = lap_item(SourceRef(lap, session_id))) item->setChecked(selected);
}

void SessionListView::lap_ticked(const SourceRef& lap, bool selected) {
    if (!selection_) return;
    const auto result = selection_->select_lap(lap.session_id(), lap.lap, selected);
    if (result == SessionSelection::SelectResult::refused_max) {
        QCheckBox* item = lap_item(lap);
        if (item) {
            // The box has already ticked itself when the selection refuses. With four laps
            // selected, a fifth is unticked again here, and the blocker keeps that from coming
            // back as a deselection.
            const QSignalBlocker quiet(item);
            item->setChecked(false);
            show_warning(item, QString::fromLatin1(SessionSelection::MAX_LAPS_MESSAGE));
        }
        return;
    }
    // A toggle that left the selection as it was is neither recoloured nor reported.
    if (result != SessionSelection::SelectResult::changed) return;
    show_selected(lap, selected);
    report(lap, selected);
}

void SessionListView::show_selected(const SourceRef& lap, bool selected) {
    QCheckBox* item = lap_item(lap);
    if (!item) return;
    QPalette palette = item->palette();
    palette.setColor(QPalette::Window, selected ? to_qcolor(ColorScheme::get_accent())
                                                : to_qcolor(ColorScheme::get_dark_background()));
    // The empty box stands out from the dark panel.
    palette.setColor(QPalette::Base, to_qcolor(ColorScheme::get_medium_background()));
    item->setPalette(palette);
}

void SessionListView::report(const SourceRef& lap, bool selected) {
    // Reported on the next frame, as the list's other changes settle first.
    ui_clock().post(posts_.wrap([this, lap, selected] {
        if (on_lap_selection) on_lap_selection(lap, selected);
    }));
}

void SessionListView::update_hint() { hint_->setVisible(entries_.empty()); }

std::vector<SourceRef> SessionListView::get_selected_laps() const {
    // Before init_view there is no selection, which reads as nothing selected.
    return selection_ ? selection_->selected_laps() : std::vector<SourceRef>{};
}

std::size_t SessionListView::selected_count() const {
    return selection_ ? selection_->selected_count() : 0;
}

std::size_t SessionListView::session_count() const { return entries_.size(); }

QCheckBox* SessionListView::lap_item(const SourceRef& lap) const {
    const auto it = items_.find(lap.to_string());
    return it == items_.end() ? nullptr : it->second;
}

void SessionListView::flush() {
    if (selection_) selection_->flush();
}

}  // namespace dravik::ui
