#pragma once
// The first-run wizard: a strip of the steps of resource/setup/setup.json
// with a check mark on each one done, the current step's screen (its text
// over its picture, and what the step asks for), "EXIT" and "NEXT". Steps
// that change the logger's configuration write it at once.
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/setup_steps.h"
#include "core/subscription.h"
#include "ui/foundation/screen.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace dravik {
class DvxConfig;
class PresetManager;
class TrackManager;
class UserPrefs;
}  // namespace dravik

namespace dravik::ui {

class IconButton;
class Popup;

// What the wizard works with; the controller binds it.
struct SetupKit {
    DvxConfig* config = nullptr;
    UserPrefs* prefs = nullptr;
    TrackManager* tracks = nullptr;
    PresetManager* presets = nullptr;
    std::string base_dir;    // holds resource/
    std::string cloud_site;  // where a streaming key is got
    bool tablet = false;     // Bluetooth and USB OTG are offered on tablets only
    std::function<bool()> connected;
    std::function<bool()> wired_link;
    // The connected logger's model key ("DVX_MK3"), "" when none.
    std::function<std::string()> connected_model;
    // Writes the stale sections; exactly one of the two is called, on the GUI thread.
    std::function<void(std::function<void()> win, std::function<void(const std::string&)> fail)>
        write_config;
};

class SetupView : public Screen {
    Q_OBJECT
  public:
    SetupView(SetupKit kit, QWidget* parent = nullptr);
    ~SetupView() override;

    void enter() override;
    void leave() override;

    // Finished: 1 s after the answer was stored.
    std::function<void()> on_setup_complete;
    // The streaming step's "LOG IN TO VANTOR".
    std::function<void()> on_login_request;

    // "" when the step file was read; else why not.
    const std::string& file_error() const { return file_error_; }
    const SetupSteps& steps() const { return steps_; }
    // The key of the step shown ("" before the first and after the last).
    std::string current_step() const;
    QWidget* step_body() const { return body_; }
    QListWidget* strip() const { return strip_; }
    IconButton* next_button() const { return next_; }
    QLabel* next_label() const { return next_label_; }
    QPushButton* exit_button() const { return exit_; }

    // The "NEXT" button's action: the step's own leave-taking, then on.
    void press_next();
    // "EXIT": asks whether to run the wizard again next time, then finishes.
    void press_exit();
    // The configuration arrived: steps the logger lacks the hardware for go.
    void on_config_updated(DvxConfig& config) override;

  private:
    void build_strip();
    void show_next_step();
    void step_done();
    void finish(bool run_again);
    void set_next_state(bool enabled, bool pulsing);

    // Shared step operations.
    void info_popup(const QString& text, std::function<void()> then);
    void write_dvx_config(const QString& text, std::function<void()> then);

    // Each step's screen: fills `body_`, and says what NEXT does first.
    void build_device_step();
    void build_connection_step();
    void build_preset_step();
    void build_tracks_step();
    void build_vantor_step();
    void build_cellservice_step();

    SetupKit kit_;
    SetupSteps steps_;
    std::string file_error_;
    std::optional<std::size_t> current_;
    bool finished_ = false;
    bool entered_ = false;
    // What NEXT does on the step shown; `go_on` moves to the next step.
    std::function<void(std::function<void()> go_on)> leave_step_;

    QListWidget* strip_;
    QWidget* area_;  // the step's picture behind its text and body
    QLabel* text_;
    QWidget* body_ = nullptr;
    QVBoxLayout* body_host_;
    QPushButton* exit_;
    IconButton* next_;
    QLabel* next_label_;
    QPixmap background_;
    Subscription poll_;     // the connection step's check every 0.5 s
    Subscription pending_;  // a deferred action of the step shown
};

}  // namespace dravik::ui
