#pragma once
// "Time Slip": along the distance of the reference lap (the first lap added),
// how far each other lap is behind it (above zero) or ahead (below), in
// seconds. Distance comes from the positions and each lap is stretched
// between its start/finish and sector crossings onto the reference, so a
// wider line does not shift it; at the finish the slip is the lap-time
// difference, from the store's lap times (where the timer crossed the line).
// The marker follows the pointer and tells the screen each lap's row.
#include <optional>
#include <string>
#include <vector>

#include "dash/time_slip.h"
#include "ui/gauges/base_gauge.h"
#include "ui/gauges/plot_frame.h"

namespace dravik::ui {

class TimeSlipGauge : public BaseGauge {
    Q_OBJECT
  public:
    explicit TimeSlipGauge(QWidget* parent = nullptr);

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void clear_data(const SourceRef& source) override;

    struct Plot {
        SourceRef source;
        SlipTrace trace;
        std::vector<std::size_t> rows;  // the series row of each of the lap's samples
        QColor color;
        QString label;       // "Lap 3"
        QString value_text;  // the slip at the marker
    };
    const std::vector<Plot>& plots() const { return plots_; }
    const ChartViewRange& view() const { return frame_.view(); }
    double y_min() const { return y_min_; }
    double y_max() const { return y_max_; }
    // What the chart says instead of lines (no laps, one lap), empty when it has both.
    QString hint() const;
    std::optional<double> marker_fraction() const;
    // The marker's distance along the reference lap in km, empty before it is placed.
    QString marker_text() const;
    // Places the marker as the pointer does (a fraction of the plot width).
    void place_marker_at_fraction(double fraction, bool tell_host);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void rebuild_plots();
    // The lap of a source as the slip needs it, null without positions and times.
    std::optional<SlipLap> slip_lap(const SourceRef& source, std::vector<std::size_t>& rows) const;
    void set_marker(double distance_m);

    PlotFrame frame_;
    std::vector<Plot> plots_;
    std::optional<double> marker_m_;
    double y_min_ = 0, y_max_ = 0;
};

}  // namespace dravik::ui
