/*
 * Turns logger and application events into what a toolbar shows: a label, a progress fraction, a
 * track text and four indicator states, which the colour functions map to RGBA. A handler sets its
 * fields first and then emits on_changed, so a listener reads a finished state. The label is
 * shared: activity text borrows it, and timers bring the last status back. A timer id of 0 means
 * nothing is pending, and the timer callbacks capture this, so the destructor has to cancel them.
 */
#include "app/toolbar_state.h"

#include "core/logging.h"
#include "library/track_manager.h"

namespace dravik {

// TELEMETRY_IDLE and unknown values share the default case: the active green at alpha 0.2, so the
// light looks unlit rather than missing.
Rgba telemetry_color(int state) {
    switch (state) {
        case TELEMETRY_ACTIVE:
            return {0.0, 1.0, 0.0, 1.0};
        case TELEMETRY_CONNECTING:
            return {1.0, 1.0, 0.0, 1.0};
        case TELEMETRY_ERROR:
            return {1.0, 0.0, 0.0, 1.0};
        default:
            return {0.0, 1.0, 0.0, 0.2};
    }
}

Rgba data_rx_color(int state) {
    return state == DATA_RX ? Rgba{0.0, 0.8, 1.0, 1.0} : Rgba{0.0, 0.8, 1.0, 0.2};
}

// GPS_NO_DATA falls to the dim grey, which keeps a silent receiver distinct from one that reports
// no lock (red).
Rgba gps_color(int state) {
    switch (state) {
        case GPS_NO_LOCK:
            return {1.0, 0.0, 0.0, 1.0};
        case GPS_MARGINAL:
            return {1.0, 1.0, 0.0, 1.0};
        case GPS_HIGH_QUALITY:
            return {0.0, 1.0, 0.0, 1.0};
        default:
            return {0.3, 0.3, 0.3, 0.2};
    }
}

Rgba logging_color(int state) {
    switch (state) {
        case LOGGING_IDLE:
            return {0.0, 1.0, 0.0, 0.2};
        case LOGGING_ACTIVE:
            return {0.0, 1.0, 0.0, 1.0};
        case LOGGING_ERROR:
            return {1.0, 0.0, 0.0, 1.0};
        case LOGGING_ERROR_SD_NOT_PRESENT:
            return {1.0, 0.64, 0.0, 1.0};
        default:
            return {1.0, 0.0, 0.0, 1.0};  // LOGGING_ERROR_OTHER and anything unknown
    }
}

ToolbarState::ToolbarState(Clock& clock) : clock_(clock) {}

ToolbarState::~ToolbarState() {
    for (TimerId id : {activity_timer_, progress_timer_, data_rx_timer_, gps_timer_})
        clock_.cancel(id);
}

// Cancelling first keeps one pending callback per id; otherwise the older one would still fire and
// cut the new linger short.
void ToolbarState::restart(TimerId& timer, int delay_ms, Task task) {
    clock_.cancel(timer);
    timer = clock_.schedule_once(delay_ms, std::move(task));
}

void ToolbarState::show_status() {
    label_text_ = current_status_;
    label_alert_ = status_alert_;
}

// The status is stored as well as shown, because the activity and progress timers restore it later
// through show_status. It replaces an activity text at once.
void ToolbarState::on_status(const std::string& text, bool alert) {
    current_status_ = text;
    status_alert_ = alert;
    show_status();
    changed();
}

void ToolbarState::on_activity(const std::string& text) {
    if (text.empty()) return;  // nothing to show: the status stays
    label_text_ = text;
    // Only the label's flag is cleared; status_alert_ stays, so an alert status regains its look
    // when the linger ends.
    label_alert_ = false;
    restart(activity_timer_, ACTIVITY_MESSAGE_LINGER_DURATION_MS, [this] {
        activity_timer_ = 0;
        show_status();
        changed();
    });
    changed();
}

void ToolbarState::on_progress(double percent) {
    if (!(percent >= 0)) percent = 0;  // NaN too
    if (percent > 100) percent = 100;
    progress_ = percent / 100.0;
    // Any new value drops the pending reset; without this, a second run started within 7 seconds
    // of a finished one would have its bar set to 0 midway.
    clock_.cancel(progress_timer_);
    progress_timer_ = 0;
    // The exact comparison holds because larger values were clamped: 130 becomes 100 and arms the
    // reset, 99.9 does not.
    if (percent == 100) {
        progress_timer_ = clock_.schedule_once(PROGRESS_COMPLETE_LINGER_DURATION_MS, [this] {
            progress_timer_ = 0;
            progress_ = 0;
            show_status();
            changed();
        });
    }
    changed();
}

void ToolbarState::on_data_rx(bool flag) {
    const int before = data_rx_status_;
    data_rx_status_ = flag ? DATA_RX : DATA_NO_RX;
    if (flag) {
        // Messages come up to 50 times a second: each only moves the moment
        // the light goes out, and one timer checks that moment when it fires.
        data_rx_last_ms_ = clock_.now_ms();
        if (!data_rx_timer_) dim_data_rx_after(TOOLBAR_DATA_RX_DURATION_MS);
    }
    // The toolbar is drawn again only when the light changes.
    if (data_rx_status_ != before) changed();
}

// Re-arms itself until the light has been quiet long enough. With messages at 0 and 60 ms, the
// timer fires at 100, finds 40 ms of quiet, waits 60 more and dims the light at 160.
void ToolbarState::dim_data_rx_after(std::int64_t delay_ms) {
    data_rx_timer_ = clock_.schedule_once(static_cast<int>(delay_ms), [this] {
        data_rx_timer_ = 0;
        const std::int64_t quiet = clock_.now_ms() - data_rx_last_ms_;
        if (quiet < TOOLBAR_DATA_RX_DURATION_MS) {
            dim_data_rx_after(TOOLBAR_DATA_RX_DURATION_MS - quiet);
            return;
        }
        // on_data_rx(false) may have put the light out already, so there is no change to announce.
        if (data_rx_status_ == DATA_NO_RX) return;
        data_rx_status_ = DATA_NO_RX;
        changed();
    });
}

void ToolbarState::on_tele_status(int state) {
    if (state < TELEMETRY_IDLE || state > TELEMETRY_ERROR) {
        log::warning("ToolbarView: Invalid telemetry status: {}", state);
        return;
    }
    tele_status_ = state;
    changed();
}

// Track, GPS and logging are read independently: a section that is absent or not an object leaves
// its indicator as it was.
void ToolbarState::on_status_message(const nlohmann::ordered_json& message) {
    const auto status = message.find("status");
    if (status == message.end() || !status->is_object()) return;
    try {
        const auto track = status->find("track");
        if (track != status->end() && track->is_object()) {
            // value() returns the default for a missing member but throws on one of the wrong
            // type; the catch then keeps the old track text, and GPS and logging are still read.
            const auto track_status = track->value("status", -1);
            const auto track_id = track->value("trackId", std::int64_t{0});
            if (track_status == 0) {
                track_text_ = "Searching for Track";
            } else if (track_status == 1 && track_id == 0) {
                track_text_ = "User defined Track";
            } else if (track_id != 0) {
                const auto found =
                    track_manager_ ? track_manager_->find_track_by_short_id(track_id) : nullptr;
                track_text_ = found ? found->full_name() : "(Unknown Track)";
            } else {
                track_text_ = "No track detected";
            }
        }
    } catch (const std::exception& e) {
        log::error("ToolbarView: Could not retrieve track detection status: {}", e.what());
    }
    const auto gps = status->find("GPS");
    if (gps != status->end() && gps->is_object()) {
        const auto qual = gps->find("qual");
        const double q = qual != gps->end() && qual->is_number() ? qual->get<double>() : 0;
        // A missing or non-numeric qual counts as 0, so it shows no lock; 1.5 is marginal and 2 is
        // high quality.
        gps_status_ = q >= 2 ? GPS_HIGH_QUALITY : q >= 1 ? GPS_MARGINAL : GPS_NO_LOCK;
        restart(gps_timer_, STATUS_LINGER_DURATION_MS, [this] {
            gps_timer_ = 0;
            gps_status_ = GPS_NO_DATA;
            changed();
        });
    }
    const auto logging = status->find("logging");
    if (logging != status->end() && logging->is_object()) {
        const auto s = logging->find("status");
        const double v = s != logging->end() && s->is_number() ? s->get<double>() : -1;
        // The range is tested before the cast, so a huge number never reaches it; 2 passes, while
        // 2.5, 7 or a missing status becomes LOGGING_ERROR_OTHER.
        logging_status_ = v >= 0 && v <= 4 && v == static_cast<int>(v) ? static_cast<int>(v)
                                                                       : LOGGING_ERROR_OTHER;
    }
    changed();
}

void ToolbarState::on_link_lost() {
    // What the logger last said of its logging and its GPS no longer holds.
    logging_status_ = LOGGING_IDLE;
    gps_status_ = GPS_NO_DATA;
    if (gps_timer_) clock_.cancel(gps_timer_);
    gps_timer_ = 0;
    changed();
}

}  // namespace dravik
