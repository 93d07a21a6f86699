#include "app/dravik_app.h"

#include "core/logging.h"
#include "core/paths.h"

namespace dravik {

DravikApp::DravikApp(ConnectionParams params, AppOptions options, AppArgsResult args, Clock& clock)
    : params_(std::move(params)), clock_(clock) {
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
        [this](const std::string& s, const std::string& o, const PrefValue& v) { on_pref_change(s, o, v); });
    // 4. Track manager and preset manager: added with the libraries.
    // 5. Device API (DvxApi) with the controller's disconnect handler: added with the device link.
    // 6. Standard data bus from the system channel catalogue: added with live data.
    // 7. Caching analysis datastore: added with the session store.
    // 8. Session recorder: added with recording.
    // 9. Help system and keyboard handler: added with the screens.
    // 10. The command line.
    args_.set(std::move(args));
    // 11. The per-user data directory for user storage.
    settings_->appConfig.setUserDir(paths::user_data_dir());
    // 12. Telemetry manager: added with the telemetry link.
}

DravikApp::~DravikApp() { stop_workers(); }

void DravikApp::post_launch() {
    // Data initialisation, device start-up, the start-up view and the cloud
    // log-in check are scheduled here, each on its own frame, as they land.
    log::info("DravikApp:Datastore Path: {}", prefs().datastore_location());
}

void DravikApp::stop_workers() {
    if (workers_stopped_) return;
    workers_stopped_ = true;
    // Order: status pump, data bus pump, device API (workers joined, then the
    // connection closed), telemetry.
    log::info("DravikApp: workers stopped");
}

void DravikApp::on_start() {
    start_ready_ = true;
    log::info("DravikApp: on_start");
}

void DravikApp::on_pref_change(const std::string& section, const std::string& option,
                               const PrefValue& value) {
    log::debug("DravikApp: preference changed {}:{} = {}", section, option, value.text());
}

}  // namespace dravik
