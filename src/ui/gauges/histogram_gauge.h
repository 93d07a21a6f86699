#pragma once
// "Histogram": 20 bins between the smallest and largest value of each
// source's series, the bar of the current value highlighted. Live counts stay
// equal to the values in the buffer; a value beyond the bins rebuilds them
// before the next frame.
#include <optional>
#include <string>
#include <vector>

#include "dash/histogram.h"
#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class HistogramGauge : public BaseGauge {
    Q_OBJECT
  public:
    explicit HistogramGauge(QWidget* parent = nullptr);
    ~HistogramGauge() override;

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void clear_data(const SourceRef& source) override;

    // The bin counts of a source (empty when it has no values).
    std::vector<std::size_t> counts(const SourceRef& source) const;
    std::optional<std::size_t> highlighted_bin(const SourceRef& source) const;
    bool rebuild_pending() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct SourcePlot {
        SourceRef source;
        const ChannelData* values = nullptr;  // held by the base gauge; rebuilt when it changes
        SeriesHistogram histogram;
        QColor color;
        std::optional<std::size_t> current_bin;
    };
    void rebuild();
    const SourcePlot* find(const SourceRef& source) const;

    std::vector<SourcePlot> plots_;
    std::string channel_;
    GaugeOverrides overrides_;
};

}  // namespace dravik::ui
