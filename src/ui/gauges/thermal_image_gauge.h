#pragma once
// "Thermal Image": the picture of an infrared sensor array, one view per
// source side by side. The sensor's pixels arrive packed in numbered
// channels; each index update decodes that sample's frame and stretches it
// over the view. Bad settings and missing channels are told in the gauge.
#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "dash/thermal_image.h"
#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class ThermalImageGauge : public BaseGauge {
    Q_OBJECT
  public:
    // A new configuration rebuilds the views this long after it came;
    // requests in between rebuild once.
    static constexpr int REBUILD_DELAY_MS = 100;

    explicit ThermalImageGauge(QWidget* parent = nullptr);
    ~ThermalImageGauge() override;

    void set_gauge_config(const nlohmann::json& config) override;
    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void clear_data(const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void destroy_gauge() override;

    struct View {
        SourceRef source;
        QString title;    // "{lap} : {name}"
        QString missing;  // "Missing channels:..." when the source lacks some
        std::vector<const ChannelData*> channels;  // held by the base gauge, in channel order
        QImage frame;                              // cols x rows, RGB
        std::optional<std::size_t> index;
    };
    const std::vector<View>& views() const { return views_; }
    // Why nothing is drawn: bad settings, or an answer without any of the channels.
    const QString& message() const { return message_; }
    const std::optional<ThermalImageSettings>& settings() const { return settings_; }
    // The colour of a pixel (x from the left, y from the top) of a view's frame.
    std::optional<QColor> pixel_color(std::size_t view, int x, int y) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void schedule_rebuild();
    void rebuild_views();
    void render_frame(View& view, std::size_t index);

    std::optional<ThermalImageSettings> settings_;
    QString message_;
    std::vector<View> views_;
    std::vector<std::optional<int>> pixels_;  // scratch for decoding, kept to avoid reallocating
    TimerId rebuild_timer_ = 0;
};

}  // namespace dravik::ui
