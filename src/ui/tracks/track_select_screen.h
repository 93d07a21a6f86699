#pragma once
// The "track-select" screen: the single-selection track browser, with the
// chosen track's card above it.
#include "ui/foundation/screen.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik::ui {

class TrackInfoView;

class TrackSelectScreen : public Screen {
    Q_OBJECT
  public:
    explicit TrackSelectScreen(QWidget* parent = nullptr);
    void on_tracks_updated(TrackManager& track_manager) override;
    TrackSelectView* select_view() const { return view_; }
    TrackInfoView* chosen() const { return chosen_; }

  private:
    TrackSelectView* view_;
    TrackInfoView* chosen_;
};

}  // namespace dravik::ui
