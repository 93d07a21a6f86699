#pragma once
// The "Wireless" tab (Bluetooth, WiFi and cellular, each when the logger has
// that link) and the "Telemetry" tab (the streaming key and background
// streaming). Secrets sit in fields that hide them, with an eye to show.
#include <array>
#include <map>
#include <string>

#include "ui/config/config_editor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace dravik::ui {

class Popup;

// A field for a secret: hidden text and an eye that shows it.
class SecretField : public QWidget {
    Q_OBJECT
  public:
    SecretField(QLineEdit* field, QWidget* parent);
    QLineEdit* field() const { return field_; }

  private:
    QLineEdit* field_;
};

// The cellular settings, also the setup guide's cellular step: the module
// switch, the provider picker (resource/settings/cell_providers.json) and
// the custom APN fields. Changes go straight to the record, marked stale.
class CellSettingsView : public QWidget {
    Q_OBJECT
  public:
    CellSettingsView(DvxConfig& config, const std::string& resource_dir, QWidget* parent);
    void refill();
    QComboBox* provider() const { return provider_; }

    std::function<void()> on_modified;

  private:
    void changed();
    void show_custom(bool shown);

    DvxConfig& config_;
    std::map<std::string, std::array<std::string, 3>> providers_;  // host, user, password
    QCheckBox* enabled_;
    QComboBox* provider_;
    QWidget* custom_;
    QLineEdit *host_, *user_, *password_;
    bool filling_ = false;
};

class WirelessConfigView : public ConfigEditor {
    Q_OBJECT
  public:
    WirelessConfigView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;

    // "Configure Bluetooth".
    Popup* open_bluetooth();
    QLabel* ap_warning() const { return ap_warning_; }

  private:
    QWidget* build_bluetooth(QWidget* parent);
    QWidget* build_wifi(QWidget* parent);
    void wifi_changed(const char* what);

    QCheckBox* bt_enabled_ = nullptr;
    QCheckBox *wifi_active_ = nullptr, *client_active_ = nullptr, *ap_active_ = nullptr;
    QLineEdit *client_ssid_ = nullptr, *client_password_ = nullptr;
    QLineEdit *ap_ssid_ = nullptr, *ap_password_ = nullptr;
    QLabel* ap_warning_ = nullptr;
    QComboBox *encryption_ = nullptr, *channel_ = nullptr;
    CellSettingsView* cell_ = nullptr;
    bool filling_ = false;
};

class TelemetryConfigView : public ConfigEditor {
    Q_OBJECT
  public:
    TelemetryConfigView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;
    QLabel* key_error() const { return key_error_; }

  private:
    QLineEdit* key_;
    QLabel* key_error_;
    QCheckBox* background_ = nullptr;
    bool filling_ = false;
};

}  // namespace dravik::ui
