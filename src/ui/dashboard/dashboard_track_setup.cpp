// The dashboard's "Race track setup" dialog: the track builder, opened when
// the logger has a fix where the library knows no single track.
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "core/dravik_user_prefs.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "ui/dashboard/dashboard_view.h"
#include "ui/foundation/popup.h"
#include "ui/tracks/track_builder_view.h"

namespace dravik::ui {

namespace {
// The dialog closes by itself after this many seconds unless the builder has moved on; closing
// unanswered counts as declining.
constexpr double kTrackSetupAutoCloseSeconds = 10.0;
constexpr int kTrackSetupDialogSize = 500;
}  // namespace

Popup* DashboardView::open_track_setup_dialog() {
    // While a dialog is recorded here, another call returns it, so repeated checks do not stack
    // dialogs.
    if (track_setup_popup_) return track_setup_popup_;
    TrackBuilderKit kit;
    kit.data_bus = &bus_;
    kit.tracks = tracks_;
    kit.connected = links_.device_connected;
    kit.resource_dir = join_path(base_dir_, "resource");
    // A copy: later GPS updates must not move the place that is recorded if the user declines.
    const GeoPoint here = gps_position_;
    auto* popup = new Popup(this, QStringLiteral("Race track setup"),
                            QSize(kTrackSetupDialogSize, kTrackSetupDialogSize));
    auto* builder = new TrackBuilderView(std::move(kit), here, true, popup->card());
    popup->body()->addWidget(builder, 1);
    auto answered = std::make_shared<bool>(false);
    builder->on_title = [popup](const QString& title) { popup->title_label()->setText(title); };
    // Past the first screen the user is at work: the dialog stays.
    builder->on_progress = [popup, first = std::make_shared<bool>(true)](TrackBuilderView::Step) {
        // The first progress call is only noted. The second one, when the user has moved on,
        // switches the automatic closing off.
        if (*first) {
            *first = false;
            return;
        }
        popup->set_auto_dismiss(0);
    };
    builder->on_track_complete = [this, popup, answered, here](const TrackMap* track) {
        *answered = true;
        popup->dismiss();
        if (!track) return track_setup_declined(here);
        // A track without an id is looked up as an empty string. If adding fails, the error is
        // logged and the track is still applied to the logger.
        if (tracks_ && !tracks_->get_track_by_id(track->track_id.value_or(""))) {
            try {
                tracks_->add_track(*track);
            } catch (const std::exception& e) {
                log::error("DashboardView: could not add the track to the library: {}", e.what());
            }
        }
        log::info("DashboardView: track set up: {}", track->full_name());
        apply_track(*track);
    };
    QPushButton* cancel = popup->add_button(QStringLiteral("CANCEL"));
    connect(cancel, &QPushButton::clicked, popup, [popup] { popup->dismiss(); });
    // Closed any other way (cancelled, or by itself): this place is declined.
    connect(popup, &QObject::destroyed, this, [this, answered, here] {
        if (!*answered) track_setup_declined(here);
    });
    track_setup_popup_ = popup;
    track_setup_builder_ = builder;
    popup->open_popup();
    popup->set_auto_dismiss(kTrackSetupAutoCloseSeconds);
    return popup;
}

// Stores id 0 with the time and the place as "latitude,longitude", for example "47.5,19.2".
// run_track_setup_check hands these same preferences to decide_track_setup.
void DashboardView::track_setup_declined(const GeoPoint& place) {
    log::info("DashboardView: track set-up declined at {}", place.to_string());
    prefs_.set_last_selected_track(0, std::time(nullptr),
                                   fmt::format("{},{}", place.latitude, place.longitude));
    if (isVisible()) help_at_lock("lap_setup");
}

}  // namespace dravik::ui
