#include "app/dravik_app.h"

#include "cloud/vantor_application.h"
#include "core/logging.h"
#include "core/paths.h"
#include "device/comms_factory.h"

namespace dravik {

DravikApp::DravikApp(ConnectionParams params, AppOptions options, AppArgsResult args, Clock& clock)
    : params_(std::move(params)), clock_(clock), status_pump_(std::make_unique<StatusPump>(clock)) {
    // 1. Connection parameters kept; resource base directory determined by the caller.
    const std::string data_dir =
        options.data_dir.empty() ? paths::get_default_data_dir() : options.data_dir;
    // 2. The settings root, which loads the preferences.
    settings_ = std::make_unique<SystemSettings>(
        data_dir, options.base_dir,
        [](const std::string& dir, const std::string& files) {
            return std::make_unique<DravikUserPrefs>(dir, files);
        },
        options.user_files_dir);
    // 3. The controller's preference handler.
    settings_->userPrefs->on_pref_change.subscribe(
        [this](const std::string& s, const std::string& o, const PrefValue& v) {
            on_pref_change(s, o, v);
        });
    // 4. Track manager and preset manager, on the data directory and the base
    // directory. Their refreshes use the cloud service's base (DRAVIK_CLOUD_URL
    // or the production service); start-up itself never uses the network.
    const std::string cloud_base = cloud_base_url(params_.api_uri);
    track_manager_ = std::make_unique<TrackManager>(data_dir, options.base_dir, cloud_base);
    preset_manager_ = std::make_unique<PresetManager>(data_dir, options.base_dir, cloud_base);
    // 5. The device API with the controller's disconnect handler.
    dvx_api_ = std::make_unique<DvxApi>(clock_, settings_->userPrefs.get(), nullptr,
                                        [this] { on_disconnect(); });
    // 6. The standard data bus; the runtime catalogue hears its metadata first.
    data_bus_ = DataBusFactory::create_standard_databus(settings_->systemChannels);
    runtime_meta_sub_ = data_bus_->addMetaListener([this](const ChannelMetaMap& metas) {
        settings_->runtimeChannels.on_runtime_channel_meta(metas);
    });
    data_bus_->start_update(clock_);
    // 7. The caching analysis datastore (opened later, in the background).
    datastore_ = std::make_unique<CachingAnalysisDatastore>(options.base_dir, clock_);
    // 8. The session recorder; its recording notices reach the user from any thread.
    session_recorder_ =
        std::make_unique<SessionRecorder>(*datastore_, *data_bus_, dvx_api_.get(), prefs(),
                                          track_manager_.get(), status_pump_.get(), clock_);
    session_recorder_->on_recording.subscribe([this](bool recording) {
        clock_.post(guard_.wrap([this, recording] {
            on_notice.emit(recording ? "Session recording started" : "Session recording stopped");
        }));
    });
    session_recorder_->on_notice.subscribe(
        [this](const std::string& notice) { on_notice.emit(notice); });
    // 9. Help system and keyboard handler: added with the screens.
    // 10. The command line.
    args_.set(std::move(args));
    // 11. The per-user data directory for user storage.
    settings_->appConfig.setUserDir(paths::user_data_dir());
    // 12. Telemetry manager.
    init_telemetry();
    // Track-library updates reach the views that show tracks; the cloud
    // client reaches every built view.
    on_tracks_updated.subscribe([this](TrackManager& manager) { tracks_listeners_.emit(manager); });
    on_vantor.subscribe([this](const std::shared_ptr<VantorAPI>& api) {
        for (auto& [name, view] : mainViews_) view->set_vantor(api);
    });
    key_store_ = options.key_store ? options.key_store
                                   : std::shared_ptr<KeyStore>(make_key_store(data_dir, app_key));
}

DravikApp::~DravikApp() { stop_workers(); }

void DravikApp::post_launch() {
    // Data initialisation, device start-up, the start-up view and the cloud
    // log-in check, each on its own frame.
    clock_.post([this] { init_data(); });
    clock_.post([this] { start_device_comms(); });
    clock_.post([this] {
        // A view asked for on the command line is already showing.
        if (current_view_.empty() && !view_builders_.empty()) show_startup_view();
    });
    clock_.post([this] { _vantor_check_login(false); });
    // Registered now, before any of the frames above runs. DRAVIK_CLOUD_URL
    // points the application at another service (a local one).
    register_vantor_application(params_.app_id, params_.app_secret,
                                cloud_base_url(params_.api_uri));
}

void DravikApp::init_data() {
    // The track library loads on this clock (one posted task); its listeners
    // hear of it on the frame after.
    track_manager_->init(
        &clock_, {},
        [this] {
            log::info("DravikApp: Current tracks loaded");
            clock_.post([this] { notifyTracksUpdated(); });
        },
        [](const std::string& error) {
            log::error("DravikApp: Error initializing tracks: {}", error);
        });
    // The preset library loads on its own thread and only reports.
    preset_manager_->init(
        {},
        [this] {
            log::info("DravikApp: Current presets loaded");
            clock_.post([this] { on_presets_updated.emit(*preset_manager_); });
        },
        [](const std::string& error) {
            log::error("DravikApp: Error initializing presets: {}", error);
        });
    const std::string path = prefs().datastore_location();
    log::info("DravikApp:Datastore Path: {}", path);
    datastore_init_ = std::thread([this, path] {
        log::info("DravikApp:initializing datastore...");
        try {
            datastore_->open_db(path);
        } catch (const std::exception& e) {
            log::error("Error initializing datastore: {}", e.what());
        }
    });
}

void DravikApp::start_device_comms() {
    CommsSelection selection =
        select_comms(prefs(), args_.getAppArg("conn_type"), args_.getAppArg("port"));
    if (!selection.notice.empty()) on_notice.emit(selection.notice);
    // Posted from the detection worker: they must not run once the
    // controller is gone (a detection ending as the workers stop).
    dvx_api_->detect_win_callback = [this](const VersionConfig& v) {
        clock_.post(guard_.wrap([this, v] { on_detect_win(v); }));
    };
    dvx_api_->detect_fail_callback = [this] {
        clock_.post(guard_.wrap([this] { on_detect_fail(); }));
    };
    // Called on the clock's thread, like every other notice of the link.
    dvx_api_->on_rx = [this](bool flag) { on_data_rx.emit(flag); };
    dvx_api_->on_progress = [this](int percent) { on_progress.emit(percent); };
    dvx_api_->detect_activity_callback = [this](const std::string& candidate) {
        clock_.post(guard_.wrap([this, candidate] { on_activity.emit("Searching " + candidate); }));
    };
    dvx_api_->init_api(std::shared_ptr<Transport>(std::move(selection.transport)));
    dvx_api_->run_auto_detect();
}

void DravikApp::restart_device_comms() {
    data_bus_pump_.stop();
    status_pump_->stop();
    dvx_api_->shutdown_api();
    start_device_comms();
}

void DravikApp::on_detect_win(const VersionConfig& version) {
    if (!version.is_compatible_version()) {
        on_message_box.emit("Incompatible Firmware",
                            "Detected " + version.friendlyName + " v" + version.version_string() +
                                "\n\nPlease upgrade firmware to " +
                                VersionConfig::get_minimum_version().version_string() +
                                " or higher");
        return;
    }
    const std::string version_text =
        version.git_info.empty() ? "v" + version.version_string() : version.git_info;
    on_status.emit(version.friendlyName + " " + version_text, false);
    auto transport = dvx_api_->comms();
    data_bus_pump_.start(*data_bus_, *dvx_api_, &session_recorder_->on_recording,
                         transport && transport->supports_auto_streaming());
    status_pump_->start(*dvx_api_);
    telemetry_manager_->set_data_connected(true);
    link_up_ = true;
    if (!config_.loaded) {
        clock_.post([this] {
            if (!workers_stopped_) on_read_config();
        });
    } else {
        on_activity.emit("Connected");
    }
}

void DravikApp::on_detect_fail() {
    on_status.emit("Connecting...", true);
    clock_.schedule_once(1000, guard_.wrap([this] {
        auto transport = dvx_api_->comms();
        if (!workers_stopped_ && (!transport || !transport->isOpen())) dvx_api_->run_auto_detect();
    }));
}

void DravikApp::on_disconnect() {
    // Called on a device-link thread, once per failed command while the link
    // is down: the user hears of the first only.
    const bool was_up = link_up_.exchange(false);
    clock_.post(guard_.wrap([this, was_up] {
        if (telemetry_manager_ && telemetry_manager_->data_connected())
            telemetry_manager_->set_data_connected(false);
        if (!was_up || workers_stopped_) return;
        log::info("DravikApp: lost the link to the logger");
        on_status.emit("Connecting...", true);
        on_link_lost.emit();
    }));
}

void DravikApp::stop_workers() {
    if (workers_stopped_) return;
    workers_stopped_ = true;
    clock_.cancel(cloud_timer_);
    cloud_timer_ = 0;
    // A firmware update ends between two blocks and hands the port back
    // before the device API stops.
    firmware_job_->stop();
    // Order: status pump, data bus pump, device API (workers joined, then the
    // connection closed), telemetry. A detection pass under way is ended
    // first: the pumps' last requests would otherwise wait for it.
    dvx_api_->begin_shutdown();
    status_pump_->stop();
    data_bus_pump_.stop();
    dvx_api_->shutdown_api();
    // Whatever is still queued is written before the process ends.
    session_recorder_->stop();
    // Shutting down switches app telemetry off.
    telemetry_manager_->set_telemetry_enabled(false);
    telemetry_manager_->stop();
    data_bus_->stop_update();
    if (datastore_init_.joinable()) datastore_init_.join();
    log::info("DravikApp: workers stopped");
}

void DravikApp::on_start() {
    start_ready_ = true;
    log::info("DravikApp: on_start");
}

void DravikApp::on_pref_change(const std::string& section, const std::string& option,
                               const PrefValue& value) {
    log::debug("DravikApp: preference changed {}:{} = {}", section, option, value.text());
    if (section == prefs::kSendTelemetry.section && option == prefs::kSendTelemetry.option) {
        on_send_telemetry_pref(value);
    }
    if (section == prefs::kConnType.section && option == prefs::kConnType.option) {
        prefs().set_pref(prefs::kLastKnownDevice.section, prefs::kLastKnownDevice.option, "");
        log::info("DravikApp: DVK connection type changed to {}, restarting comms", value.text());
        clock_.post([this] {
            if (!workers_stopped_) restart_device_comms();
        });
    } else if (section == prefs::kDisplayOrientation.section &&
               option == prefs::kDisplayOrientation.option) {
        // Only tablets fix the orientation; on a desktop the window keeps its shape.
        log::debug("DravikApp: display orientation {} applies on tablets only", value.text());
    }
}

}  // namespace dravik
