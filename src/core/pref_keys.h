/*
 * Names the sections and options of the preference store as compile-time constants. Each Key pairs
 * one of the section names with an option name, so code passes a single value and cannot combine
 * an option with the wrong section. The connection types at the end are different: they are values
 * to store under kConnType, not keys.
 */
#pragma once
// Every option of the preference store, in one place: use these, not literal
// section and option names.
namespace dravik::prefs {

// Both members are plain pointers of the same type, so swapping them still compiles: the section
// comes first. The keys below point at string literals, which live as long as the program, so a
// Key can be copied freely and owns nothing.
struct Key {
    const char* section;
    const char* option;
};

// These strings are what a stored preference is found by. Changing one makes the values already
// saved under the old name unreachable, while renaming the constant itself changes nothing in the
// store.
inline constexpr const char* kPreferences = "preferences";
inline constexpr const char* kDashboardPreferences = "dashboard_preferences";
inline constexpr const char* kTrackDetection = "track_detection";
inline constexpr const char* kAnalysisPreferences = "analysis_preferences";
inline constexpr const char* kSetup = "setup";
inline constexpr const char* kHelp = "help";

inline constexpr Key kDistanceUnits{kPreferences, "distance_units"};
inline constexpr Key kTemperatureUnits{kPreferences, "temperature_units"};
inline constexpr Key kShowLaptimes{kPreferences, "show_laptimes"};
inline constexpr Key kStartupScreen{kPreferences, "startup_screen"};
inline constexpr Key kPresetFileDir{kPreferences, "preset_file_dir"};
inline constexpr Key kConfigFileDir{kPreferences, "config_file_dir"};
inline constexpr Key kDbcFileDir{kPreferences, "dbc_file_dir"};
inline constexpr Key kExportFileDir{kPreferences, "export_file_dir"};
inline constexpr Key kFirmwareDir{kPreferences, "firmware_dir"};
inline constexpr Key kImportDatalogDir{kPreferences, "import_datalog_dir"};
inline constexpr Key kSendTelemetry{kPreferences, "send_telemetry"};
inline constexpr Key kRecordSession{kPreferences, "record_session"};
inline constexpr Key kGlobalHelp{kPreferences, "global_help"};
inline constexpr Key kConnType{kPreferences, "conn_type"};
inline constexpr Key kDisplayOrientation{kPreferences, "display_orientation"};
inline constexpr Key kLastKnownDevice{kPreferences, "last_known_device"};

inline constexpr Key kLastDashScreen{kDashboardPreferences, "last_dash_screen"};
// The stored names run "pitstoptimer" together, unlike the constant's spelling, so an option name
// can't be derived from its constant; the same goes for "pittocaralerts" below.
inline constexpr Key kPitstopTimerEnabled{kDashboardPreferences, "pitstoptimer_enabled"};
inline constexpr Key kPitstopTimerTriggerSpeed{kDashboardPreferences, "pitstoptimer_trigger_speed"};
inline constexpr Key kPitstopTimerAlertSpeed{kDashboardPreferences, "pitstoptimer_alert_speed"};
inline constexpr Key kPitstopTimerExitSpeed{kDashboardPreferences, "pitstoptimer_exit_speed"};
inline constexpr Key kPitToCarAlertsEnabled{kDashboardPreferences, "pittocaralerts_enabled"};
inline constexpr Key kPitToCarAlertsTimeout{kDashboardPreferences, "pittocaralerts_timeout"};
inline constexpr Key kAlertsDwellTime{kDashboardPreferences, "alerts_dwell_time"};
inline constexpr Key kAlertsMinimizeTime{kDashboardPreferences, "alerts_minimize_time"};
inline constexpr Key kRemoteDashNavEnabled{kDashboardPreferences, "remote_dash_nav_enabled"};
inline constexpr Key kLastChannelMeta{kDashboardPreferences, "last_channel_meta"};

inline constexpr Key kLastSelectedTrackId{kTrackDetection, "last_selected_track_id"};
inline constexpr Key kLastSelectedTrackTimestamp{kTrackDetection, "last_selected_track_timestamp"};
inline constexpr Key kUserCancelledLocation{kTrackDetection, "user_cancelled_location"};

inline constexpr Key kSelectedSessionsLaps{kAnalysisPreferences, "selected_sessions_laps"};
inline constexpr Key kSelectedAnalysisChannels{kAnalysisPreferences, "selected_analysis_channels"};

inline constexpr Key kSetupEnabled{kSetup, "setup_enabled"};

// Connection types as stored in conn_type.
inline constexpr const char* kConnUsb = "USB";
// Compare these as text, for example against a std::string: == between two const char* compares
// addresses. Compare the whole text too, since "USB" is also the start of "USB OTG".
inline constexpr const char* kConnBluetooth = "Bluetooth";
inline constexpr const char* kConnWifi = "WiFi";
inline constexpr const char* kConnUsbOtg = "USB OTG";

}  // namespace dravik::prefs
