#pragma once
// The playback strip under the analysis pages: skip to start, play/pause,
// 2x and 3x, the slider and the lap time shown, over DataPlaybackControl
// (dash/data_playback_control.h), and a button that collapses the strip.
#include <QWidget>

#include "core/subscription.h"

class QLabel;
class QPushButton;
class QSlider;

namespace dravik {
class DataPlaybackControl;
}

namespace dravik::ui {

class IconButton;

inline constexpr int PLAYBACK_HEIGHT = 88;
inline constexpr int PLAYBACK_COLLAPSE_DELAY_MS = 250;

class DataPlaybackView : public QWidget {
    Q_OBJECT
  public:
    explicit DataPlaybackView(DataPlaybackControl& control, QWidget* parent = nullptr);
    ~DataPlaybackView() override;

    // Shows the control's state (it calls this on every change).
    void show_state();
    // Collapses the strip (0.25 s later) to its expand button, or expands it.
    void set_collapsed(bool collapsed);
    bool collapsed() const { return collapsed_; }

    IconButton* play_button() const { return play_; }
    IconButton* skip_button() const { return skip_; }
    QPushButton* speed_button(int factor) const { return factor == 3 ? x3_ : x2_; }
    QSlider* slider() const { return slider_; }
    QLabel* time_label() const { return time_; }
    IconButton* collapse_button() const { return collapse_; }

  private:
    DataPlaybackControl& control_;
    QWidget* strip_;
    IconButton *skip_, *play_, *collapse_;
    QPushButton *x2_, *x3_;
    QSlider* slider_;
    QLabel* time_;
    bool collapsed_ = false;
    Subscription collapse_timer_;
};

}  // namespace dravik::ui
