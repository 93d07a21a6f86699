#pragma once
// Creates the widget for a gauge type of the type table. Null for a name the
// table does not hold, and for types whose widget this build does not have.
#include <QWidget>
#include <string>

#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

BaseGauge* gauge_factory_create(const std::string& type, QWidget* parent = nullptr);
// The types gauge_factory_create can build, in table order.
std::vector<std::string> gauge_factory_buildable_types();

}  // namespace dravik::ui
