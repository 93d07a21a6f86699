#pragma once
// The "GPS" tab (which GPS channels are logged, their rate and units, with
// warnings) and the "Race Timing" tab (lap statistics, predictive timing,
// distance units). Both change the lap statistics: race timing follows the
// GPS rate.
#include "ui/config/config_editor.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace dravik::ui {

class SampleRateSelectorView;

class GPSChannelsView : public ConfigEditor {
    Q_OBJECT
  public:
    GPSChannelsView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;
    QLabel* warnings() const { return warnings_; }

  private:
    void changed(bool rate_or_lap_inputs);
    void update_warnings();

    SampleRateSelectorView* rate_;
    QWidget* warning_pane_;
    QLabel* warnings_;
    std::vector<std::pair<QCheckBox*, int GpsConfig::*>> switches_;
    QComboBox* speed_units_;
    QComboBox* altitude_units_;
    bool filling_ = false;
};

class LapStatsView : public ConfigEditor {
    Q_OBJECT
  public:
    LapStatsView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;

  private:
    void race_timing_switched(bool on);
    void predictive_switched(bool on);

    QCheckBox* race_timing_;
    QCheckBox* predictive_;
    QComboBox* distance_;
    bool filling_ = false;
};

}  // namespace dravik::ui
