/*
 * Runs the first-run wizard: reads an ordered list of steps, shows them one at a time and stores
 * whether to run again at the next start. show_next_step() is the hub: it asks steps_ for the next
 * step, builds a fresh body_ for it and resets leave_step_, which a step's builder may replace
 * with work of its own. NEXT calls leave_step_ with a continuation, and that leads through
 * step_done() back to show_next_step(). Work that takes time goes through info_popup() or
 * write_dvx_config(), which call the continuation later, so NEXT stays disabled meanwhile. When no
 * step is left, or on EXIT, finish() stores the answer and reports completion.
 */
#include "ui/setup/setup_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "config/config_file.h"
#include "config/connectivity_config.h"
#include "config/dvx_config.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/user_prefs.h"
#include "library/preset_manager.h"
#include "ui/config/wireless_editors.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/tracks/track_collection_screen.h"

namespace dravik::ui {
namespace {

constexpr int SETUP_COMPLETE_DELAY_MS = 1000;
constexpr int CONNECTION_CHECK_INTERVAL_MS = 500;
// A choice of connection must stand this long before the link is changed.
constexpr int CHANGE_CONNECTION_DELAY_MS = 2000;
constexpr int INFO_POPUP_MS = 2000;
// Gap between a popup closing and the action that follows it.
constexpr int THEN_DELAY_MS = 250;
constexpr int WRITE_SUCCESS_CLOSE_MS = 1500;
constexpr char32_t CHECK_GLYPH = 0xF00C;
constexpr int DEVICE_ROW_HEIGHT = 130;

// The step's picture, covering the area and darkened so the text stays readable.
class StepArea : public QWidget {
  public:
    explicit StepArea(const QPixmap* picture, QWidget* parent)
        : QWidget(parent), picture_(picture) {}

  protected:
    // Paints from back to front: a dark fill, the picture, then the shade. Without a picture only
    // the dark fill is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), to_qcolor(ColorScheme::get_dark_background()));
        if (picture_->isNull()) return;
        const QPixmap scaled =
            picture_->scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // KeepAspectRatioByExpanding makes the picture at least as large as the area, so these
        // offsets are zero or negative and crop both sides equally. A 400x400 picture in an
        // 800x400 area becomes 800x800 and is drawn at y = (400 - 800) / 2 = -200.
        p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
        // Black at alpha 110 of 255, about 43 %.
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }

  private:
    // Not owned: it points at the view's background_, so a new picture put there shows after the
    // next repaint, without telling this widget.
    const QPixmap* picture_;
};

QString strip_text(const SetupStep& step) {
    return (step.complete ? icon_text(CHECK_GLYPH) + QStringLiteral(" ") : QString()) +
           QString::fromStdString(step.title);
}

QString resource_file(const std::string& base_dir, const char* name) {
    return QString::fromStdString(join_path(join_path(base_dir, "resource"), name));
}

// The object name starts as the caption; the device step replaces it with the device's key.
QPushButton* choice_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(text);
    b->setCheckable(true);
    b->setFont(text_font(17));
    b->setMinimumSize(160, 44);
    set_role(*b, roles::HOME_TILE);
    return b;
}

}  // namespace

// Builds the frame that stays for the whole wizard: strip, text, an empty place for the step's
// body, EXIT and NEXT. No step is shown until enter().
SetupView::SetupView(SetupKit kit, QWidget* parent) : Screen(parent), kit_(std::move(kit)) {
    fill_background(*this, to_qcolor(ColorScheme::get_dark_background()));
    try {
        steps_ = SetupSteps::read_file(join_path(kit_.base_dir, "resource/setup/setup.json"));
    } catch (const SetupFileError& e) {
        // The error is kept instead of thrown on, so the view can still be constructed; enter()
        // tells the user about it.
        file_error_ = e.what();
        log::error("SetupView: {}", file_error_);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    strip_ = new QListWidget(this);
    strip_->setObjectName(QStringLiteral("steps"));
    strip_->setFlow(QListView::LeftToRight);
    strip_->setFixedHeight(40);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setSelectionMode(QAbstractItemView::SingleSelection);
    strip_->setFocusPolicy(Qt::NoFocus);
    strip_->setFont(text_font(15));
    set_role(*strip_, roles::PICKER_LIST);
    column->addWidget(strip_);

    // The area reads background_ through this pointer at each paint; show_next_step() swaps the
    // pixmap and then calls update().
    area_ = new StepArea(&background_, this);
    auto* inside = new QVBoxLayout(area_);
    inside->setContentsMargins(24, 16, 24, 8);
    text_ = plain_label(QString(), area_);
    text_->setObjectName(QStringLiteral("step-text"));
    text_->setTextFormat(Qt::RichText);
    text_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // QLabel emits linkActivated only while it does not open links itself, so this must stay false
    // for the handler below to run.
    text_->setOpenExternalLinks(false);
    connect(text_, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    text_->setFont(text_font(22));
    text_->setWordWrap(true);
    inside->addWidget(text_);
    // Holds the body of the step shown. It takes the remaining height, so the text above keeps
    // only what it needs.
    body_host_ = new QVBoxLayout;
    inside->addLayout(body_host_, 1);
    column->addWidget(area_, 1);

    auto* bar = new QHBoxLayout;
    exit_ = new QPushButton(QStringLiteral("EXIT"), this);
    exit_->setObjectName(QStringLiteral("EXIT"));
    set_role(*exit_, roles::DIALOG_BUTTON);
    exit_->setMinimumSize(120, 44);
    connect(exit_, &QPushButton::clicked, this, [this] { press_exit(); });
    bar->addWidget(exit_);
    bar->addStretch(1);
    next_label_ = plain_label(QStringLiteral("NEXT"), this);
    next_label_->setFont(text_font(18));
    bar->addWidget(next_label_);
    next_ = new IconButton(icons::CHEVRON_RIGHT, ColorScheme::get_accent(), this);
    next_->setObjectName(QStringLiteral("NEXT"));
    next_->setFixedSize(52, 52);
    connect(next_, &QAbstractButton::clicked, this, [this] { press_next(); });
    bar->addWidget(next_);
    column->addLayout(bar);
}

SetupView::~SetupView() = default;

void SetupView::enter() {
    // Only the first entry starts the wizard; coming back to the screen must not restart it or
    // move it a step on.
    if (entered_) return;
    entered_ = true;
    if (!file_error_.empty()) {
        // A broken step file: said once, then the usual start view.
        QPointer<SetupView> self(this);
        okPopup(this, QStringLiteral("Setup"),
                QStringLiteral("The setup guide could not be read:\n\n") +
                    QString::fromStdString(file_error_),
                [self] {
                    if (self && self->on_setup_complete) self->on_setup_complete();
                });
        return;
    }
    // The strip on the next frame, the first step on the one after.
    pending_ = ui_clock().schedule_once_scoped(0, [this] {
        build_strip();
        pending_ = ui_clock().schedule_once_scoped(0, [this] { show_next_step(); });
    });
}

// Ends the connection step's repeated check, which would otherwise keep running after the screen
// is left.
void SetupView::leave() { poll_ = {}; }

// The range check covers an index that no longer fits the list, as well as no step being shown;
// both give "".
std::string SetupView::current_step() const {
    if (!current_ || *current_ >= steps_.steps().size()) return {};
    return steps_.steps()[*current_].key;
}

// Row i of the strip stands for step i. Other methods use current_ directly as a row number, so
// the strip must be rebuilt whenever steps are removed.
void SetupView::build_strip() {
    strip_->clear();
    for (const SetupStep& step : steps_.steps()) strip_->addItem(strip_text(step));
}

// Removing steps shifts the indexes behind them, so the step shown is remembered by its key and
// looked up again. If step 3 is shown and step 1 is dropped, current_ becomes 2 and the body stays
// as it is.
void SetupView::on_config_updated(DvxConfig& config) {
    if (!config.loaded || finished_) return;
    const std::string shown = current_step();
    const std::size_t before = steps_.steps().size();
    steps_.drop_unsupported(config.capabilities);
    // An unchanged count means nothing was dropped, so the indexes and the strip still hold.
    if (steps_.steps().size() == before) return;
    // Keep pointing at the step shown (a dropped one is left at once).
    current_.reset();
    for (std::size_t i = 0; i < steps_.steps().size(); ++i)
        if (steps_.steps()[i].key == shown && !steps_.steps()[i].complete) current_ = i;
    build_strip();
    if (current_) {
        strip_->setCurrentRow(static_cast<int>(*current_));
    } else if (!shown.empty()) {
        // The step on screen was itself dropped. Before the first step is shown the key is "", and
        // then only the strip is rebuilt, since the first step is already scheduled.
        show_next_step();
    }
}

// A disabled button never pulses, whatever the caller asks for.
void SetupView::set_next_state(bool enabled, bool pulsing) {
    next_->setEnabled(enabled);
    next_->set_pulsing(enabled && pulsing);
}

// Replaces the whole step screen. The order matters: timers stop before the old body is deleted,
// and the defaults are set before the builder runs, because the builder may override them.
void SetupView::show_next_step() {
    if (finished_) return;
    if (kit_.config && kit_.config->loaded) {
        steps_.drop_unsupported(kit_.config->capabilities);
        // A row count that differs from the step count means steps went since the strip was built.
        // This must be put right before current_ is used as a row.
        if (strip_->count() != static_cast<int>(steps_.steps().size())) build_strip();
    }
    // The connection check holds plain pointers to labels inside body_, so it has to stop before
    // the body is deleted below.
    poll_ = {};
    pending_ = {};
    current_ = steps_.next();
    if (!current_) {
        // Every step is done, so the wizard need not run again next time.
        finish(false);
        return;
    }
    const SetupStep& step = steps_.steps()[*current_];
    const SetupScreenInfo* info = find_setup_screen(step.key);
    log::info("SetupView: showing step {}", step.key);
    background_ = QPixmap(resource_file(kit_.base_dir, info->background));
    // The label shows rich text, so the step's plain text is escaped first and its line breaks
    // become tags afterwards; the other way round the tags would be escaped too.
    QString text = QString::fromUtf8(info->text).toHtmlEscaped().replace('\n', "<br>");
    // This step has its own text, because it carries a link. QString::arg() fills both places of
    // %1, the link's target and its caption, with the same escaped address.
    if (step.key == "vantor")
        text = QStringLiteral(
                   "Let your crew follow the car live: stream its telemetry to Vantor. Get your "
                   "streaming key at <a href=\"%1\" style=\"color:#33b5e5\">%1</a> and enter it "
                   "below.")
                   .arg(QString::fromStdString(kit_.cloud_site).toHtmlEscaped());
    text_->setText(text);
    if (body_) {
        body_host_->removeWidget(body_);
        // Deleted at once, with all its child widgets; signal connections from those widgets end
        // with them.
        delete body_;
    }
    body_ = new QWidget(area_);
    body_->setObjectName(QString::fromStdString("step-" + step.key));
    body_host_->addWidget(body_, 1);
    // By default NEXT has nothing to do first and moves on immediately. The builders below replace
    // this where a step has to write or say something.
    leave_step_ = [](std::function<void()> go_on) { go_on(); };
    const bool last = steps_.is_last(*current_);
    next_label_->setText(last ? QStringLiteral("DONE") : QStringLiteral("NEXT"));
    next_->set_glyph(last ? CHECK_GLYPH : icons::CHEVRON_RIGHT);
    // Builders that need NEXT disabled, or pulsing differently, set it again after this.
    set_next_state(true, info->introduction);
    if (step.key == "device") build_device_step();
    if (step.key == "connection") build_connection_step();
    if (step.key == "preset") build_preset_step();
    if (step.key == "tracks") build_tracks_step();
    if (step.key == "vantor") build_vantor_step();
    if (step.key == "cellservice") build_cellservice_step();
    body_->show();
    strip_->setCurrentRow(static_cast<int>(*current_));
    strip_->scrollToItem(strip_->currentItem());
    area_->update();
}

// NEXT is disabled before leave_step_ runs, so a second press cannot start the same work twice
// while a popup or a write is under way.
void SetupView::press_next() {
    if (!current_ || finished_) return;
    set_next_state(false, false);  // until the step's own work is done
    const std::size_t index = *current_;
    QPointer<SetupView> self(this);
    leave_step_([self, index] {
        // The answer may come seconds later. It counts only if the view still exists and current_
        // still holds the index it had at the press.
        if (!self || self->current_ != index) return;
        self->step_done();
    });
}

// Needs a current step. Marks it complete before asking for the next one, and refreshes just its
// own row in the strip.
void SetupView::step_done() {
    steps_.complete(*current_);
    if (QListWidgetItem* item = strip_->item(static_cast<int>(*current_)))
        item->setText(strip_text(steps_.steps()[*current_]));
    show_next_step();
}

void SetupView::press_exit() {
    QPointer<SetupView> self(this);
    // The answer goes straight to finish(): yes keeps the wizard enabled for the next start, no
    // turns it off.
    confirmPopup(this, QStringLiteral("Skip"), QStringLiteral("Continue setup next time?"),
                 [self](Popup*, bool again) {
                     if (self) self->finish(again);
                 });
}

// Reached from the last step or from EXIT; only the first call counts. Once finished_ is set,
// NEXT, configuration updates and show_next_step() do nothing.
void SetupView::finish(bool run_again) {
    if (finished_) return;
    finished_ = true;
    poll_ = {};
    if (kit_.prefs)
        kit_.prefs->set_pref(prefs::kSetupEnabled.section, prefs::kSetupEnabled.option, run_again);
    log::info("SetupView: setup finished; run again next time: {}", run_again);
    // Taking over pending_ also drops a deferred action of the last step. The timer belongs to the
    // view, so it cannot outlive it and may use plain this.
    pending_ = ui_clock().schedule_once_scoped(SETUP_COMPLETE_DELAY_MS, [this] {
        if (on_setup_complete) on_setup_complete();
    });
}

// ---------------------------------------------------------------- shared operations

void SetupView::info_popup(const QString& text, std::function<void()> then) {
    // The card is 600 wide, or 95 % of a narrow view: at a width of 480 that is 456.
    auto* popup = new Popup(this, QString(), {std::min(600, width() * 95 / 100), 200});
    QLabel* message = plain_label(text, popup->card());
    message->setAlignment(Qt::AlignCenter);
    message->setFont(text_font(18));
    popup->body()->addWidget(message, 1);
    popup->open_popup();
    QPointer<Popup> shown(popup);
    // The message stays 2000 ms and `then` follows 250 ms later, 2250 ms in all. These timers are
    // not tied to the view, so `then` runs even if the view is gone; callers pass a continuation
    // that checks for that.
    ui_clock().schedule_once(INFO_POPUP_MS, [shown, then] {
        if (shown) shown->dismiss();
        ui_clock().schedule_once(THEN_DELAY_MS, then);
    });
}

// Shows progress while the configuration is written. Callers mark what they changed as stale
// first, since only stale sections are written. `then` runs on success only; a failure shows the
// error and leaves the wizard on the same step.
void SetupView::write_dvx_config(const QString& text, std::function<void()> then) {
    auto* popup = new Popup(this, QString(), {std::min(600, width() * 95 / 100), 200});
    QLabel* message = plain_label(text, popup->card());
    message->setObjectName(QStringLiteral("write-progress"));
    message->setAlignment(Qt::AlignCenter);
    message->setFont(text_font(18));
    popup->body()->addWidget(message, 1);
    popup->open_popup();
    // The write answers later, when the popup, its label or the view may already be gone; guarded
    // pointers let each be checked on its own.
    QPointer<Popup> shown(popup);
    QPointer<QLabel> label(message);
    QPointer<SetupView> self(this);
    if (!kit_.write_config) {
        popup->dismiss();
        return;
    }
    kit_.write_config(
        [self, shown, label, text, then] {
            if (label) label->setText(text + QStringLiteral(" Success"));
            // The logger now holds what is in memory, so nothing is left to write.
            if (self && self->kit_.config) self->kit_.config->set_stale(false);
            // " Success" can be read for 1500 ms, and `then` runs 250 ms after the popup closes,
            // 1750 ms after the write succeeded.
            ui_clock().schedule_once(WRITE_SUCCESS_CLOSE_MS, [shown, then] {
                if (shown) shown->dismiss();
                ui_clock().schedule_once(THEN_DELAY_MS, then);
            });
        },
        [self, shown](const std::string& error) {
            if (shown) shown->dismiss();
            if (!self) return;
            log::warning("SetupView: writing the configuration failed: {}", error);
            okPopup(self, QStringLiteral("Oops!"),
                    QStringLiteral("We had a problem updating the device. Check the device "
                                   "connection and try again.\n\nError:\n\n") +
                        QString::fromStdString(error));
            self->set_next_state(true, true);  // the step stays: it can be tried again
        });
}

// ---------------------------------------------------------------- the steps

void SetupView::build_device_step() {
    // The rows sit in a scroll area because they have a fixed height and may not all fit. The
    // choice is kept in steps_.device, which the connection and preset steps read later.
    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    auto* group = new QButtonGroup(body_);
    group->setExclusive(true);
    for (const SetupDevice& d : setup_devices()) {
        auto* row = new QWidget(list);
        row->setFixedHeight(DEVICE_ROW_HEIGHT);
        auto* line = new QHBoxLayout(row);
        QLabel* image = plain_label(QString(), row);
        const QPixmap picture(resource_file(kit_.base_dir, d.image));
        if (!picture.isNull())
            image->setPixmap(picture.scaled(160, DEVICE_ROW_HEIGHT - 10, Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
        image->setFixedWidth(170);
        line->addWidget(image);
        QPushButton* choose = choice_button(QString::fromUtf8(d.caption), row);
        choose->setObjectName(QString::fromUtf8(d.key));
        group->addButton(choose);
        // A device already known, from an earlier choice for instance, comes up preselected.
        if (steps_.device == d.key) choose->setChecked(true);
        connect(choose, &QPushButton::clicked, this, [this, key = std::string(d.key)] {
            steps_.device = key;
            set_next_state(true, true);
        });
        line->addWidget(choose, 1);
        rows->addWidget(row);
    }
    scroll->setWidget(list);
    auto* host = new QVBoxLayout(body_);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(scroll);
    // There is no default device: NEXT stays disabled until one is known or clicked.
    set_next_state(!steps_.device.empty(), true);
}

// Offers the connection types that suit the device and watches the link. NEXT opens only while a
// logger is connected, whichever type is selected.
void SetupView::build_connection_step() {
    // Without a wired_link callback the link counts as not wired.
    const bool wired = kit_.wired_link && kit_.wired_link();
    const std::vector<std::string> types =
        setup_connection_types(wired, kit_.tablet, steps_.device);
    auto* column = new QVBoxLayout(body_);
    auto* choices = new QHBoxLayout;
    auto* group = new QButtonGroup(body_);
    QLabel* note = plain_label(QString(), body_);
    note->setObjectName(QStringLiteral("connection-note"));
    note->setFont(text_font(16));
    QLabel* state = plain_label(QString(), body_);
    state->setObjectName(QStringLiteral("connection-state"));
    state->setFont(text_font(20));
    QLabel* picture = plain_label(QString(), body_);
    picture->setAlignment(Qt::AlignCenter);
    // The note changes at once, the preference only after 2 s. Each choice replaces pending_, so
    // quick changes of mind restart the link once: with clicks at 0 s and 1 s, only the second
    // type is stored, at 3 s.
    auto choose = [this, note](const std::string& type) {
        note->setText(QString::fromUtf8(setup_connection_note(type)));
        pending_ = ui_clock().schedule_once_scoped(CHANGE_CONNECTION_DELAY_MS, [this, type] {
            const std::string current =
                kit_.prefs ? kit_.prefs->get_pref(prefs::kConnType.section, prefs::kConnType.option,
                                                  std::string())
                           : std::string();
            // Case is ignored, so a stored type that differs only in its letters' case does not
            // cause a needless restart.
            if (QString::fromStdString(current).compare(QString::fromStdString(type),
                                                        Qt::CaseInsensitive) == 0)
                return;  // the same link: nothing to restart
            // The controller restarts the link on this change.
            if (kit_.prefs)
                kit_.prefs->set_pref(prefs::kConnType.section, prefs::kConnType.option, type);
        });
    };
    for (const std::string& type : types) {
        QPushButton* b = choice_button(QString::fromStdString(type), body_);
        group->addButton(b);
        connect(b, &QPushButton::clicked, this, [choose, type] { choose(type); });
        choices->addWidget(b);
    }
    choices->addStretch(1);
    column->addLayout(choices);
    column->addWidget(note);
    column->addWidget(state);
    column->addWidget(picture, 1);
    if (!group->buttons().isEmpty()) {
        // setChecked() does not emit clicked, so choose() is called by hand. The first type is
        // therefore stored after 2 s even if the user touches nothing, unless it is already the
        // current one.
        group->buttons().front()->setChecked(true);
        choose(types.front());
    }
    // Runs once now, so the state is right from the start, and then every 500 ms. It follows the
    // link both ways: a lost connection clears the picture and disables NEXT again.
    auto check = [this, note, state, picture] {
        const bool connected = kit_.connected && kit_.connected();
        state->setText(connected ? icon_text(CHECK_GLYPH) + QStringLiteral("  Connected")
                                 : QStringLiteral("Waiting for connection"));
        note->setVisible(!connected);
        set_next_state(connected, connected);
        if (!connected) {
            picture->clear();
            return;
        }
        const std::string model = kit_.connected_model ? kit_.connected_model() : "";
        // The logger's own report overrides the choice made in the device step, so the preset step
        // looks for presets of the right type.
        if (!model.empty()) steps_.device = model;  // the model actually connected
        if (const SetupDevice* d = find_setup_device(model)) {
            const QPixmap p(resource_file(kit_.base_dir, d->image));
            if (!p.isNull())
                picture->setPixmap(
                    p.scaled(220, 140, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    };
    check();
    poll_ = ui_clock().schedule_interval_scoped(CONNECTION_CHECK_INTERVAL_MS, check);
}

// Lists the presets for the device's type. A click applies one immediately; NEXT only moves on, or
// reminds the user that presets can be set later.
void SetupView::build_preset_step() {
    const std::string type = setup_preset_type(steps_.device);
    std::vector<std::pair<std::int64_t, std::shared_ptr<const Preset>>> presets;
    if (kit_.presets && !type.empty()) presets = kit_.presets->get_presets_by_type(type);
    auto* column = new QVBoxLayout(body_);
    if (presets.empty()) {
        set_next_state(false, false);
        // With no presets the step passes by itself: the message shows and step_done() follows. It
        // waits for the next tick because show_next_step() is still setting up this screen.
        pending_ = ui_clock().schedule_once_scoped(0, [this] {
            info_popup(QStringLiteral("You can configure presets later under Setup"),
                       [self = QPointer<SetupView>(this)] {
                           if (self) self->step_done();
                       });
        });
        return;
    }
    auto* list = new QListWidget(body_);
    list->setObjectName(QStringLiteral("presets"));
    set_role(*list, roles::PICKER_LIST);
    list->setFont(text_font(18));
    // A preset whose name is not a string is listed by its id. Rows are added in the order of
    // `presets`, which the click handler relies on.
    for (const auto& [id, preset] : presets)
        list->addItem(QString::fromStdString(
            preset->name.is_string() ? preset->name.get<std::string>() : std::to_string(id)));
    column->addWidget(list, 1);
    // Shared by the click handler and leave_step_, which both outlive this function.
    auto applied = std::make_shared<bool>(false);
    // The handler holds its own copy of the list, so the row numbers keep matching and the presets
    // stay alive as long as the list widget does.
    connect(
        list, &QListWidget::itemClicked, this, [this, list, presets, applied](QListWidgetItem*) {
            const int row = list->currentRow();
            if (row < 0 || static_cast<std::size_t>(row) >= presets.size() || !kit_.config) return;
            const auto& preset = presets[static_cast<std::size_t>(row)].second;
            const QString name = list->currentItem()->text();
            // All or nothing, and checked against this logger before anything is sent.
            std::vector<std::string> warnings;
            // The preset's JSON goes through text to become a ConfigJson. With exceptions turned
            // off, text that cannot be parsed gives a discarded value instead of throwing.
            const std::string error = open_config_file(
                ConfigJson::parse(preset->mapping.dump(), nullptr, false), *kit_.config, warnings);
            if (!error.empty()) {
                log::error("SetupView: preset {} refused: {}", name.toStdString(), error);
                okPopup(this, QStringLiteral("Oops!"),
                        QStringLiteral("This preset does not suit the logger:\n\n") +
                            QString::fromStdString(error));
                return;
            }
            // Marks the whole configuration for writing, since a preset may touch any section.
            kit_.config->set_stale(true);
            set_next_state(false, false);
            write_dvx_config(QStringLiteral("Applying preset %1 ... ").arg(name), [this, applied] {
                *applied = true;
                set_next_state(true, true);
            });
        });
    // An applied preset was already written on the click, so NEXT has nothing more to send.
    leave_step_ = [this, applied](std::function<void()> go_on) {
        if (*applied) {
            go_on();
            return;
        }
        info_popup(QStringLiteral("You can configure presets later under Setup"), go_on);
    };
}

// Embeds the track collection screen. Edits act on the configuration in memory, and the logger is
// written once, when NEXT is pressed.
void SetupView::build_tracks_step() {
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tracks = new TrackCollectionScreen(body_);
    tracks->setObjectName(QStringLiteral("track-collection"));
    tracks->set_track_manager(kit_.tracks);
    if (kit_.config) tracks->show_track_db(&kit_.config->trackDb);
    // The screen's own write button would be a second way to send the tracks; here NEXT does it.
    if (tracks->write_button()) tracks->write_button()->hide();
    auto changed = std::make_shared<bool>(false);
    tracks->on_modified = [this, changed] {
        *changed = true;
        set_next_state(true, true);
    };
    column->addWidget(tracks, 1);
    leave_step_ = [this, changed](std::function<void()> go_on) {
        // Without a change nothing is written; the user gets the reminder and moves on.
        if (!*changed) {
            info_popup(QStringLiteral("You can customize tracks later under Setup"), go_on);
            return;
        }
        // Set just before the write, which sends stale sections only.
        if (kit_.config) kit_.config->trackDb.stale = true;
        write_dvx_config(QStringLiteral("Updating Tracks ... "), go_on);
    };
}

// The streaming key is optional: NEXT is enabled from the start and pulses only while the field
// holds text.
void SetupView::build_vantor_step() {
    auto* column = new QVBoxLayout(body_);
    auto* line = new QHBoxLayout;
    QLabel* label = plain_label(QStringLiteral("Your Streaming Key:"), body_);
    label->setWordWrap(false);
    label->setFont(text_font(18));
    line->addWidget(label);
    auto* key = new QLineEdit(body_);
    key->setObjectName(QStringLiteral("streaming-key"));
    // A secret: hidden unless the user asks to see it.
    key->setEchoMode(QLineEdit::Password);
    key->setMinimumWidth(220);
    set_role(*key, roles::TEXT_FIELD);
    line->addWidget(key, 1);
    auto* reveal = new QCheckBox(QStringLiteral("Show"), body_);
    reveal->setObjectName(QStringLiteral("show-key"));
    connect(reveal, &QCheckBox::toggled, key,
            [key](bool on) { key->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    line->addWidget(reveal);
    column->addLayout(line);
    // The account that follows the car on the web site: optional here, and
    // the step moves on without it (a cloud that is down is said by the dialog).
    auto* login = new QPushButton(QStringLiteral("LOG IN TO VANTOR"), body_);
    login->setObjectName(QStringLiteral("login"));
    set_role(*login, roles::DIALOG_BUTTON);
    login->setMinimumSize(220, 40);
    // Logging in is left to the owner and changes nothing in this step.
    connect(login, &QPushButton::clicked, this, [this] {
        if (on_login_request) on_login_request();
    });
    column->addWidget(login, 0, Qt::AlignLeft);
    column->addStretch(1);
    set_next_state(true, false);
    connect(key, &QLineEdit::textChanged, this,
            [this](const QString& text) { set_next_state(true, !text.isEmpty()); });
    leave_step_ = [this, key](std::function<void()> go_on) {
        // What counts is the cleaned key, and the field shows it too. Input that cleans down to
        // nothing is treated like an empty field: no write, only the reminder.
        const std::string cleaned = clean_streaming_key(key->text().toStdString());
        key->setText(QString::fromStdString(cleaned));
        if (cleaned.empty() || !kit_.config) {
            info_popup(QStringLiteral("You can set your Streaming Key later under Setup"), go_on);
            return;
        }
        kit_.config->connectivityConfig.telemetryConfig.deviceId = cleaned;
        kit_.config->connectivityConfig.stale = true;
        write_dvx_config(QStringLiteral("Updating Streaming Key ... "), go_on);
    };
}

void SetupView::build_cellservice_step() {
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    // Without a configuration the body stays empty and NEXT keeps its default, so the step can
    // still be passed.
    if (!kit_.config) return;
    // The wireless tab's cellular settings, with the same providers and rules.
    auto* cell = new CellSettingsView(*kit_.config, join_path(kit_.base_dir, "resource"), body_);
    cell->setObjectName(QStringLiteral("cell-settings"));
    cell->refill();
    column->addWidget(cell);
    column->addStretch(1);
    // Writes each time NEXT is pressed, whether or not a setting was changed. kit_.config needs no
    // check here, because this is installed only after the return above was not taken.
    leave_step_ = [this](std::function<void()> go_on) {
        kit_.config->connectivityConfig.stale = true;
        write_dvx_config(QStringLiteral("Updating Configuration ... "), go_on);
    };
}

}  // namespace dravik::ui
