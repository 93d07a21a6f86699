#pragma once
// Rebooting the logger, resetting it to factory defaults and flashing a new
// firmware image, over the application's one firmware update job. The same
// view is the configuration's "Firmware" tab and the `firmware` screen.
#include <QWidget>
#include <optional>
#include <string>

#include "config/version_config.h"
#include "core/subscription.h"
#include "ui/config/config_editor.h"
#include "ui/foundation/screen.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dravik {
class DvxApi;
class FirmwareUpdateJob;
struct FirmwareJobState;
}  // namespace dravik

namespace dravik::ui {

class FirmwareUpdateView : public QWidget {
    Q_OBJECT
  public:
    // Every part may be null (a picture without a logger): the buttons then
    // say "Not connected".
    FirmwareUpdateView(DvxApi* api, UserPrefs* prefs, FirmwareUpdateJob* job,
                       QWidget* parent = nullptr);

    // The identity of the last configuration received; its model name is
    // what a firmware file's name must hold.
    void set_version(const VersionConfig& version) { version_ = version; }
    // Over a wireless link the update part gives way to the advisory text.
    void show_link_kind();

    // The buttons' flows.
    void reboot();
    void factory_reset();
    void update_firmware();
    // After the file dialog: the checks of a chosen file, then the update.
    void update_from(const std::string& path);

    QPushButton* button(const QString& text) const;
    QString status_text() const;
    int progress() const;
    QString percent_text() const;
    bool advisory_shown() const;

  private:
    void show_state(const FirmwareJobState& state);
    void start_update(const std::string& path);
    bool connected() const;

    DvxApi* api_;
    UserPrefs* prefs_;
    FirmwareUpdateJob* job_;
    std::optional<VersionConfig> version_;
    QPushButton* reboot_;
    QPushButton* factory_reset_;
    QPushButton* update_;
    QWidget* update_part_;
    QLabel* advisory_;
    QLabel* status_;
    QProgressBar* bar_;
    QLabel* percent_;

    Subscription job_changes_;
    PostGuard guard_;
};

// The configuration's "Firmware" tab.
class FirmwareTabEditor : public ConfigEditor {
    Q_OBJECT
  public:
    FirmwareTabEditor(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;
    FirmwareUpdateView* view() const { return view_; }

  private:
    FirmwareUpdateView* view_;
};

// The `firmware` screen.
class FirmwareScreen : public Screen {
    Q_OBJECT
  public:
    FirmwareScreen(DvxApi* api, UserPrefs* prefs, FirmwareUpdateJob* job,
                   QWidget* parent = nullptr);
    void enter() override;
    void on_config_updated(DvxConfig& config) override;
    FirmwareUpdateView* view() const { return view_; }

  private:
    FirmwareUpdateView* view_;
};

}  // namespace dravik::ui
