#pragma once
// "Line Chart": every selected channel of every source drawn against
// distance or time. Lines are decimated to one min/max column per pixel over
// a pyramid built once per series, so an hour of data draws, zooms and pans
// as fast as a lap. The marker follows the pointer and tells the host the
// index of each source; an index from outside moves the marker quietly.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dash/minmax_pyramid.h"
#include "ui/gauges/base_gauge.h"
#include "ui/gauges/plot_frame.h"

namespace dravik::ui {

class LineChartGauge : public BaseGauge {
    Q_OBJECT
  public:
    explicit LineChartGauge(QWidget* parent = nullptr);
    ~LineChartGauge() override;

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void clear_data(const SourceRef& source) override;

    ChartMode mode() const { return frame_.mode(); }
    // The mode button: switches between distance and time and reloads.
    void toggle_mode();
    // The mode message or the missing-distance warning, empty when none.
    const QString& message() const { return message_; }

    const ChartViewRange& view() const { return frame_.view(); }
    std::size_t plot_count() const { return plots_.size(); }
    // "{source}_{channel}" of each line, in drawing order.
    std::vector<std::string> plot_keys() const;
    // The marker as a fraction of the visible width, null when not shown.
    std::optional<double> marker_fraction() const;
    // The value field of a line: " ----.-- " until the marker is placed.
    QString value_text(std::size_t plot) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    struct ChannelPlot;
    void rebuild_plots();
    void update_full_range();
    void place_marker_at_fraction(double fraction, bool tell_host);
    void paint_line(QPainter& p, ChannelPlot& plot);
    // Fills lines_ with the plot's strokes for the view and size shown.
    void work_out_line(const ChannelPlot& plot);
    void connect_to_neighbours(const ChannelPlot& plot, std::span<const PlotColumn> out);
    void paint_marker_view(QPainter& p, double fraction);
    QRect mode_button_rect() const;
    void sync_layout();

    PlotFrame frame_;
    QSize laid_out_size_;
    std::vector<std::unique_ptr<ChannelPlot>> plots_;
    std::optional<double> marker_x_;  // absolute x of the marker
    QString message_;
    bool user_asked_distance_ = false;
    // Per-paint buffers, sized on resize so painting allocates nothing.
    std::vector<PlotColumn> columns_;
    std::vector<QLineF> lines_;
};

}  // namespace dravik::ui
