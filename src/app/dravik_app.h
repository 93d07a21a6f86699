#pragma once
// The application object: builds the long-lived components in a fixed order,
// owns them, and stops the workers on shutdown. It has no widgets; the window
// (src/ui) is built on top of it.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_view.h"
#include "app/connection_params.h"
#include "app/firmware_update_job.h"
#include "cloud/key_store.h"
#include "cloud/telemetry_manager.h"
#include "config/dvx_config.h"
#include "core/app_args.h"
#include "core/clock.h"
#include "core/dravik_user_prefs.h"
#include "core/system_settings.h"
#include "device/dvx_api.h"
#include "library/preset_manager.h"
#include "library/track_manager.h"
#include "live/data_bus.h"
#include "live/data_bus_pump.h"
#include "live/status_pump.h"
#include "store/caching_analysis_datastore.h"
#include "store/session_recorder.h"

namespace dravik {

struct AppOptions {
    std::string data_dir;        // empty: the per-user data directory
    std::string base_dir;        // the folder holding resource/
    std::string user_files_dir;  // empty: the documents folder
    // Where the cloud token is kept; null: the per-user key store (the
    // keyring, or secrets.json in the data directory).
    std::shared_ptr<KeyStore> key_store;
};

class VantorAPI;

class DravikApp {
  public:
    DravikApp(ConnectionParams params, AppOptions options, AppArgsResult args, Clock& clock);
    ~DravikApp();

    SystemSettings& settings() { return *settings_; }
    DravikUserPrefs& prefs() { return static_cast<DravikUserPrefs&>(*settings_->userPrefs); }
    const AppArgs& args() const { return args_; }
    Clock& clock() { return clock_; }
    const ConnectionParams& connection_params() const { return params_; }

    // Scheduled one second after the window is built.
    void post_launch();
    // Stops the workers in order: status pump, data bus pump, device API,
    // telemetry. Idempotent: the exit command and the stop notification both call it.
    void stop_workers();
    bool workers_stopped() const { return workers_stopped_; }

    void on_start();
    bool start_ready() const { return start_ready_; }

    TrackManager& track_manager() { return *track_manager_; }
    PresetManager& preset_manager() { return *preset_manager_; }
    // Raised on the clock's thread when the track library changed; the views
    // that show tracks follow it.
    Event<TrackManager&> on_tracks_updated;
    void notifyTracksUpdated() { on_tracks_updated.emit(*track_manager_); }
    // Raised on the clock's thread when the preset library has loaded.
    Event<PresetManager&> on_presets_updated;

    DvxApi& dvx_api() { return *dvx_api_; }
    DataBus& data_bus() { return *data_bus_; }
    CachingAnalysisDatastore& datastore() { return *datastore_; }
    DataBusPump& data_bus_pump() { return data_bus_pump_; }
    StatusPump& status_pump() { return *status_pump_; }
    // The one firmware update; stopped first when the workers stop.
    FirmwareUpdateJob& firmware_job() { return *firmware_job_; }
    SessionRecorder& session_recorder() { return *session_recorder_; }
    // Chooses the transport, hands it to the device API and starts detection.
    void start_device_comms();
    // Tears the device link down and starts it again (connection type changed).
    void restart_device_comms();

    // The app-telemetry link and the status bar's telemetry indicator.
    TelemetryManager& telemetry_manager() { return *telemetry_manager_; }
    static constexpr int TELE_STATUS_IDLE = 0;
    static constexpr int TELE_STATUS_ACTIVE = 1;
    static constexpr int TELE_STATUS_CONNECTING = 2;
    static constexpr int TELE_STATUS_ERROR = 3;
    Event<int> on_tele_status;

    // What the status bar and dialogs show; raised on the clock's thread.
    Event<const std::string&, bool> on_status;  // text, alert
    Event<const std::string&> on_activity;      // text
    Event<bool> on_data_rx;                     // a message arrived from the logger
    Event<int> on_progress;                     // a long transfer's percent
    Event<const std::string&> on_notice;        // short notice
    Event<const std::string&, const std::string&> on_message_box;  // title, text
    // The link to an accepted logger was lost (raised once per lost link).
    Event<> on_link_lost;

    // The cloud session. `vantor` is the logged-in client or null; every
    // change is announced through on_vantor, which views follow for their
    // own `vantor`.
    static constexpr int VANTOR_ACCOUNT_RETRY_DELAY_MS = 5000;
    static constexpr int VANTOR_ACCOUNT_LOGOUT_DELAY_MS = 1000;
    static constexpr const char* app_key = "quillfen.DravikApp";
    const std::shared_ptr<VantorAPI>& vantor() const { return vantor_; }
    Event<const std::shared_ptr<VantorAPI>&> on_vantor;
    // Raised where the log-in dialog opens; the dialog answers through
    // on_login or on_login_cancel.
    Event<> on_show_login;
    // Checks the stored log-in: passive at start-up (failures are only
    // logged), active when the user asks to log in (failures open the dialog).
    void _vantor_check_login(bool active = false);
    void on_login_request() { _vantor_check_login(true); }
    void on_logout_request();
    // The log-in dialog's hand-over: token, type and creation time as text.
    void on_login(const std::string& token, const std::string& token_type,
                  const std::string& created);
    void on_login_cancel();
    KeyStore& key_store() { return *key_store_; }

    // ---- main views ----
    // The main views are the screen table's rows (app/screen_table.h); each
    // is built once, on first use. The controller itself names two of them.
    static constexpr const char* VIEW_HOME = "home";
    static constexpr const char* VIEW_SETUP = "setup";
    static constexpr int VIEW_SWITCH_DELAY_MS = 250;
    // The view joins the listener lists its row names once built; a name
    // without a row is refused (logged). The registration, and the view once
    // built, last as long as the subscription: the window that builds the
    // views ends it as it goes, so the controller never reaches a view that
    // has been taken apart; one that outlives the controller ends nothing.
    [[nodiscard]] Subscription register_view(const std::string& name, ViewBuilder builder);
    bool view_registered(const std::string& name) const { return view_builders_.count(name) > 0; }
    // Closes the navigation drawer and shows the view 0.25 s later.
    void switchMainView(const std::string& name);
    // Builds the view when needed, shows it and tells the data pump.
    void show_view(const std::string& name);
    const std::string& current_view() const { return current_view_; }
    // The built view, or null.
    AppView* main_view(const std::string& name) const;
    // The setup wizard on first run, else the preferred view; at once.
    void show_startup_view();
    // The view the startup_screen preference names (home for any other value
    // and for a view nothing builds).
    std::string preferred_view();
    void on_setup_complete() { show_view(preferred_view()); }
    // Keys as the window passes them ("escape", "a", ...); true when handled.
    // A key opens its row's view from the home page when something builds it.
    bool handle_key(const std::string& key, bool ctrl = false);
    // A main-menu item: "exit" shuts down, any other value is a view name.
    void on_menu_item(const std::string& value);
    Event<const std::string&, AppView&> on_show_view;  // the screen manager shows it
    Event<> on_close_drawer;
    Event<> on_shutdown;  // the window closes; the workers are already stopped

    // ---- configuration ----
    DvxConfig& dvx_config() { return config_; }
    // The listener is told until the subscription ends.
    [[nodiscard]] Subscription add_config_listener(ConfigListener* listener);
    void on_read_config();
    void on_write_config();
    // After a write: reads the configuration back and says (and logs) every
    // sent value the logger does not hold.
    void verify_written(const ConfigJson& sent);
    // The IMU calibration and the read of one section (the editors' own
    // requests); exactly one of win and fail is called, on the GUI thread.
    // A section read is applied to the configuration before win.
    void calibrate_imu(std::function<void()> win, std::function<void(const std::string&)> fail);
    // Writes the stale sections (the wizard's steps); exactly one of win and
    // fail is called, on the GUI thread.
    void write_config(std::function<void()> win, std::function<void(const std::string&)> fail);
    void read_config_section(const std::string& key, std::function<void()> win,
                             std::function<void(const std::string&)> fail);
    // A configuration loaded from a file (the configuration view's on_load_config).
    void on_load_config();

  private:
    // Every configuration read from a logger is kept (config/config_backups.h).
    void keep_config_backup(const DvxConfig& config);
    void on_detect_win(const VersionConfig& version);
    void on_detect_fail();
    void on_disconnect();
    void on_pref_change(const std::string& section, const std::string& option,
                        const PrefValue& value);
    void set_vantor(std::shared_ptr<VantorAPI> api);
    void on_vantor_check_failed(const std::string& failure_type, const std::string& message,
                                bool unreachable, bool active);
    void schedule_cloud(int delay_ms, Task task);
    // The track and preset libraries, then the session database.
    void init_data();
    // Step 12: the telemetry manager, wired to the status bar and the dispatcher.
    void init_telemetry();
    void on_send_telemetry_pref(const PrefValue& value);

    ConnectionParams params_;
    Clock& clock_;
    AppArgs args_;
    std::unique_ptr<SystemSettings> settings_;
    std::unique_ptr<TrackManager> track_manager_;
    std::unique_ptr<PresetManager> preset_manager_;
    std::unique_ptr<DvxApi> dvx_api_;
    std::unique_ptr<DataBus> data_bus_;
    std::unique_ptr<CachingAnalysisDatastore> datastore_;
    std::thread datastore_init_;
    // Declared last so they go first: they hold listeners on the API and the bus.
    DataBusPump data_bus_pump_;
    std::unique_ptr<StatusPump> status_pump_;
    std::unique_ptr<FirmwareUpdateJob> firmware_job_ = std::make_unique<FirmwareUpdateJob>();
    // Main views and the listener lists they join.
    std::map<std::string, ViewBuilder> view_builders_;
    std::map<std::string, std::shared_ptr<AppView>> mainViews_;
    ListenerList<TrackManager&> tracks_listeners_;
    enum class ConfigChange { updated, written };
    ListenerList<ConfigChange, DvxConfig&> config_listeners_;
    std::string current_view_;
    DvxConfig config_;
    // Holds listeners on the API, the bus and the status pump: goes before them.
    std::unique_ptr<SessionRecorder> session_recorder_;
    bool workers_stopped_ = false;
    // An accepted logger is connected; cleared by the first disconnect.
    std::atomic<bool> link_up_{false};
    bool start_ready_ = false;
    // Cloud session: a newer check, a log-in or a log-out makes the answers
    // of older checks stale.
    std::shared_ptr<KeyStore> key_store_;
    std::shared_ptr<VantorAPI> vantor_;
    std::uint64_t vantor_generation_ = 0;
    TimerId cloud_timer_ = 0;
    // Late answers and tasks posted from other threads: dropped once this object goes.
    PostGuard guard_;
    Subscription runtime_meta_sub_;
    // Tells the telemetry manager of configuration reads and writes.
    std::unique_ptr<ConfigListener> telemetry_config_listener_;
    Subscription telemetry_config_sub_;
    // Last, so it goes first: it listens to the data bus.
    std::unique_ptr<TelemetryManager> telemetry_manager_;
};

}  // namespace dravik
