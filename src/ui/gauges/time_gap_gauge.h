#pragma once
// "Time Gap": for laps compared side by side, how far each lap is ahead of
// (above zero) or behind (below) the first lap along the lap's distance.
// The marker follows the pointer and tells the screen the index of each lap.
#include <optional>
#include <string>
#include <vector>

#include "dash/time_gap.h"
#include "ui/gauges/base_gauge.h"
#include "ui/gauges/plot_frame.h"

namespace dravik::ui {

class TimeGapGauge : public BaseGauge {
    Q_OBJECT
  public:
    explicit TimeGapGauge(QWidget* parent = nullptr);

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void clear_data(const SourceRef& source) override;

    struct Plot {
        SourceRef source;
        GapPlot gap;
        QColor color;
        QString value_text;  // " {:.2f} " at the marker
    };
    const std::vector<Plot>& plots() const { return plots_; }
    const ChartViewRange& view() const { return frame_.view(); }
    double y_min() const { return y_min_; }
    double y_max() const { return y_max_; }
    std::optional<double> marker_fraction() const;
    // The marker's distance with two decimals, empty before it is placed.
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

    PlotFrame frame_;
    std::vector<Plot> plots_;
    std::optional<double> marker_x_;
    double y_min_ = 0, y_max_ = 0;
};

}  // namespace dravik::ui
