/*
 * Offers reboot, factory reset and firmware update for a logger, in one widget that a
 * configuration tab and a standalone screen both embed. An update goes through a chain of
 * callbacks: a confirmation, a file dialog, a check of the file name against the logger's model, a
 * check of the image itself, then the job that writes it. The job outlives no assumption here: its
 * state comes back through a subscription and is posted to the UI clock before widgets change. The
 * host has to supply the version first, since the name check takes its model from there.
 */
#include "ui/config/firmware_update_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/firmware_update_job.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/user_prefs.h"
#include "dash/colors.h"
#include "device/dvx_api.h"
#include "firmware/firmware_name_check.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {
namespace {

// The text is read as UTF-8 and also serves as the key by which button() finds the widget later.
QPushButton* firmware_button(const char* text, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    set_role(*button, roles::HOME_TILE);
    button->setFont(text_font(20));
    button->setMinimumHeight(48);
    return button;
}

}  // namespace

// The api, prefs and job pointers may each be null; the methods test them before use, and without
// a job the status and percent labels just stay empty.
FirmwareUpdateView::FirmwareUpdateView(DvxApi* api, UserPrefs* prefs, FirmwareUpdateJob* job,
                                       QWidget* parent)
    : QWidget(parent), api_(api), prefs_(prefs), job_(job) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    auto* row = new QHBoxLayout();
    reboot_ = firmware_button("Reboot", this);
    factory_reset_ = firmware_button("Factory Reset", this);
    row->addWidget(reboot_);
    row->addWidget(factory_reset_);
    column->addLayout(row);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    // The update button, status, bar and percent share one parent so that show_link_kind() can
    // hide them with a single call.
    update_part_ = new QWidget(this);
    auto* update_column = new QVBoxLayout(update_part_);
    update_column->setContentsMargins(0, 0, 0, 0);
    update_column->setSpacing(8);
    update_ = firmware_button("Update Firmware", update_part_);
    update_column->addWidget(update_);
    status_ = plain_label(QString(), update_part_);
    status_->setFont(text_font(20));
    status_->setAlignment(Qt::AlignCenter);
    update_column->addWidget(status_);
    bar_ = new QProgressBar(update_part_);
    set_role(*bar_, roles::PROGRESS);
    // The range matches the whole percent that show_state() sets, so no scaling is needed.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    update_column->addWidget(bar_);
    percent_ = plain_label(QString(), update_part_);
    percent_->setFont(text_font(18));
    percent_->setAlignment(Qt::AlignCenter);
    update_column->addWidget(percent_);
    column->addWidget(update_part_);

    // This label belongs to the outer widget, not to update_part_, or it would vanish together
    // with the controls it replaces.
    advisory_ =
        plain_label(QStringLiteral("Firmware updates are supported via Windows or OSX"), this);
    advisory_->setFont(text_font(20));
    advisory_->setAlignment(Qt::AlignCenter);
    column->addWidget(advisory_);
    column->addStretch(1);

    connect(reboot_, &QPushButton::clicked, this, [this] { reboot(); });
    connect(factory_reset_, &QPushButton::clicked, this, [this] { factory_reset(); });
    connect(update_, &QPushButton::clicked, this, [this] { update_firmware(); });
    if (job_) {
        job_changes_ =
            job_->on_change.subscribe_scoped(guard_.wrap([this](const FirmwareJobState& state) {
                // The state is captured by value because the reference passed to the listener need
                // not last until the posted call runs.
                ui_clock().post(guard_.wrap([this, state] { show_state(state); }));
            }));
        // The subscription reports only changes, so the present state is drawn once here; a view
        // built while a job is running then starts with its buttons disabled.
        show_state(job_->state());
    }
    show_link_kind();
}

// A true result also proves that api_ is not null, which reboot() and factory_reset() rely on when
// they dereference it.
bool FirmwareUpdateView::connected() const { return api_ && api_->connected(); }

// Shows either the update controls or the advisory, never both. A null api counts as not wireless,
// so the controls are shown then.
void FirmwareUpdateView::show_link_kind() {
    const bool wireless = api_ && api_->is_wireless_connection();
    update_part_->setVisible(!wireless);
    advisory_->setVisible(wireless);
}

void FirmwareUpdateView::show_state(const FirmwareJobState& state) {
    // A second update would fight the first for the port.
    for (QPushButton* b : {reboot_, factory_reset_, update_}) b->setEnabled(!state.running);
    status_->setText(QString::fromStdString(state.status));
    // Rounding down keeps 100 from showing early: 99.6 gives 99, and 42.7 gives a bar at 42 with
    // the text "42%".
    const int whole = static_cast<int>(std::floor(state.percent));
    bar_->setValue(whole);
    // An empty status blanks the percent text, so an idle view does not read "0%". In the pattern
    // only "%1" is replaced; the last percent sign is literal.
    percent_->setText(state.status.empty() ? QString() : QStringLiteral("%1%").arg(whole));
}

// Acts at once, without the confirmation that factory_reset() asks for.
void FirmwareUpdateView::reboot() {
    if (!connected()) {
        brief_notice(this, QStringLiteral("Not connected"));
        return;
    }
    api_->resetDevice(false);
}

void FirmwareUpdateView::factory_reset() {
    if (!connected()) {
        brief_notice(this, QStringLiteral("Not connected"));
        return;
    }
    confirmPopup(
        this, QStringLiteral("Warning"),
        QStringLiteral("This will reset your device to factory defaults.\r\n\r\nAre you certain?"),
        [this](Popup*, bool yes) {
            // The connection is tested again because the link may have dropped while the question
            // was open.
            if (yes && connected()) api_->resetFactoryDefaults();
        });
}

void FirmwareUpdateView::update_firmware() {
    confirmPopup(this, QStringLiteral("Ready to update firmware"),
                 QStringLiteral(
                     "Please ensure your configuration is saved and backed up before continuing\n"),
                 [this](Popup*, bool yes) {
                     if (!yes) return;
                     // Without preferences the folder is an empty string; otherwise it is the one
                     // start_update() stored last.
                     const std::string folder =
                         prefs_ ? prefs_->get_pref(prefs::kFirmwareDir.section,
                                                   prefs::kFirmwareDir.option, std::string())
                                : std::string();
                     show_loadfile_dialog(
                         this, QStringLiteral("Load Firmware"), folder, {"*.ihex"},
                         [this](const std::string& dir, const std::vector<std::string>& chosen) {
                             if (chosen.empty()) {
                                 okPopup(this, QStringLiteral("Error"),
                                         QStringLiteral("No firmware file selected"));
                                 return true;
                             }
                             // Only the first chosen name is used, joined to the dialog's folder
                             // to form a full path.
                             update_from((std::filesystem::path(dir) / chosen.front()).string());
                             return true;
                         });
                 });
}

// Judges the file by its name only; the contents are checked later, in start_update(). An unknown
// model can be overridden by the user, a known mismatch cannot.
void FirmwareUpdateView::update_from(const std::string& path) {
    using firmware::FirmwareNameCheck;
    // Until a version has been set, the model goes into the check as an empty string.
    const std::string model = version_ ? version_->friendlyName : std::string();
    switch (firmware::check_firmware_file_name(model, path)) {
        case FirmwareNameCheck::compatible:
            start_update(path);
            break;
        case FirmwareNameCheck::unknown_model:
            confirmPopup(
                this, QStringLiteral("Warning"),
                QStringLiteral("Could not detect current firmware version for compatibility "
                               "check.\n\nContinuing and writing incompatible firmware may "
                               "damage your device. Are you sure?"),
                [this, path](Popup*, bool yes) {
                    // The path is captured by copy, since the caller's string may be gone by the
                    // time the user answers.
                    if (yes) start_update(path);
                });
            break;
        case FirmwareNameCheck::incompatible:
            okPopup(this, QStringLiteral("Cannot update firmware"),
                    QStringLiteral("Incompatible firmware selected.\r\n\r\nPlease download the "
                                   "correct firmware for your system and try again"));
            break;
    }
}

void FirmwareUpdateView::start_update(const std::string& path) {
    // The running test is repeated here because a job may have begun while the dialogs were open,
    // after the button was clicked.
    if (!job_ || !api_ || job_->running()) return;
    // The image is read and checked before the logger is reset: a bad file
    // leaves the logger running its firmware.
    firmware::IHexFile image;
    try {
        image = FirmwareUpdateFlow::check_image(path);
    } catch (const std::exception& e) {
        okPopup(this, QStringLiteral("Error Loading"),
                QStringLiteral("Failed to Load Firmware:\n\n") + QString::fromStdString(e.what()));
        return;
    }
    // The folder is remembered only once the image has passed its check, but before the job's
    // outcome is known. For "/fw/a.ihex" it stores "/fw".
    if (prefs_)
        prefs_->set_pref(prefs::kFirmwareDir.section, prefs::kFirmwareDir.option,
                         std::filesystem::path(path).parent_path().string());
    // The image is moved into the job, so it must not be used after this call. The api_
    // dereference depends on the null test at the top.
    job_->start(
        FirmwareLinkControl::for_api(*api_), [](const std::string& line) { log::info("{}", line); },
        std::move(image), guard_.wrap([this](const FirmwareUpdateResult& result) {
            // Success opens no popup; the status and percent from the job's state changes already
            // show it.
            if (result.outcome == FirmwareUpdateResult::Outcome::done) return;
            // Only the message is copied into the posted call, because the result is a reference
            // that may not last until then.
            ui_clock().post(guard_.wrap([this, message = result.message] {
                okPopup(this, QStringLiteral("Error Loading"),
                        QStringLiteral("Failed to Load Firmware:\n\n") +
                            QString::fromStdString(message));
            }));
        }));
}

// Matches the exact button text and returns null when none of the three has it.
QPushButton* FirmwareUpdateView::button(const QString& text) const {
    for (QPushButton* b : {reboot_, factory_reset_, update_})
        if (b->text() == text) return b;
    return nullptr;
}

QString FirmwareUpdateView::status_text() const { return status_->text(); }
int FirmwareUpdateView::progress() const { return bar_->value(); }
QString FirmwareUpdateView::percent_text() const { return percent_->text(); }
// isHidden() reflects the label's own setVisible() call, so the answer holds even while the
// surrounding view is not on screen; isVisible() would be false then.
bool FirmwareUpdateView::advisory_shown() const { return !advisory_->isHidden(); }

// ---------------------------------------------------------------- the tab

FirmwareTabEditor::FirmwareTabEditor(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new FirmwareUpdateView(kit.device, kit.prefs, kit.firmware_job, this);
    column->addWidget(view_);
}

// Until a configuration is loaded the view keeps whatever version it had, so the name check does
// not work from unloaded data.
void FirmwareTabEditor::refill() {
    if (kit_.config && kit_.config->loaded) view_->set_version(kit_.config->versionConfig);
}

// ---------------------------------------------------------------- the screen

FirmwareScreen::FirmwareScreen(DvxApi* api, UserPrefs* prefs, FirmwareUpdateJob* job,
                               QWidget* parent)
    : Screen(parent) {
    fill_background(*this, to_qcolor(ColorScheme::get_dark_background()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new FirmwareUpdateView(api, prefs, job, this);
    column->addWidget(view_);
}

// The link may have changed between wired and wireless since the view was built, so the choice is
// made again on each entry.
void FirmwareScreen::enter() { view_->show_link_kind(); }

// Passes on the version that update_from() later compares file names with.
void FirmwareScreen::on_config_updated(DvxConfig& config) {
    view_->set_version(config.versionConfig);
}

}  // namespace dravik::ui
