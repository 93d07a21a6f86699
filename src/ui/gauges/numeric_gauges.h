#pragma once
// The gauges that show the current value of one channel: Analog (a sweep
// arc), Digital (a large number on a tile), Tiny Digital (a compact tile, as
// on the dashboard's gauge bar) and Bargraph (a horizontal bar). With one
// source they show the simple view; with several (laps compared) one element
// per source, coloured by source.
#include "dash/gauge_geometry.h"
#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class NumericGauge : public BaseGauge {
    Q_OBJECT
  public:
    using BaseGauge::BaseGauge;

    void set_gauge_config(const nlohmann::json& config) override;
    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void clear_data(const SourceRef& source) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;

    // The record's "Channel" entry: a name, or the first name of a list.
    std::string channel() const;

    struct Element {
        SourceRef source;
        ChannelData data;
        GaugeOverrides overrides;
        ValueFormatter formatter;
        Rgba color;         // its own colour
        Rgba active_color;  // what it shows now (an alert's colour, or its own)
        std::optional<double> value;
        QString text;  // the formatted value
        QString title;
    };
    const std::vector<Element>& elements() const { return elements_; }
    bool simple_view() const { return elements_.size() <= 1; }

  protected:
    // The colour of an element in the simple view; Tiny Digital keeps its grey.
    virtual Rgba simple_color(const GaugeOverrides& overrides) const {
        return overrides.base_color;
    }
    void rebuild_elements();
    void refresh_active_color(Element& e) const;
    std::vector<Element> elements_;
};

class AnalogGauge : public NumericGauge {
    Q_OBJECT
  public:
    using NumericGauge::NumericGauge;
    static constexpr Rgba TRACK_COLOR{0.1, 0.1, 0.1, 0.8};

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class DigitalValueGauge : public NumericGauge {
    Q_OBJECT
  public:
    using NumericGauge::NumericGauge;

  protected:
    void paintEvent(QPaintEvent* event) override;
    virtual double value_share() const { return 0.8; }
    virtual bool title_inside_tile() const { return false; }
};

class TinyDigitalValueGauge : public DigitalValueGauge {
    Q_OBJECT
  public:
    using DigitalValueGauge::DigitalValueGauge;
    static constexpr Rgba DEFAULT_COLOR{0.5, 0.5, 0.5, 0.5};

  protected:
    Rgba simple_color(const GaugeOverrides& overrides) const override;
    double value_share() const override { return 0.76; }
    bool title_inside_tile() const override { return true; }
};

class BarGraphGauge : public NumericGauge {
    Q_OBJECT
  public:
    using NumericGauge::NumericGauge;
    static constexpr int BAR_INSET = 45;
    void set_gauge_config(const nlohmann::json& config) override;
    // From {"Settings": {"bargraph": {"bargraph_prefs": {"style", "orientation"}}}};
    // defaults "Plain" and "Left-Right", read in lower case.
    const std::string& style() const { return style_; }
    BarOrientation orientation() const { return orientation_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string style_ = "plain";
    BarOrientation orientation_ = BarOrientation::left_right;
};

}  // namespace dravik::ui
