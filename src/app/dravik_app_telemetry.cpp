// The application's app-telemetry wiring: the telemetry manager is built with
// the data bus, the telemetry host and the user's switch, hears every
// configuration read, and reports to the status bar; the server's messages go
// through the dispatcher.
#include "app/dravik_app.h"
#include "cloud/telemetry_address.h"
#include "core/logging.h"
#include "core/pref_keys.h"

namespace dravik {

// Needs the settings and the data bus to exist already, as both are dereferenced here.
void DravikApp::init_telemetry() {
    TelemetryManager::Options options;
    options.port = TelemetryManager::DEFAULT_PORT;
    options.host = params_.telemetry_host;
    // The command line wins over the connection parameters. If it cannot be parsed, the host from
    // the parameters and the default port stay in force, and the user gets a notice.
    if (const auto given = args_.getAppArg("telemetryhost")) {
        std::string error;
        if (const auto address =
                parse_telemetry_address(*given, TelemetryManager::DEFAULT_PORT, error)) {
            options.host = address->host;
            options.port = address->port;
        } else {
            log::error("DravikApp: --telemetryhost: {}; using {}", error, options.host);
            // Shown once the window listens.
            clock_.post(
                guard_.wrap([this, error] { on_notice.emit("--telemetryhost: " + error); }));
        }
    }
    // Only a stored "1" switches telemetry on; a preference that is not set reads as "0".
    options.enabled =
        prefs().get_pref(prefs::kSendTelemetry.section, prefs::kSendTelemetry.option, "0") == "1";
    telemetry_manager_ = std::make_unique<TelemetryManager>(*data_bus_, clock_, options);
    TelemetryManager& tm = *telemetry_manager_;
    struct TelemetryConfigListener : ConfigListener {
        explicit TelemetryConfigListener(TelemetryManager& m) : manager(m) {}
        void on_config_updated(DvxConfig& c) override { manager.on_config_updated(c); }
        void on_config_written(DvxConfig& c) override { manager.on_config_written(c); }
        TelemetryManager& manager;
    };
    // The listener list keeps a bare pointer, so a member owns the listener. The subscription is
    // declared after it in the class and is therefore destroyed first, which takes the pointer off
    // the list in time.
    telemetry_config_listener_ = std::make_unique<TelemetryConfigListener>(tm);
    telemetry_config_sub_ = add_config_listener(telemetry_config_listener_.get());
    // The manager raises its events on the clock's thread.
    auto show = [this](int state, bool with_text) {
        // Builds one handler per event, with the state and the text switch copied in; show itself
        // is gone once this method returns.
        return [this, state, with_text](const std::string& message) {
            on_tele_status.emit(state);
            if (with_text) on_activity.emit(message);
        };
    };
    tm.on_connecting.subscribe(show(TELE_STATUS_CONNECTING, true));
    // A connection alone still shows as connecting; the indicator turns active only when streaming
    // starts.
    tm.on_connected.subscribe(show(TELE_STATUS_CONNECTING, true));
    tm.on_disconnected.subscribe(show(TELE_STATUS_IDLE, true));
    tm.on_streaming.subscribe(show(TELE_STATUS_ACTIVE, false));
    tm.on_auth_error.subscribe(show(TELE_STATUS_ERROR, true));
    tm.on_error.subscribe(show(TELE_STATUS_ERROR, true));
    // The capture refers to the manager object, not to the local name tm, so it stays valid after
    // this method returns.
    tm.on_api_msg.subscribe([&tm](const Message& message) {
        ApiDispatcher::get_instance().dispatch_msg(message, &tm);
    });
}

void DravikApp::on_send_telemetry_pref(const PrefValue& value) {
    const bool enable = value.text() == "1";
    // The box only informs: the switch is passed on below whether or not it was shown.
    if (enable && config_.connectivityConfig.cellConfig.cellEnabled)
        on_message_box.emit("Telemetry error",
                            "Disable the telemetry module before enabling app telemetry.");
    // Posted, so the manager is switched in a later turn of the clock and not inside the
    // preference change; the guard drops the task if the application has gone by then.
    clock_.post(guard_.wrap([this, enable] { telemetry_manager_->set_telemetry_enabled(enable); }));
}

}  // namespace dravik
