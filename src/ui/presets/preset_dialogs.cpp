/*
 * Builds the popups for looking at a preset, rating or reporting it, and editing its details, and
 * encodes preview pictures. Each show function creates its widgets, connects them, opens the popup
 * and returns it, while results leave through the caller's callbacks. State that several handlers
 * need lives in shared pointers captured by them, as the handlers run after the function has
 * returned. Service answers may come after a popup is gone, so the callbacks hold weak pointers to
 * the widgets they depend on.
 */
#include "ui/presets/preset_dialogs.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "cloud/vantor_api.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/user_prefs.h"
#include "library/preset_browser_rules.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/presets/preset_widgets.h"

namespace dravik::ui {

namespace {

// Both limits count QString units (UTF-16), not bytes: an accented letter counts as one here,
// though it may take two bytes once the text is saved as UTF-8.
constexpr int kNameMax = 50;
constexpr int kNotesMax = 1024;

// A record's address: as given when absolute, else under the service's base.
std::string absolute(const VantorAPI& vantor, const std::string& uri) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // path such as /users/7 fails it and gets the base in front.
    if (uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0) return uri;
    return vantor.base_url() + uri;
}

double number_or_zero(const nlohmann::ordered_json& value) {
    // A missing or null rating in a record must not throw, as get<double>() would on a value that
    // is no number.
    return value.is_number() ? value.get<double>() : 0;
}

// Runs `call` with failure handling that ignores answers after the dialog is gone.
template <typename Success>
VantorCallbacks guarded(QPointer<Popup> guard, Success success,
                        std::function<void(const VantorFailure&)> failure) {
    VantorCallbacks c;
    // The QPointer turns null when the popup is deleted. The handlers use raw pointers to labels
    // and buttons inside that popup, so this check has to come before they run.
    c.success = [guard, success](const VantorResult& r) {
        if (guard) success(r);
    };
    c.failure = [guard, failure](const VantorFailure& f) {
        if (guard) failure(f);
    };
    return c;
}

}  // namespace

// Opens with only the name of the given record; the rest comes from a request for its preset_id.
// That answer fills the widgets and enables SELECT, and a second request then fetches the author.
// on_select and on_rate receive the loaded record, not the one passed in.
Popup* show_preset_detail(QWidget* anchor, std::shared_ptr<VantorAPI> vantor,
                          const VantorRecord& preset,
                          std::function<void(const VantorRecord&)> on_select,
                          std::function<void(const VantorRecord&)> on_rate) {
    auto* popup = new Popup(anchor, QString::fromStdString(preset.text("name")), {620, 440});
    auto* row = new QHBoxLayout;
    auto* preview = new QLabel(popup->card());
    preview->setObjectName(QStringLiteral("preview"));
    preview->setFixedSize(230, 150);
    preview->setAlignment(Qt::AlignCenter);
    row->addWidget(preview, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    auto* author_row = new QHBoxLayout;
    auto* avatar = new QLabel(popup->card());
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(40, 40);
    auto* author = plain_label(QString(), popup->card());
    author->setObjectName(QStringLiteral("author"));
    author_row->addWidget(avatar);
    author_row->addWidget(author, 1);
    column->addLayout(author_row);
    auto* stars = new StarsButton(popup->card());
    column->addWidget(stars);
    auto* notes = plain_label(QString(), popup->card());
    column->addWidget(notes);
    column->addStretch(1);
    row->addLayout(column, 1);
    popup->body()->addLayout(row);
    // A shared script is shown before it can be chosen; the application never runs it.
    auto* script = new QPlainTextEdit(popup->card());
    script->setObjectName(QStringLiteral("script"));
    script->setReadOnly(true);
    script->setFont(mono_font(13));
    script->hide();
    popup->body()->addWidget(script, 1);
    auto* notice = plain_label(QString(), popup->card());
    notice->setObjectName(QStringLiteral("notice"));
    notice->hide();
    popup->body()->addWidget(notice);
    auto* retry = new QPushButton(QStringLiteral("RETRY"), popup->card());
    retry->setObjectName(QStringLiteral("RETRY"));
    retry->hide();
    popup->body()->addWidget(retry, 0, Qt::AlignCenter);
    auto* select = popup->add_button(QStringLiteral("CANCEL"));
    QObject::connect(select, &QPushButton::clicked, popup,
                     [popup] { popup->dismiss_after(ANSWER_DELAY_MS); });
    auto* choose = popup->add_button(QStringLiteral("SELECT"));
    // There is nothing to hand over until the full record has arrived.
    choose->setEnabled(false);

    // Shared between the request's answer and the SELECT and stars handlers. It is empty until a
    // load succeeds, so they test it first.
    auto loaded = std::make_shared<std::optional<VantorRecord>>();
    QPointer<Popup> guard(popup);
    // Used for the preset and for its author alike. RETRY runs the whole load again, not just the
    // request that failed.
    auto failed = [notice, retry](const VantorFailure& f) {
        log::warning("PresetBrowserView: could not load the preset: {}", f.message);
        notice->setText(QStringLiteral("Could not load - check your connection"));
        notice->show();
        retry->show();
    };
    // Held by a shared pointer so that the RETRY connection keeps it after this function returns.
    // The function does not capture its own pointer, which would keep it alive forever.
    auto load = std::make_shared<std::function<void()>>();
    *load = [=] {
        // A retry starts by clearing the message and the button of the attempt before it.
        notice->hide();
        retry->hide();
        try {
            vantor->presets.get(
                vantor->presets.address_of(preset.text("preset_id")),
                guarded(
                    guard,
                    [=](const VantorResult& r) {
                        // An answer without a record is treated as a failure, so the user gets the
                        // message and RETRY instead of an empty popup.
                        if (!r.record)
                            return failed(VantorFailure{"failure", {}, {}, 0, "no preset"});
                        *loaded = *r.record;
                        const VantorRecord& p = *r.record;
                        notes->setText(QString::fromStdString(p.text("notes")));
                        stars->set_rating(
                            number_or_zero(p.get("rating")),
                            static_cast<long long>(number_or_zero(p.get("rating_count"))));
                        fetch_image(p.text("preview_image_url"), preview, preview->size(),
                                    vantor.get());
                        if (p.text("type") == VantorPreset::MAPPING_TYPE_SCRIPTING) {
                            // The content is set as plain text, so markup inside a script is
                            // displayed rather than interpreted.
                            script->setPlainText(QString::fromStdString(p.text("preset_data")));
                            script->show();
                        }
                        // Enabled before the author is asked for: a preset that names no author,
                        // or whose author cannot be loaded, can still be chosen.
                        choose->setEnabled(true);
                        const std::string user = p.text("user_uri");
                        if (user.empty()) return;
                        vantor->users.get(absolute(*vantor, user),
                                          guarded(
                                              guard,
                                              [=](const VantorResult& u) {
                                                  // An author without a record leaves the name and
                                                  // picture empty and raises no message, as the preset
                                                  // itself is already usable.
                                                  if (!u.record) return;
                                                  const QString name = QString::fromStdString(
                                                      u.record->text("username"));
                                                  author->setText(name);
                                                  fetch_image(u.record->text("avatar_url"), avatar,
                                                              avatar->size(), vantor.get(),
                                                              initial_badge(name, avatar->width()));
                                              },
                                              failed),
                                          true);
                    },
                    failed));
        } catch (const std::exception& e) {
            // An exception thrown while sending takes the same path as a failed answer, so RETRY
            // is offered here too.
            failed(VantorFailure{"error", {}, {}, 0, e.what()});
        }
    };
    QObject::connect(retry, &QPushButton::clicked, popup, [load] { (*load)(); });
    QObject::connect(choose, &QPushButton::clicked, popup, [popup, loaded, on_select] {
        if (!*loaded) return;
        // Copied by value, because on_select runs from the clock after the delay, when the popup
        // and the handlers holding the loaded record may be gone.
        const VantorRecord chosen = **loaded;
        popup->dismiss_after(ANSWER_DELAY_MS);
        if (on_select)
            ui_clock().schedule_once(ANSWER_DELAY_MS, [on_select, chosen] { on_select(chosen); });
    });
    // Rating leaves this popup open. Before the record has loaded, a click on the stars does
    // nothing.
    QObject::connect(stars, &QAbstractButton::clicked, popup, [loaded, on_rate] {
        if (*loaded && on_rate) on_rate(**loaded);
    });
    popup->open_popup();
    (*load)();
    return popup;
}

// Offers a rating from 1 to 5, starting at 5, and a way to report the preset. Both go through
// send, which shows its outcome over the anchor because this popup is normally closed before the
// answer comes.
Popup* show_rate_dialog(QWidget* anchor, std::shared_ptr<VantorAPI> vantor,
                        const std::string& preset_id, std::function<void()> on_rated) {
    auto* popup = new Popup(anchor, QStringLiteral("Rate it"), {460, 230});
    auto chosen = std::make_shared<int>(5);
    auto* row = new QHBoxLayout;
    std::vector<QPushButton*> star_buttons;
    for (int i = 1; i <= 5; ++i) {
        auto* b = new QPushButton(icon_text(0xF005), popup->card());
        b->setObjectName(QStringLiteral("star%1").arg(i));
        b->setFont(icon_font(26));
        b->setFlat(true);
        star_buttons.push_back(b);
        row->addWidget(b);
    }
    // Repaints the whole row from the chosen number: with 3 chosen, indices 0 to 2 get the accent
    // colour and 3 and 4 the divider colour.
    auto paint_stars = [star_buttons, chosen] {
        for (std::size_t i = 0; i < star_buttons.size(); ++i)
            star_buttons[i]->setStyleSheet(
                QStringLiteral("color: %1; border: none;")
                    .arg(to_qcolor(static_cast<int>(i) < *chosen ? ColorScheme::get_accent()
                                                                 : ColorScheme::get_divider())
                             .name()));
    };
    // Indices start at 0 and ratings at 1, so the third button, index 2, stores 3.
    for (std::size_t i = 0; i < star_buttons.size(); ++i)
        QObject::connect(star_buttons[i], &QPushButton::clicked, popup, [chosen, i, paint_stars] {
            *chosen = static_cast<int>(i) + 1;
            paint_stars();
        });
    paint_stars();
    popup->body()->addLayout(row);
    QPointer<Popup> guard(popup);
    // Captures nothing of the popup. The anchor is held weakly and checked before each message,
    // since it may be deleted while the request is under way.
    auto send = [vantor, preset_id, on_rated, anchor = QPointer<QWidget>(anchor)](
                    int rating, std::optional<int> report, QString ok, QString fail) {
        VantorCallbacks c;
        // on_rated runs even if the anchor is gone and no message can be shown. It also follows a
        // successful report, not only a rating.
        auto done = [anchor, on_rated](const QString& text) {
            if (anchor) okPopup(anchor, QString(), text);
            if (on_rated) on_rated();
        };
        c.success = [done, ok](const VantorResult&) { done(ok); };
        // A redirect counts as success here, so the user sees the same text as after a plain
        // answer.
        c.redirect = [done, ok](const VantorRedirect&, const VantorData&) { done(ok); };
        c.failure = [anchor, fail](const VantorFailure& f) {
            if (anchor) okPopup(anchor, QString(), fail + QString::fromStdString(f.failure_type));
        };
        try {
            vantor->ratings.create_rating("presets", preset_id, rating, report, c);
        } catch (const std::exception& e) {
            // Reuses the failure callback, so an exception while sending is shown like a failed
            // answer.
            c.failure(VantorFailure{"error", {}, {}, 0, e.what()});
        }
    };
    QObject::connect(
        popup->add_button(QStringLiteral("REPORT")), &QPushButton::clicked, popup, [popup, send] {
            // A report is sent only after this second question; answering no returns to the rating
            // popup with the chosen stars unchanged.
            choicePopup(popup, QStringLiteral("Report"),
                        QStringLiteral("Does this contain any obscene, illegal, or "
                                       "copyrighted content?"),
                        QStringLiteral("YES, CONTINUE REPORTING"), QStringLiteral("CANCEL"),
                        [popup, send](Popup*, bool yes) {
                            if (!yes) return;
                            // A report travels as a rating of 0 with the report value 1, whatever
                            // stars are chosen. An ordinary rating sends no report value.
                            send(0, 1, QStringLiteral("Reported - Thank you for your attention"),
                                 QStringLiteral("Report failed: "));
                            popup->dismiss();
                        });
        });
    QObject::connect(popup->add_button(QStringLiteral("CANCEL")), &QPushButton::clicked, popup,
                     [popup] { popup->dismiss_after(ANSWER_DELAY_MS); });
    QObject::connect(popup->add_button(QStringLiteral("RATE")), &QPushButton::clicked, popup,
                     [popup, send, chosen] {
                         send(*chosen, std::nullopt, QStringLiteral("Rating submitted"),
                              QStringLiteral("Rating failed: "));
                         popup->dismiss_after(ANSWER_DELAY_MS);
                     });
    popup->open_popup();
    return popup;
}

// Returns the picture as base64 text of a JPEG, with no prefix in front. A null picture or a
// failed encoding gives an empty string, so callers can test for that alone.
std::string encode_preview(const QImage& picture) {
    if (picture.isNull()) return {};
    const PictureSize size = preview_size(picture.width(), picture.height());
    // RGB888 has no alpha channel, which JPEG could not store anyway. The aspect ratio is ignored
    // because preview_size has already settled both sides.
    const QImage rgb =
        picture.convertToFormat(QImage::Format_RGB888)
            .scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!rgb.save(&buffer, "JPEG", PREVIEW_JPEG_QUALITY)) return {};
    return jpeg.toBase64().toStdString();
}

// Edits the name, notes, private flag and picture of a preset without storing them itself. SAVE
// and DELETE only call the given handlers and leave the popup open, so closing it is up to the
// caller, who gets it as the return value. prefs may be null; otherwise it must outlive the popup,
// since the CHANGE handler keeps the raw pointer.
Popup* show_preset_editor(QWidget* anchor, const QString& title, const PresetFields& fields,
                          const QImage& preview, PresetEditorButtons buttons, UserPrefs* prefs) {
    auto* popup = new Popup(anchor, title, {620, 420});
    auto* row = new QHBoxLayout;
    auto* form = new QVBoxLayout;
    auto* name = new QLineEdit(QString::fromStdString(fields.name), popup->card());
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(QStringLiteral("Preset Name"));
    name->setMaxLength(kNameMax);
    name->setMinimumHeight(34);
    auto* hint = plain_label(QString(), popup->card());
    hint->setObjectName(QStringLiteral("hint"));
    // Room for one line is reserved even while the hint is empty, so the form does not jump when
    // the text appears or goes.
    hint->setMinimumHeight(hint->fontMetrics().height() + 2);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, to_qcolor(ColorScheme::get_error()));
    hint->setPalette(pal);
    auto update_hint = [name, hint] {
        hint->setText(name->text().trimmed().isEmpty() ? QStringLiteral("Preset Name is required")
                                                       : QString());
    };
    // Needed once by hand, because textChanged is not sent for the text given to the constructor.
    update_hint();
    QObject::connect(name, &QLineEdit::textChanged, popup, update_hint);
    auto* notes = new QPlainTextEdit(QString::fromStdString(fields.notes), popup->card());
    notes->setObjectName(QStringLiteral("notes"));
    notes->setPlaceholderText(QStringLiteral("Notes"));
    // QPlainTextEdit has no length limit of its own, so longer text is cut: 1030 units become
    // 1024. setPlainText raises textChanged again, but the size is then within the limit and the
    // second pass does nothing.
    QObject::connect(notes, &QPlainTextEdit::textChanged, popup, [notes] {
        if (notes->toPlainText().size() > kNotesMax)
            notes->setPlainText(notes->toPlainText().left(kNotesMax));
    });
    auto* is_private = new QCheckBox(QStringLiteral("Private"), popup->card());
    is_private->setObjectName(QStringLiteral("private"));
    is_private->setChecked(fields.is_private);
    form->addWidget(name);
    form->addWidget(hint);
    form->addWidget(notes, 1);
    form->addWidget(is_private);
    row->addLayout(form, 1);
    auto* picture_column = new QVBoxLayout;
    auto* picture = new QLabel(popup->card());
    picture->setObjectName(QStringLiteral("preview"));
    picture->setFixedSize(200, 130);
    picture->setAlignment(Qt::AlignCenter);
    // One image shared by the preview label, the file dialog and SAVE, so SAVE hands on whatever
    // was chosen last. It stays at full size; only the label's pixmap is scaled.
    auto current = std::make_shared<QImage>(preview);
    auto show_current = [picture, current] {
        if (current->isNull()) {
            picture->setText(QStringLiteral("No preview"));
            return;
        }
        picture->setText(QString());
        picture->setPixmap(QPixmap::fromImage(
            current->scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    };
    show_current();
    picture_column->addWidget(picture);
    auto* change = new QPushButton(QStringLiteral("CHANGE"), popup->card());
    change->setObjectName(QStringLiteral("CHANGE"));
    picture_column->addWidget(change, 0, Qt::AlignHCenter);
    picture_column->addStretch(1);
    row->addLayout(picture_column);
    popup->body()->addLayout(row, 1);
    QObject::connect(change, &QPushButton::clicked, popup, [popup, current, show_current, prefs] {
        const std::string home = QDir::homePath().toStdString();
        // Starts in the folder used last, or in the home folder when none is stored or there are
        // no preferences.
        const std::string folder = prefs ? prefs->get_pref(prefs::kPresetFileDir.section,
                                                           prefs::kPresetFileDir.option, home)
                                         : home;
        show_loadfile_dialog(
            popup, QStringLiteral("Select Preview Image"), folder, {"*.jpg", "*.png", "*.jpeg"},
            [popup, current, show_current, prefs](const std::string& chosen_folder,
                                                  const std::vector<std::string>& selection) {
                if (selection.empty()) {
                    okPopup(popup, QString(), QStringLiteral("Please select a file to open"));
                    return false;
                }
                // Stored before the picture is read, so the folder is remembered even if the file
                // turns out to be unreadable.
                if (prefs)
                    prefs->set_pref(prefs::kPresetFileDir.section, prefs::kPresetFileDir.option,
                                    chosen_folder);
                const QImage image = read_image_file(selection.front());
                // An unreadable file leaves the current picture as it was, because the shared
                // image is assigned only after this check.
                if (image.isNull()) {
                    log::warning("PresetSaveView: cannot read the preview image {}",
                                 selection.front());
                    okPopup(popup, QString(),
                            QStringLiteral("Error loading preview image: please ensure the image "
                                           "file is valid"));
                    return false;
                }
                *current = image;
                show_current();
                return true;
            });
    });

    QObject::connect(popup->add_button(QStringLiteral("CANCEL")), &QPushButton::clicked, popup,
                     [popup] { popup->dismiss_after(ANSWER_DELAY_MS); });
    // The button exists only when the caller supplies a handler, for instance not for a preset
    // that cannot be deleted.
    if (buttons.on_delete)
        QObject::connect(popup->add_button(QStringLiteral("DELETE")), &QPushButton::clicked, popup,
                         [on_delete = buttons.on_delete] { on_delete(); });
    QObject::connect(popup->add_button(QStringLiteral("SAVE")), &QPushButton::clicked, popup,
                     [popup, name, notes, is_private, current, on_save = buttons.on_save] {
                         // Trimming serves the test only: a name of blanks is refused, while any
                         // other goes to on_save as typed, outer blanks included.
                         if (name->text().trimmed().isEmpty()) {
                             okPopup(popup, QString(), QStringLiteral("Name is required"));
                             return;
                         }
                         PresetFields f{name->text().toStdString(),
                                        notes->toPlainText().toStdString(),
                                        is_private->isChecked()};
                         if (on_save) on_save(f, *current);
                     });
    popup->open_popup();
    QPointer<QLineEdit> field(name);
    // The focus is set from a posted call, after the popup has been opened. The popup may be
    // closed before that call runs, hence the weak pointer.
    ui_clock().post([field] {
        if (field) field->setFocus();
    });
    return popup;
}

}  // namespace dravik::ui
