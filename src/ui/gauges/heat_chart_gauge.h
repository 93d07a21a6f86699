#pragma once
// "Heat Chart": one band per selected channel and source, stacked, each a
// strip of heat colours along distance or time. The strips are rendered
// once per result and at most once a second while live, then stretched
// over their bands at each frame. No zoom; marker and mode as in the line chart.
#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dash/minmax_pyramid.h"
#include "ui/gauges/base_gauge.h"
#include "ui/gauges/plot_frame.h"

namespace dravik::ui {

class HeatChartGauge : public BaseGauge {
    Q_OBJECT
  public:
    static constexpr std::int64_t LIVE_RENDER_INTERVAL_MS = 1000;

    explicit HeatChartGauge(QWidget* parent = nullptr);
    ~HeatChartGauge() override;

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void clear_data(const SourceRef& source) override;

    ChartMode mode() const { return frame_.mode(); }
    void toggle_mode();
    const QString& message() const { return message_; }
    std::size_t band_count() const { return bands_.size(); }
    // The band's strip colour at a pixel of its 2000, null where transparent.
    std::optional<QColor> strip_color(std::size_t band, std::size_t pixel) const;
    // The x where the bands end (the largest last x, at least the suggested end).
    double chart_end() const { return end_; }
    std::size_t render_count() const { return render_count_; }
    std::optional<double> marker_fraction() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    struct Band;
    void rebuild_bands();
    void render_strips();
    QRect mode_button_rect() const;

    PlotFrame frame_;
    std::vector<std::unique_ptr<Band>> bands_;
    double start_ = 0, end_ = 1;
    double suggested_end_ = 1.0;
    std::optional<double> marker_x_;
    QString message_;
    bool user_asked_distance_ = false;
    std::int64_t last_render_ms_ = 0;
    std::size_t render_count_ = 0;
};

}  // namespace dravik::ui
