/*
 * Places a single-selection track browser below a card for the chosen track, and keeps that card
 * hidden until a track is chosen.
 */
#include "ui/tracks/track_select_screen.h"

#include <QVBoxLayout>

#include "ui/foundation/theme.h"
#include "ui/tracks/track_card.h"

namespace dravik::ui {

TrackSelectScreen::TrackSelectScreen(QWidget* parent) : Screen(parent) {
    fill_background(*this, to_qcolor(ColorScheme::get_dark_background()));
    auto* layout = new QVBoxLayout(this);
    chosen_ = new TrackInfoView(this);
    chosen_->setFixedHeight(110);
    chosen_->hide();
    view_ = new TrackSelectView(this);
    layout->addWidget(chosen_);
    layout->addWidget(view_, 1);
    view_->on_track_selected = [this](const TrackManager::TrackPtr& track) {
        chosen_->set_track(track);
        // Null arrives when nothing is selected, so deselecting the track hides the card again.
        chosen_->setVisible(track != nullptr);
    };
}

void TrackSelectScreen::on_tracks_updated(TrackManager& track_manager) {
    view_->set_track_manager(&track_manager);
}

}  // namespace dravik::ui
