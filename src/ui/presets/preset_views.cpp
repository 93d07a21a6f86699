/*
 * Runs the views for choosing a preset, saving the current one to the cloud, and editing or
 * deleting one's own. Local presets are drawn from the preset manager; cloud actions use the
 * client given to set_vantor and return early when it is null. To replace or edit a cloud preset,
 * its record is first loaded again by preset_id, then an editor opens whose callbacks build a form
 * and send it. Answers may come after a view is gone, so callbacks hold a QPointer and test it.
 * Editors are found by popup title when they must close.
 */
#include "ui/presets/preset_views.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>

#include "cloud/vantor_api.h"
#include "core/logging.h"
#include "library/preset_browser_rules.h"
#include "library/preset_manager.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/presets/preset_widgets.h"
#include "ui/vantor/icon_login_button.h"

namespace dravik::ui {

namespace {

// The service's answer to a failed call, for the user and the log.
std::string answer_of(const VantorFailure& f) {
    // Takes the first text it finds: a plain string in results, then other results as JSON, then
    // message, then failure_type. Null results with an empty message and a failure_type of "error"
    // therefore give "error".
    if (f.results.is_string()) return f.results.get<std::string>();
    if (!f.results.is_null()) return f.results.dump();
    return f.message.empty() ? f.failure_type : f.message;
}

// The fields that create and update have in common. The preset's type is not among them, so save
// adds it for a new preset.
std::map<std::string, std::string> preset_form(const PresetFields& f, const std::string& data,
                                               const std::string& preview_name,
                                               const std::string& preview) {
    std::map<std::string, std::string> form{{"name", f.name},
                                            {"notes", f.notes},
                                            {"preset_data", data},
                                            {"private", bool_param(f.is_private)}};
    // The two preview fields go in together or not at all: an empty preview leaves both keys out
    // instead of sending a blank picture.
    if (!preview.empty()) {
        form["preview_image_name"] = preview_name;
        form["preview_image_data"] = preview;
    }
    return form;
}

// Wall-clock seconds with a fraction, so 1500 ms after the clock's epoch gives 1.5. The value goes
// into preview_file_name.
double epoch_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

PresetBrowserView::PresetBrowserView(std::string mapping_type, std::shared_ptr<VantorAPI> vantor,
                                     PresetManager* preset_manager, QWidget* parent)
    : QWidget(parent), mapping_type_(std::move(mapping_type)), preset_manager_(preset_manager) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);

    auto* system = new QWidget(tabs_);
    auto* system_layout = new QVBoxLayout(system);
    update_ = new QPushButton(QStringLiteral("UPDATE"), system);
    update_->setObjectName(QStringLiteral("UPDATE"));
    system_layout->addWidget(update_, 0, Qt::AlignRight);
    auto* scroll = new QScrollArea(system);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The entries sit in a host widget of their own inside the scroll area, so show_system_presets
    // can empty and refill system_list_ without touching the UPDATE button.
    system_host_ = new QWidget(scroll);
    system_list_ = new QVBoxLayout(system_host_);
    system_list_->setContentsMargins(0, 0, 0, 0);
    system_list_->setSpacing(0);
    scroll->setWidget(system_host_);
    system_layout->addWidget(scroll, 1);
    tabs_->addTab(system, QStringLiteral("System"));

    // The flag is what sets the two lists apart: true for "Yours", false for "Shared". Both use
    // the same mapping type and the same handlers.
    yours_ = new CloudPresetList(mapping_type_, true, tabs_);
    shared_ = new CloudPresetList(mapping_type_, false, tabs_);
    tabs_->addTab(yours_, QStringLiteral("Yours"));
    tabs_->addTab(shared_, QStringLiteral("Shared"));
    for (CloudPresetList* list : {yours_, shared_}) {
        list->on_chosen = [this](const VantorRecord& p) { open_detail(p); };
        list->on_rate = [this](const VantorRecord& p) { open_rating(p); };
        // The member is read when the request comes and not copied here, because the owner can set
        // on_login_request after construction.
        list->on_login_request = [this] {
            if (on_login_request) on_login_request();
        };
    }
    connect(update_, &QPushButton::clicked, this, [this] { start_update(); });
    // These two come last because they use the lists and system_list_ built above.
    set_vantor(std::move(vantor));
    show_system_presets();
}

// The view and both lists must change client together, or a list could show records of one client
// while open_detail asks another. With null, open_detail and open_rating do nothing.
void PresetBrowserView::set_vantor(std::shared_ptr<VantorAPI> vantor) {
    vantor_ = vantor;
    yours_->set_vantor(vantor);
    shared_->set_vantor(vantor);
}

void PresetBrowserView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Picks up a library that changed while the view was hidden. Comparing with what was last
    // drawn avoids rebuilding the entries when nothing changed.
    if (preset_manager_ && preset_manager_->presets() != system_shown_) show_system_presets();
}

void PresetBrowserView::show_system_presets() {
    // takeAt hands over the layout item, which has to be deleted here, but not its widget. The
    // widget is hidden at once and destroyed later by the event loop, so an entry whose click is
    // still being handled does not vanish under it. The closing stretch has no widget and just
    // loses its item.
    while (QLayoutItem* item = system_list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (preset_manager_) {
        // Remembered for the comparison in showEvent. Without a manager the tab simply holds no
        // entries.
        system_shown_ = preset_manager_->presets();
        for (const auto& [id, preset] : preset_manager_->get_presets_by_type(mapping_type_)) {
            const std::string notes =
                preset->notes.is_string() ? preset->notes.get<std::string>() : std::string();
            auto* entry = new PresetEntry(QString::fromStdString(preset->display_name()),
                                          QString::fromStdString(notes), false, system_host_);
            if (preset->local_image_path)
                show_image_file(*preset->local_image_path, entry->preview(),
                                PresetEntry::preview_size());
            // The click handler outlives this loop, so it gets its own copy of the key and not a
            // reference into the map being walked.
            const std::int64_t chosen = id;
            connect(entry, &QAbstractButton::clicked, this, [this, chosen] {
                if (on_system_preset_selected) on_system_preset_selected(chosen);
            });
            system_list_->addWidget(entry);
            entry->show();
        }
    }
    // Pushes the entries to the top when they do not fill the area. It is a layout item too, so
    // the next rebuild removes it with the rest.
    system_list_->addStretch(1);
}

void PresetBrowserView::start_update() {
    if (!preset_manager_) return;
    // Stays off until the refresh ends, so that a second click cannot start another one beside it.
    // Both the success and the error callback must turn it on again.
    update_->setEnabled(false);
    progress_ = progress_popup(this, QStringLiteral("Checking for updates"), QString(), {});
    QPointer<PresetBrowserView> self(this);
    // The refresh reports from its worker; each report is moved to the GUI clock.
    auto on_gui = [self](std::function<void(PresetBrowserView&)> task) {
        // The view is tested inside the posted task, not before posting, since it may be destroyed
        // between the report and the moment the task runs.
        ui_clock().post([self, task = std::move(task)] {
            if (self) task(*self);
        });
    };
    preset_manager_->refresh(
        [on_gui](const LibraryProgress& report) {
            on_gui([report](PresetBrowserView& v) {
                if (!v.progress_) return;
                // 3 of 12 gives 3 * 100 / 12 = 25 percent. A missing or zero total leaves the bar
                // as it is, which also avoids a division by zero; the message below is updated
                // either way.
                if (report.count && report.total && *report.total > 0)
                    v.progress_->update_progress(
                        static_cast<int>(*report.count * 100 / *report.total));
                if (report.message)
                    v.progress_->update_message(QString::fromStdString(*report.message));
            });
        },
        [on_gui] {
            on_gui([](PresetBrowserView& v) {
                if (v.progress_) {
                    v.progress_->update_message(QStringLiteral("Processing..."));
                    v.progress_->dismiss();
                }
                v.update_->setEnabled(true);
                // The reference v holds just for the length of this task, so the delayed redraw
                // needs a QPointer of its own.
                QPointer<PresetBrowserView> again(&v);
                ui_clock().schedule_once(200, [again] {
                    if (again) again->show_system_presets();
                });
            });
        },
        [on_gui](const std::string& error) {
            on_gui([error](PresetBrowserView& v) {
                // The progress popup goes first, so the error is not shown while "Checking for
                // updates" is still up.
                if (v.progress_) v.progress_->dismiss();
                v.update_->setEnabled(true);
                log::error("PresetBrowserView: Error updating: {}", error);
                okPopup(&v, QStringLiteral("Error Updating"),
                        QStringLiteral("There was an error updating the presets.\n\n"
                                       "Please check your network connection and try again"));
            });
        });
}

void PresetBrowserView::open_detail(const VantorRecord& preset) {
    if (!vantor_) return;
    QPointer<PresetBrowserView> self(this);
    // SELECT passes the loaded record on to the owner, while the rating route comes back to
    // open_rating, which needs just the record's preset_id.
    show_preset_detail(
        this, vantor_, preset,
        [self](const VantorRecord& chosen) {
            if (self && self->on_shared_preset_selected) self->on_shared_preset_selected(chosen);
        },
        [self](const VantorRecord& p) {
            if (self) self->open_rating(p);
        });
}

void PresetBrowserView::open_rating(const VantorRecord& preset) {
    if (!vantor_) return;
    QPointer<PresetBrowserView> self(this);
    show_rate_dialog(this, vantor_, preset.text("preset_id"), [self] {
        if (!self) return;
        // The rated preset may be showing in either list, so both fetch again.
        self->yours_->reload();
        self->shared_->reload();
    });
}

PresetSaveView::PresetSaveView(std::string mapping_type, std::shared_ptr<VantorAPI> vantor,
                               nlohmann::json preset_data, QImage preview, QWidget* parent)
    : QWidget(parent),
      mapping_type_(std::move(mapping_type)),
      preset_data_(std::move(preset_data)),
      preview_(std::move(preview)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    auto* create = new QWidget(tabs_);
    auto* create_layout = new QVBoxLayout(create);
    new_ = new QPushButton(QStringLiteral("NEW"), create);
    new_->setObjectName(QStringLiteral("NEW"));
    new_->setMinimumSize(160, 48);
    // NEW and the login button share the middle of the tab; set_vantor shows exactly one of them,
    // depending on whether there is a client.
    auto* login = new IconLoginButton(create);
    login_ = login;
    create_layout->addStretch(1);
    create_layout->addWidget(new_, 0, Qt::AlignCenter);
    create_layout->addWidget(login, 0, Qt::AlignCenter);
    create_layout->addStretch(1);
    tabs_->addTab(create, QStringLiteral("Create New"));
    existing_ = new CloudPresetList(mapping_type_, true, tabs_);
    tabs_->addTab(existing_, QStringLiteral("Replace Existing"));

    connect(new_, &QPushButton::clicked, this, [this] { open_new(); });
    connect(login, &QAbstractButton::clicked, this, [this] {
        if (on_login_request) on_login_request();
    });
    existing_->on_login_request = [this] {
        if (on_login_request) on_login_request();
    };
    // Replacing starts from a fresh load, for which the listed record gives just its preset_id.
    // The editor then shows the stored name, notes and private flag, but this view's own preview_,
    // because content and picture are what gets replaced.
    existing_->on_chosen = [this](const VantorRecord& chosen) {
        if (!vantor_) return;
        QPointer<PresetSaveView> self(this);
        VantorCallbacks c;
        c.success = [self](const VantorResult& r) {
            if (!self || !r.record) return;
            const VantorRecord& p = *r.record;
            const std::string address = self->vantor_->presets.address_of(p.text("preset_id"));
            // The flag is set for a stored value equal to true; anything else leaves the preset
            // marked as not private.
            PresetFields fields{p.text("name"), p.text("notes"), p.get("private") == true};
            // The address makes this a replacement when it reaches save, and the empty second
            // callback leaves DELETE out. The title is also how save finds this popup to close it,
            // so both texts must stay the same.
            show_preset_editor(self, QStringLiteral("Save"), fields, self->preview_,
                               {[self, address](const PresetFields& f, const QImage& preview) {
                                    if (self) self->save(f, address, preview);
                                },
                                {}},
                               self->prefs_);
        };
        c.failure = [self](const VantorFailure&) {
            if (self)
                okPopup(self, QString(), QStringLiteral("Could not load - check your connection"));
        };
        vantor_->presets.get(vantor_->presets.address_of(chosen.text("preset_id")), c);
    };
    set_vantor(std::move(vantor));
}

// The client is copied into vantor_ first and moved to the list last, because the two visibility
// lines test vantor_.
void PresetSaveView::set_vantor(std::shared_ptr<VantorAPI> vantor) {
    vantor_ = vantor;
    new_->setVisible(vantor_ != nullptr);
    login_->setVisible(vantor_ == nullptr);
    existing_->set_vantor(std::move(vantor));
}

// Sends nothing: it changes the picture that the next editor opens with and the content that save
// serialises.
void PresetSaveView::set_preset(nlohmann::json preset_data, QImage preview) {
    preset_data_ = std::move(preset_data);
    preview_ = std::move(preview);
}

void PresetSaveView::open_new() {
    if (!vantor_) return;
    QPointer<PresetSaveView> self(this);
    show_preset_editor(this, QStringLiteral("Save"), {}, preview_,
                       {[self](const PresetFields& f, const QImage& preview) {
                            // The empty address tells save to create a preset and not update one.
                            if (self) self->save(f, {}, preview);
                        },
                        {}},
                       prefs_);
}

// Both the new and the replacing editor end here. An empty address creates a preset; otherwise the
// one at that address is updated. The content comes from preset_data_ at this moment, not from the
// editor.
void PresetSaveView::save(const PresetFields& fields, const std::string& address,
                          const QImage& picture) {
    if (!vantor_) return;
    // Without a known user the file name is built with an empty id.
    const std::string user_id = vantor_->vantor_user ? vantor_->vantor_user->text("user_id") : "";
    const std::string preview = encode_preview(picture);
    auto form = preset_form(fields, preset_data_.dump(),
                            preview_file_name(mapping_type_, user_id, epoch_seconds()), preview);
    QPointer<PresetSaveView> self(this);
    // One ending for success, redirect and failure: close the editor, show the text, then call
    // on_dismiss. No pointer to the editor is kept, so it is looked up by its title among the
    // window's popups.
    auto finish = [self](const QString& text) {
        if (!self) return;
        // The editor closes with the answer.
        for (Popup* p : self->window()->findChildren<Popup*>())
            if (p->title_label()->text() == QStringLiteral("Save")) p->dismiss();
        okPopup(self, QString(), text);
        if (self->on_dismiss) self->on_dismiss();
    };
    VantorCallbacks c;
    c.success = [finish](const VantorResult&) { finish(QStringLiteral("Saved")); };
    // A redirect as the answer to a save counts as success.
    c.redirect = [finish](const VantorRedirect&, const VantorData&) {
        finish(QStringLiteral("Saved"));
    };
    c.failure = [finish](const VantorFailure& f) {
        const std::string answer = answer_of(f);
        log::error("PresetSaveView: Error saving: {}", answer);
        finish(QStringLiteral("Error saving: ") + QString::fromStdString(answer));
    };
    // An exception thrown while sending takes the same path as a failed answer. Without this the
    // editor would stay open with no message.
    try {
        if (address.empty()) {
            // The type is sent for a new preset only; an update leaves it out.
            form["type"] = mapping_type_;
            vantor_->presets.create(form, c);
        } else {
            vantor_->presets.update(address, form, c);
        }
    } catch (const std::exception& e) {
        c.failure(VantorFailure{"error", {}, {}, 0, e.what()});
    }
}

PresetManageView::PresetManageView(std::string mapping_type, std::shared_ptr<VantorAPI> vantor,
                                   QWidget* parent)
    : QWidget(parent), mapping_type_(std::move(mapping_type)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new CloudPresetList(mapping_type_, true, this);
    layout->addWidget(list_);
    list_->on_login_request = [this] {
        if (on_login_request) on_login_request();
    };
    list_->on_chosen = [this](const VantorRecord& p) { open_edit(p); };
    // Comes after list_ is built, since it passes the client on to it.
    set_vantor(std::move(vantor));
}

void PresetManageView::set_vantor(std::shared_ptr<VantorAPI> vantor) {
    vantor_ = vantor;
    list_->set_vantor(std::move(vantor));
}

void PresetManageView::open_edit(const VantorRecord& chosen) {
    if (!vantor_) return;
    QPointer<PresetManageView> self(this);
    // Held by value so that the later save or delete goes to the client that loaded the preset,
    // even if set_vantor swaps vantor_ while the editor is open.
    auto vantor = vantor_;
    VantorCallbacks load;
    load.success = [self, vantor](const VantorResult& r) {
        if (!self || !r.record) return;
        // A copy, because on_save needs the record after this callback and its result are gone.
        const VantorRecord p = *r.record;
        const std::string address = vantor->presets.address_of(p.text("preset_id"));
        const std::string name = p.text("name");
        // Finds the editor by its title, so "Edit" here must match the title given to
        // show_preset_editor below.
        auto close_edit = [self] {
            if (!self) return;
            for (Popup* popup : self->window()->findChildren<Popup*>())
                if (popup->title_label()->text() == QStringLiteral("Edit")) popup->dismiss();
        };
        PresetEditorButtons buttons;
        buttons.on_save = [self, vantor, address, p, close_edit](const PresetFields& f,
                                                                 const QImage& picture) {
            if (!self) return;
            VantorCallbacks c;
            // The editor is closed before the message appears, and the list is loaded again so
            // that it shows the new name and notes.
            c.success = [self, close_edit](const VantorResult&) {
                if (!self) return;
                close_edit();
                okPopup(self, QString(), QStringLiteral("Saved"));
                self->list_->reload();
            };
            // Does not call close_edit, so a failed save does not dismiss the editor or its typed
            // text from here.
            c.failure = [self](const VantorFailure& fail) {
                if (!self) return;
                const std::string answer = answer_of(fail);
                log::error("PresetManageView: Error saving: {}", answer);
                okPopup(self, QString(),
                        QStringLiteral("Error saving: ") + QString::fromStdString(answer));
            };
            // Its own content, as loaded: only the name, notes, private flag and,
            // when one was chosen, the preview change here.
            const std::string user_id =
                vantor->vantor_user ? vantor->vantor_user->text("user_id") : "";
            // When no picture was chosen, encode_preview returns empty text and preset_form drops
            // both preview fields from the update.
            vantor->presets.update(
                address,
                preset_form(f, p.text("preset_data"),
                            preview_file_name(self->mapping_type_, user_id, epoch_seconds()),
                            encode_preview(picture)),
                c);
        };
        // Asks before deleting. The editor is dismissed in the success callback, not here, so
        // answering CANCEL or a failed call leaves it open.
        buttons.on_delete = [self, vantor, address, name, close_edit] {
            if (!self) return;
            choicePopup(self, QStringLiteral("Confirm Delete"),
                        QStringLiteral("Delete ") + QString::fromStdString(name) +
                            QStringLiteral("? This cannot be undone."),
                        QStringLiteral("DELETE"), QStringLiteral("CANCEL"),
                        [self, vantor, address, close_edit](Popup*, bool yes) {
                            // The view is tested again because it may have been destroyed while
                            // the question was open.
                            if (!yes || !self) return;
                            VantorCallbacks c;
                            c.success = [self, close_edit](const VantorResult&) {
                                if (!self) return;
                                close_edit();
                                okPopup(self, QString(), QStringLiteral("Deleted"));
                                self->list_->reload();
                            };
                            // Shows the service's answer and leaves both the editor and the list
                            // as they were.
                            c.failure = [self](const VantorFailure& fail) {
                                if (!self) return;
                                const std::string answer = answer_of(fail);
                                log::error("PresetManageView: Error deleting: {}", answer);
                                okPopup(self, QString(),
                                        QStringLiteral("Error deleting: ") +
                                            QString::fromStdString(answer));
                            };
                            vantor->presets.delete_(address, c);
                        });
        };
        // Opens with a null image and not the stored picture, so that on_save can tell "nothing
        // chosen" from a new preview. The picture fetched below goes into the label for display.
        Popup* editor =
            show_preset_editor(self, QStringLiteral("Edit"),
                               {p.text("name"), p.text("notes"), p.get("private") == true},
                               QImage(), buttons, self->prefs_);
        // The preset's preview as the service has it; SAVE sends one only when CHANGE chose it.
        fetch_image(p.text("preview_image_url"), editor->card()->findChild<QLabel*>("preview"),
                    {200, 130}, vantor.get());
    };
    // Serves both a failed answer and the catch below; no editor has been opened at this point, so
    // there is none to close.
    load.failure = [self](const VantorFailure& f) {
        if (!self) return;
        const std::string answer = answer_of(f);
        log::error("PresetManageView: Error loading: {}", answer);
        okPopup(self, QString(),
                QStringLiteral("Error loading: ") + QString::fromStdString(answer));
    };
    // An exception from address_of or get would otherwise escape into the list's on_chosen call.
    // It is passed to load.failure with empty results, so answer_of falls through to the
    // exception's text.
    try {
        vantor_->presets.get(vantor_->presets.address_of(chosen.text("preset_id")), load);
    } catch (const std::exception& e) {
        load.failure(VantorFailure{"error", {}, {}, 0, e.what()});
    }
}

}  // namespace dravik::ui
