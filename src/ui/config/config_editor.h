#pragma once
// A configuration tab's own editor, and what every such editor is given. A tab
// with no editor of its own shows its sections through the generic forms.
//
// Every editor follows one rule: filling it from the records (refill) changes
// no record and marks nothing stale; only a user's change marks the edited
// channel or section stale and raises on_modified.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/config_tabs.h"
#include "config/dvx_config.h"

namespace dravik {
class DataBus;
class DvxApi;
class FirmwareUpdateJob;
class PresetManager;
class RuntimeChannels;
class StatusPump;
class TrackManager;
class UserPrefs;
class VantorAPI;
}  // namespace dravik

namespace dravik::ui {

class HelpInfo;

// What the screen hands each editor. Every pointer may be null (a test or a
// picture without that part); an editor then leaves out what needs it.
struct ConfigEditorKit {
    DvxConfig* config = nullptr;
    UserPrefs* prefs = nullptr;
    HelpInfo* help = nullptr;
    std::string resource_dir;                // resource/ of the installation
    RuntimeChannels* channels = nullptr;     // the channel catalogue for the pickers
    DataBus* data_bus = nullptr;             // live values beside channel rows
    std::shared_ptr<VantorAPI> vantor;       // shared presets
    PresetManager* presets = nullptr;        // the preset library
    std::function<void()> on_login_request;  // a preset window asks for a log-in
    // Asks the logger to calibrate its IMU; exactly one of the two is called,
    // on the GUI thread.
    std::function<void(std::function<void()> win, std::function<void(const std::string&)> fail)>
        calibrate_imu;
    // Reads one section ("imuCfg") from the logger into the configuration;
    // exactly one of the two is called, on the GUI thread.
    std::function<void(const std::string& section, std::function<void()> win,
                       std::function<void(const std::string&)> fail)>
        read_section;
    DvxApi* device = nullptr;                        // reboot, factory reset, firmware update
    FirmwareUpdateJob* firmware_job = nullptr;       // the application's one firmware update
    TrackManager* tracks = nullptr;                  // the track library
    StatusPump* status_pump = nullptr;               // the logger's status, once a second
    std::function<void(const std::string&)> notice;  // a short notice over the window
};

class ConfigEditor : public QWidget {
    Q_OBJECT
  public:
    ConfigEditor(ConfigEditorKit& kit, QWidget* parent) : QWidget(parent), kit_(kit) {}

    // Fills every widget from the records (once built, and after each read
    // of the same logger); changes no record and marks nothing.
    virtual void refill() = 0;
    // The track library changed.
    virtual void on_tracks_updated(TrackManager&) {}

    // A user's change: something was marked stale.
    std::function<void()> on_modified;

  protected:
    DvxConfig& config() const { return *kit_.config; }
    void modified() {
        if (on_modified) on_modified();
    }
    ConfigEditorKit& kit_;
};

using ConfigEditorFactory = ConfigEditor* (*)(ConfigEditorKit& kit, const ConfigTab& tab,
                                              QWidget* parent);

// The tab's own editor, or null when its sections show in the generic forms.
ConfigEditorFactory find_config_editor(std::string_view tab_title);

}  // namespace dravik::ui
