#pragma once
// "Overview": a top view of the car per source (laps compared side by side):
// tyre temperatures across each tread, brake temperatures and tyre pressures
// at the four corners, and engine, coolant, oil, transmission, differential,
// fuel and driver sensors coloured green, yellow or red against their
// thresholds. The car, tyres and icons are drawn with QPainter.
#include <QRectF>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dash/overview_settings.h"
#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class OverviewGauge : public BaseGauge {
    Q_OBJECT
  public:
    explicit OverviewGauge(QWidget* parent = nullptr);

    void set_gauge_config(const nlohmann::json& config) override;
    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void clear_data(const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;

    // A value bound to a channel of the panel's source; null data: not bound.
    struct Reading {
        const ChannelData* data =
            nullptr;  // held by the base gauge; panels are rebuilt when it changes
        std::optional<double> value;
        void take(std::size_t index);
    };
    struct Sensor {
        bool enabled = false;
        std::optional<SensorThresholds> thresholds;
        Reading reading;
        // The three-step colour of the value; grey when disabled, unbound or without a value.
        Rgba color() const;
        std::optional<int> level() const;
    };
    struct Corner {
        std::vector<Reading> zones;  // inside to outside; empty: a grey tyre
        bool brake_enabled = false;
        Reading brake;
        bool pressure_enabled = false;
        Reading pressure;
    };
    struct Panel {
        std::optional<SourceRef> source;  // none for the empty panel shown without data
        QString title;                    // "{lap} : {name}" when laps are compared
        std::array<Sensor, OVERVIEW_SENSOR_COUNT> sensors;
        std::array<Corner, 4> corners;
        const Sensor& sensor(OverviewSensor s) const {
            return sensors[static_cast<std::size_t>(s)];
        }
        // The worst alert level of the engine's sensors; grey when none has a value.
        Rgba engine_block_color() const;
    };
    static void take_index(Panel& panel, std::size_t index);

    const std::vector<Panel>& panels() const { return panels_; }
    // Invalid settings, shown in place of the car.
    const QString& message() const { return message_; }
    // Heat colours of a corner's tread zones, inside to outside; empty for a grey tyre.
    std::vector<Rgba> tire_zone_colors(std::size_t panel, std::size_t corner) const;
    // The square of each panel in the gauge.
    std::vector<QRectF> panel_rects() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild_panels();
    void paint_panel(class QPainter& p, const Panel& panel, const QRectF& square) const;

    std::optional<OverviewSettings> settings_;
    QString message_;
    std::vector<Panel> panels_;
    std::vector<std::pair<SourceRef, std::size_t>> last_index_;
};

}  // namespace dravik::ui
