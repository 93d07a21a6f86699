/*
 * Lets the user pick, edit, export, recalculate or delete a stored session, or import a log, on
 * two pages of one widget. Listing runs on the UI thread after a short delay, while imports and
 * deletions run as background jobs that capture the datastore pointer and plain values and post
 * their outcome back to closures wrapped by posts_. busy_ is shared by both jobs: it turns away a
 * new import and keeps the dialog's DISMISS button from closing. What happens with a chosen or
 * imported session is left to the on_ callbacks, which may be unset except where a call tests
 * nothing. open_sessions_dialog puts the view into a popup and starts the listing.
 */
#include "ui/analysis/sessions_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "core/background_jobs.h"
#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "store/caching_analysis_datastore.h"
#include "store/foreign/foreign_log.h"
#include "store/session_text.h"
#include "ui/analysis/session_entry_list.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {

namespace {

QLabel* form_label(const char* text, QWidget* parent) {
    auto* label = plain_label(QString::fromUtf8(text), parent);
    set_role(*label, roles::SECONDARY_TEXT);
    return label;
}

}  // namespace

AddStreamView::AddStreamView(CachingAnalysisDatastore& datastore, DravikUserPrefs& prefs,
                             BackgroundJobs& jobs, QWidget* parent)
    : QWidget(parent), datastore_(datastore), prefs_(prefs), jobs_(jobs) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // The list of sessions, with its message ("Loading...", "No saved sessions") above it.
    auto* list_page = new QWidget;
    auto* list_column = new QVBoxLayout(list_page);
    list_column->setContentsMargins(0, 0, 0, 0);
    list_message_ = plain_label(QStringLiteral("Loading..."), list_page);
    list_message_->setAlignment(Qt::AlignCenter);
    list_ = new SessionEntryList(list_page);
    // The bare this is enough here, as list_ is a descendant of the view and is destroyed with it.
    list_->on_action = [this](const Session& s, int action) { act(s, action); };
    list_column->addWidget(list_message_);
    list_column->addWidget(list_, 1);
    pages_->addWidget(list_page);

    // The import form.
    form_ = new QWidget;
    auto* grid = new QGridLayout(form_);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(8);
    grid->addWidget(form_label("Datalog Location", form_), 0, 0);
    file_label_ = plain_label(QString(), form_);
    select_ = new QPushButton(QStringLiteral("Select"), form_);
    set_role(*select_, roles::DIALOG_BUTTON);
    grid->addWidget(file_label_, 0, 1);
    grid->addWidget(select_, 0, 2);
    grid->addWidget(form_label("Session name", form_), 1, 0);
    name_ = new TextValueField(form_, SESSION_NAME_MAX);
    grid->addWidget(name_, 1, 1, 1, 2);
    grid->addWidget(form_label("Notes for this session", form_), 2, 0);
    notes_ = new TextValueField(form_, SESSION_NOTES_MAX);
    grid->addWidget(notes_, 2, 1, 1, 2);
    name_->set_next(notes_);
    import_ = new QPushButton(QStringLiteral("Import"), form_);
    set_role(*import_, roles::DIALOG_BUTTON);
    grid->addWidget(import_, 3, 2);
    status_ = plain_label(QString(), form_);
    // Room for two lines is reserved from the start, so a message that wraps or appears does not
    // push the progress bar about.
    status_->setMinimumHeight(2 * status_->fontMetrics().height());
    grid->addWidget(status_, 4, 0, 1, 3);
    progress_ = new QProgressBar(form_);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    set_role(*progress_, roles::PROGRESS);
    grid->addWidget(progress_, 5, 0, 1, 3);
    // Row 6 holds nothing and takes the spare height, which keeps the form's rows together at the
    // top.
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(1, 1);
    pages_->addWidget(form_);

    connect(select_, &QPushButton::clicked, this, [this] {
        // The file dialog answers later, when the view may be gone; the QPointer then reads as
        // null and the choice is ignored.
        QPointer<AddStreamView> self(this);
        show_loadfile_dialog(
            this, QStringLiteral("Select Log"), prefs_.get(prefs::kImportDatalogDir),
            // Ours and other loggers' files; the format is found from the content.
            {"*.LOG", "*.log", "*.nmea", "*.NMEA", "*.txt", "*.gpx", "*.GPX", "*.csv", "*.CSV",
             "*.vbo", "*.VBO"},
            [self](const std::string& folder, const std::vector<std::string>& chosen) {
                if (!self || chosen.empty()) return false;
                self->prefs_.set(prefs::kImportDatalogDir, folder);
                const std::filesystem::path file(chosen.front());
                // Only the first file is used. A bare name is joined to the folder, so "a.log" in
                // "/logs" gives "/logs/a.log"; an absolute path is taken as it is.
                self->set_log_file(file.is_absolute()
                                       ? file.string()
                                       : (std::filesystem::path(folder) / file).string());
                return true;
            });
    });
    connect(import_, &QPushButton::clicked, this, [this] { start_import(); });
}

AddStreamView::~AddStreamView() = default;

void AddStreamView::reload() {
    // The list is emptied first and read after the delay. list_sessions blocks the UI thread while
    // it reads, so "Loading..." can only be painted if control returns to the event loop in
    // between.
    show_list({}, QStringLiteral("Loading..."));
    list_timer_ =
        ui_clock().schedule_once_scoped(SESSIONS_LIST_DELAY_MS, [this] { list_sessions(); });
}

void AddStreamView::list_sessions() {
    std::vector<Session> sessions;
    try {
        sessions = datastore_.get_sessions();
    } catch (const std::exception& e) {
        log::error("AddStreamView: could not list the sessions: {}", e.what());
        // The error text takes the place of the message above an empty list, so a failed read does
        // not look like a store without sessions.
        show_list({}, QString::fromStdString(e.what()));
        return;
    }
    const QString message = sessions.empty() ? QString::fromLatin1(NO_SAVED_SESSIONS) : QString();
    show_list(std::move(sessions), message);
}

void AddStreamView::show_list(std::vector<Session> sessions, const QString& message) {
    list_message_->setText(message);
    // An empty message hides the label, leaving its space to the list.
    list_message_->setVisible(!message.isEmpty());
    list_->set_sessions(std::move(sessions), DataStore::local_now());
}

void AddStreamView::act(const Session& listed, int action) {
    // The listed copy may be out of date, so the session is read again and the callbacks get the
    // current record rather than the one painted.
    const auto found = datastore_.get_session_by_id(listed.session_id);
    if (!found) {
        reload();  // deleted meanwhile (by another process)
        return;
    }
    const Session s = *found;
    switch (action) {
        case SessionEntryList::select_for_analysis:
            if (on_add_session) on_add_session(s);
            if (on_notice)
                on_notice(QStringLiteral("Session ") + QString::fromStdString(s.name) +
                          QStringLiteral(" loaded"));
            // Selecting and recalculating ask for the dialog to be closed as their last step;
            // editing, exporting and deleting do not.
            if (on_close) on_close();
            break;
        case SessionEntryList::edit:
            if (on_edit_session) on_edit_session(s);
            break;
        case SessionEntryList::export_session:
            if (on_export_session) on_export_session(s);
            break;
        case SessionEntryList::recalculate:
            if (on_recalculate_laps) on_recalculate_laps(s);
            if (on_close) on_close();
            break;
        case SessionEntryList::remove:
            confirm_delete(s);
            break;
        default:
            break;
    }
}

void AddStreamView::confirm_delete(const Session& session) {
    auto* popup = new Popup(this, QStringLiteral("Confirm Delete"), {460, 200});
    auto* text = plain_label(QStringLiteral("Delete ") + QString::fromStdString(session.name) +
                                 QStringLiteral("? This cannot be undone."),
                             popup->card());
    popup->body()->addWidget(text);
    popup->body()->addStretch(1);
    QPushButton* cancel = popup->add_button(QStringLiteral("CANCEL"));
    QPushButton* remove = popup->add_button(QStringLiteral("DELETE"));
    delete_dialog_ = popup;
    QPointer<Popup> window(popup);
    connect(popup, &QObject::destroyed, this, [this, popup] {
        // Cleared only when it still names this popup, so the late destruction of an older dialog
        // cannot wipe out a newer one.
        if (delete_dialog_ == popup) delete_dialog_ = nullptr;
    });
    connect(cancel, &QPushButton::clicked, popup, [window] {
        if (window) window->dismiss_after(ANSWER_DELAY_MS);
    });
    connect(remove, &QPushButton::clicked, this, [this, window, text, cancel, remove, session] {
        text->setText(QStringLiteral("Deleting..."));
        // With both buttons hidden the deletion can be neither started twice nor cancelled once it
        // is running.
        cancel->hide();
        remove->hide();
        busy_ = true;
        // Runs on the UI thread after the worker is through. Success and failure both end in a
        // reload, so the list shows what the store holds; on_delete_session is called only when
        // the deletion succeeded.
        const auto done = posts_.wrap([this, window, session](std::string error) {
            busy_ = false;
            if (window) window->dismiss();
            if (!error.empty()) {
                okPopup(this, QStringLiteral("Error"), QString::fromStdString(error));
                reload();
                return;
            }
            if (on_notice) on_notice(QStringLiteral("Session deleted"));
            if (on_delete_session) on_delete_session(session);
            reload();
        });
        CachingAnalysisDatastore* store = &datastore_;
        const std::int64_t id = session.session_id;
        // The job captures no this: it works on the store pointer and the id, and only done, back
        // on the UI thread, touches the view.
        jobs_.run([store, id, done] {
            std::string error;
            try {
                store->delete_session(id);
            } catch (const std::exception& e) {
                log::error("AddStreamView: could not delete session {}: {}", id, e.what());
                // An exception becomes text here, and an empty string tells done that the session
                // was deleted.
                error = e.what();
            }
            ui_clock().post([done, error] { done(error); });
        });
    });
    popup->open_popup();
}

void AddStreamView::show_import_form() { pages_->setCurrentWidget(form_); }

bool AddStreamView::import_form_shown() const { return pages_->currentWidget() == form_; }

void AddStreamView::set_log_file(const std::string& path) {
    log_file_ = path;
    // Only the last extension is cut, so "/logs/track.day.log" gives "track.day". The name field
    // is overwritten as well, including a name typed before the file was chosen.
    const QString base = QFileInfo(QString::fromStdString(path)).completeBaseName();
    file_label_->setText(base);
    name_->setText(base);
}

void AddStreamView::set_form_enabled(bool on) {
    // The list's type is spelled out because the pointers are of different widget classes and
    // would not agree on one by themselves.
    for (QWidget* w : std::initializer_list<QWidget*>{select_, name_, notes_, import_})
        w->setEnabled(on);
}

void AddStreamView::start_import() {
    // Also set while a deletion runs, so the two jobs never overlap from this view.
    if (busy_) return;
    // Set for the two refusals below; the role goes back to normal text once the input is
    // accepted.
    set_role(*status_, roles::ERROR_TEXT);
    if (log_file_.empty()) {
        status_->setText(QString::fromLatin1(SELECT_LOG_FILE));
        return;
    }
    std::error_code ec;
    // The error_code form does not throw: a folder, a missing file and a path that cannot be
    // examined all end in the same message.
    if (!std::filesystem::is_regular_file(log_file_, ec)) {
        status_->setText(QString::fromLatin1(LOG_FILE_MISSING));
        return;
    }
    std::string name = name_->text().trimmed().toStdString();
    // A name of blanks only is trimmed to nothing and falls back to the file's base name, so
    // "run1.log" is stored as "run1".
    if (name.empty())
        name = QFileInfo(QString::fromStdString(log_file_)).completeBaseName().toStdString();
    const std::string notes = notes_->text().toStdString();
    set_role(*status_, roles::PRIMARY_TEXT);
    status_->setText(QStringLiteral("Initializing Datastore"));
    progress_->setValue(0);
    set_form_enabled(false);
    busy_ = true;
    if (on_connect_stream_start) on_connect_stream_start();
    // The fraction is cut off, so 99.7 shows as 99; import_done sets the full 100 after success.
    const auto progress = posts_.wrap([this](double percent) {
        status_->setText(QStringLiteral("Loading log records"));
        progress_->setValue(static_cast<int>(percent));
    });
    const auto done =
        posts_.wrap([this](std::optional<std::int64_t> id, std::string error,
                           std::vector<std::string> notes) { import_done(id, error, notes); });
    CachingAnalysisDatastore* store = &datastore_;
    const std::string path = log_file_;
    jobs_.run([store, path, name, notes, progress, done] {
        std::optional<std::int64_t> id;
        std::string error;
        std::vector<std::string> said;
        try {
            const ImportedLog imported =
                import_any_log(*store, path, name, notes, [progress](double percent) {
                    ui_clock().post([progress, percent] { progress(percent); });
                });
            id = imported.session_id;
            // Remarks are collected only for other loggers' formats. For our own log the list
            // stays empty, and import_done finishes without a message.
            if (imported.report.format != LogFormat::ours) said = imported.report.notes();
        } catch (const std::exception& e) {
            log::error("AddStreamView: import of {} failed: {}", path, e.what());
            error = e.what();
        }
        ui_clock().post([done, id, error, said] { done(id, error, said); });
    });
}

void AddStreamView::import_done(std::optional<std::int64_t> id, const std::string& error,
                                const std::vector<std::string>& notes) {
    // Released before any popup opens, on both outcomes, so the form can be used again and the
    // dialog can be dismissed.
    busy_ = false;
    set_form_enabled(true);
    if (!error.empty()) {
        status_->setText(QString());
        QPointer<AddStreamView> self(this);
        okPopup(this, QStringLiteral("Import Failed"),
                QStringLiteral("There was a problem importing the datalog. Details:\n\n") +
                    QString::fromStdString(error),
                [self] {
                    // A failure is passed on as nullopt, and only from the popup's answer, so the
                    // user has seen the details first. The view may have gone by then, hence the
                    // check.
                    if (self && self->on_connect_stream_complete)
                        self->on_connect_stream_complete(std::nullopt);
                });
        return;
    }
    status_->setText(QString());
    progress_->setValue(100);
    // Without remarks the completion is called at once; with them it waits for the popup, and the
    // id is carried along in the closure.
    if (notes.empty()) {
        if (on_connect_stream_complete) on_connect_stream_complete(id);
        return;
    }
    // What another logger's file left out, and that laps need a position.
    QStringList lines;
    for (const std::string& note : notes) lines << QString::fromStdString(note);
    QPointer<AddStreamView> self(this);
    okPopup(this, QStringLiteral("Imported"), lines.join(QStringLiteral("\n\n")), [self, id] {
        if (self && self->on_connect_stream_complete) self->on_connect_stream_complete(id);
    });
}

std::vector<std::string> AddStreamView::listed_names() const {
    std::vector<std::string> names;
    // Follows the order of the list, and is empty while "Loading..." is shown.
    for (const auto& s : list_->sessions()) names.push_back(s.name);
    return names;
}

Popup* open_sessions_dialog(QWidget* anchor, AddStreamView* view, bool import_form) {
    QSize size = anchor->window()->size() * 0.9;
    // Each side is limited by itself: a 1920 x 1080 window gives 1728 x 972 and so 900 x 700,
    // while an 800 x 600 window gives 720 x 540 and keeps it.
    size = size.boundedTo(QSize(900, 700));
    auto* popup = new Popup(anchor, QStringLiteral("Sessions"), size);
    // The view becomes a child of the popup's card and is destroyed with it, so a caller must not
    // count on the view outliving the popup.
    view->setParent(popup->card());
    popup->body()->addWidget(view, 1);
    QPushButton* dismiss = popup->add_button(QStringLiteral("DISMISS"));
    QPushButton* import = popup->add_button(QStringLiteral("IMPORT LOG"));
    QPointer<Popup> window(popup);
    QPointer<AddStreamView> shown(view);
    QObject::connect(dismiss, &QPushButton::clicked, popup, [window, shown] {
        // While an import or deletion is running the press is ignored, and the popup stays to show
        // the outcome.
        if (!window || (shown && shown->busy())) return;
        if (shown && shown->on_close) shown->on_close();
        window->dismiss();
    });
    QObject::connect(import, &QPushButton::clicked, popup, [shown] {
        if (shown) shown->show_import_form();
    });
    if (import_form) view->show_import_form();
    // Started even when the import form is in front, so the list behind it is filled as well.
    view->reload();
    popup->open_popup();
    return popup;
}

}  // namespace dravik::ui
