#pragma once
// What the toolbar shows, kept apart from its widget: the status or activity
// text with its progress bar, the detected track, and the four indicators.
// Texts and indicators linger and fall back on the clock, so tests move time
// instead of waiting. The widget listens to `on_changed` and repaints.
#include <nlohmann/json.hpp>
#include <string>

#include "core/clock.h"
#include "core/event.h"
#include "dash/colors.h"

namespace dravik {

class TrackManager;

enum TelemetryStatus {
    TELEMETRY_IDLE = 0,
    TELEMETRY_ACTIVE = 1,
    TELEMETRY_CONNECTING = 2,
    TELEMETRY_ERROR = 3
};
enum DataRxStatus { DATA_NO_RX = 0, DATA_RX = 1 };
enum GpsStatus { GPS_NO_DATA = 0, GPS_NO_LOCK = 1, GPS_MARGINAL = 2, GPS_HIGH_QUALITY = 3 };
enum LoggingStatus {
    LOGGING_IDLE = 0,
    LOGGING_ACTIVE = 1,
    LOGGING_ERROR = 2,
    LOGGING_ERROR_SD_NOT_PRESENT = 3,
    LOGGING_ERROR_OTHER = 4
};

inline constexpr int TOOLBAR_DATA_RX_DURATION_MS = 100;
inline constexpr int STATUS_LINGER_DURATION_MS = 2000;
inline constexpr int ACTIVITY_MESSAGE_LINGER_DURATION_MS = 7500;
inline constexpr int PROGRESS_COMPLETE_LINGER_DURATION_MS = 7000;

Rgba telemetry_color(int state);
Rgba data_rx_color(int state);
Rgba gps_color(int state);
Rgba logging_color(int state);

class ToolbarState {
  public:
    explicit ToolbarState(Clock& clock);
    ~ToolbarState();
    ToolbarState(const ToolbarState&) = delete;
    ToolbarState& operator=(const ToolbarState&) = delete;

    void set_track_manager(const TrackManager* tracks) { track_manager_ = tracks; }

    void on_status(const std::string& text, bool alert);
    void on_activity(const std::string& text);
    void on_progress(double percent);
    void on_data_rx(bool flag);
    void on_tele_status(int state);
    // One status pump message ({"status": {...}}).
    void on_status_message(const nlohmann::ordered_json& message);
    // The link to the logger was lost: its logging and GPS lights go out.
    void on_link_lost();

    const std::string& label_text() const { return label_text_; }
    bool label_alert() const { return label_alert_; }
    const std::string& current_status() const { return current_status_; }
    double progress_fraction() const { return progress_; }  // 0 to 1
    const std::string& track_text() const { return track_text_; }
    int tele_status() const { return tele_status_; }
    int data_rx_status() const { return data_rx_status_; }
    int gps_status() const { return gps_status_; }
    int logging_status() const { return logging_status_; }

    Event<> on_changed;

  private:
    void show_status();
    void restart(TimerId& timer, int delay_ms, Task task);
    void dim_data_rx_after(std::int64_t delay_ms);
    void changed() { on_changed.emit(); }

    Clock& clock_;
    const TrackManager* track_manager_ = nullptr;
    std::string label_text_, current_status_, track_text_;
    bool label_alert_ = false, status_alert_ = false;
    double progress_ = 0;
    int tele_status_ = TELEMETRY_IDLE, data_rx_status_ = DATA_NO_RX, gps_status_ = GPS_NO_DATA,
        logging_status_ = LOGGING_IDLE;
    TimerId activity_timer_ = 0, progress_timer_ = 0, data_rx_timer_ = 0, gps_timer_ = 0;
    std::int64_t data_rx_last_ms_ = 0;  // when the last message came
};

}  // namespace dravik
