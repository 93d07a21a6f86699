#pragma once
// "Scatter Plot": one channel against another, every k-th sample a dot
// (about 3000 dots whatever the length), coloured by a heat channel when one
// is chosen. Both axes spanning zero draw the friction-circle background.
#include <QPixmap>
#include <optional>
#include <string>
#include <vector>

#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class ScatterplotGauge : public BaseGauge {
    Q_OBJECT
  public:
    explicit ScatterplotGauge(QWidget* parent = nullptr);
    ~ScatterplotGauge() override;

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void clear_data(const SourceRef& source) override;

    bool friction_circle() const;
    std::size_t source_count() const { return plots_.size(); }
    // Dots drawn for a source, and where the dot of a sample lies (null when it has none).
    std::size_t dot_count(const SourceRef& source) const;
    std::optional<QPointF> dot_position(const SourceRef& source, std::size_t index) const;
    QRect plot_rect() const;
    // The heat legend beside the plot; empty without a heat channel.
    QRect legend_rect() const;
    // "No data for " and the channels without values, empty when all have some.
    QString missing_text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct SourcePlot {
        SourceRef source;
        const ChannelData* xs = nullptr;  // held by the base gauge; rebuilt when it changes
        const ChannelData* ys = nullptr;
        const ChannelData* heat = nullptr;
        QColor color;
        std::optional<std::size_t> current;
    };
    void rebuild();
    std::string selected(const char* key) const;
    const SourcePlot* find(const SourceRef& source) const;
    std::optional<QPointF> position(const SourcePlot& plot, std::size_t index) const;
    void paint_background(QPainter& p);

    std::vector<SourcePlot> plots_;
    std::string x_channel_, y_channel_, heat_channel_;
    GaugeOverrides x_, y_, heat_;
    QPixmap background_;
};

}  // namespace dravik::ui
