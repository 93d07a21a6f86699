#pragma once
// The analog channel's scaling curve: "Volts" from 0 to 5 across, "Scaled"
// from the smallest to the largest plotted value up, one green line through
// the five points.
#include <QWidget>
#include <array>

#include "config/channel_editor_rules.h"

namespace dravik::ui {

class ScalingPlot : public QWidget {
    Q_OBJECT
  public:
    explicit ScalingPlot(QWidget* parent = nullptr);

    void set_points(const std::array<ScalingPlotPoint, SCALING_MAP_POINTS>& points);
    const std::array<ScalingPlotPoint, SCALING_MAP_POINTS>& points() const { return points_; }
    // The scaled range the y axis spans.
    double y_min() const { return y_min_; }
    double y_max() const { return y_max_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<ScalingPlotPoint, SCALING_MAP_POINTS> points_{};
    double y_min_ = 0, y_max_ = 1;
};

}  // namespace dravik::ui
