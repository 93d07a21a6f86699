/*
 * Creates gauge widgets from type names by looking up the type's class name and matching it
 * against the classes built here. The list of buildable types is found by trying that same
 * creation on each registered type, so the two cannot disagree. A new gauge class needs both a
 * type entry and a branch in the chain.
 */
#include "ui/gauges/gauge_factory.h"

#include "dash/gauge_types.h"
#include "ui/gauges/heat_chart_gauge.h"
#include "ui/gauges/histogram_gauge.h"
#include "ui/gauges/lap_gauges.h"
#include "ui/gauges/line_chart_gauge.h"
#include "ui/gauges/numeric_gauges.h"
#include "ui/gauges/overview_gauge.h"
#include "ui/gauges/raw_channels_gauge.h"
#include "ui/gauges/scatterplot_gauge.h"
#include "ui/gauges/sector_times_gauge.h"
#include "ui/gauges/thermal_image_gauge.h"
#include "ui/gauges/time_gap_gauge.h"
#include "ui/gauges/time_slip_gauge.h"
#include "ui/gauges/trackmap_gauge.h"

namespace dravik::ui {

// Null has two causes: the type name is unknown, or the type is known but its class has no branch
// below. With a parent, Qt deletes the gauge along with it; without one the caller owns it.
BaseGauge* gauge_factory_create(const std::string& type, QWidget* parent) {
    const auto found = find_gauge_type(type);
    if (!found) return nullptr;
    // Refers into found, which lives until the function returns.
    const std::string& cls = found->class_name;
    if (cls == "AnalogGauge") return new AnalogGauge(parent);
    if (cls == "DigitalValueGauge") return new DigitalValueGauge(parent);
    if (cls == "TinyDigitalValueGauge") return new TinyDigitalValueGauge(parent);
    if (cls == "BarGraphGauge") return new BarGraphGauge(parent);
    if (cls == "LapTimeGauge") return new LapTimeGauge(parent);
    if (cls == "TimeDeltaGauge") return new TimeDeltaGauge(parent);
    if (cls == "LineChartGauge") return new LineChartGauge(parent);
    if (cls == "TimeGapGauge") return new TimeGapGauge(parent);
    if (cls == "HeatChartGauge") return new HeatChartGauge(parent);
    if (cls == "HistogramGauge") return new HistogramGauge(parent);
    if (cls == "ScatterplotGauge") return new ScatterplotGauge(parent);
    if (cls == "TrackmapGauge") return new TrackmapGauge(parent);
    if (cls == "OverviewGauge") return new OverviewGauge(parent);
    if (cls == "ThermalImageGauge") return new ThermalImageGauge(parent);
    if (cls == "RawChannelsGauge") return new RawChannelsGauge(parent);
    if (cls == "TimeSlipGauge") return new TimeSlipGauge(parent);
    if (cls == "SectorTimesGauge") return new SectorTimesGauge(parent);
    return nullptr;
}

std::vector<std::string> gauge_factory_buildable_types() {
    std::vector<std::string> out;
    for (const auto& type : gauge_factory_get_types()) {
        // Each trial really constructs a gauge, so calling this costs one construction per
        // buildable type. No parent is passed, so the gauge must be deleted here. The result keeps
        // the registry's order.
        if (auto* gauge = gauge_factory_create(type)) {
            delete gauge;
            out.push_back(type);
        }
    }
    return out;
}

}  // namespace dravik::ui
