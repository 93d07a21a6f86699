#pragma once
// The heat legend shared by the gauges that colour by a heat channel: the
// heat gradient from 0 at the bottom to 1 at the top, the channel's
// effective maximum above it, its minimum below and its name beside it.
#include <QRect>
#include <QString>

class QPainter;

namespace dravik::ui {

inline constexpr int HEAT_LEGEND_WIDTH = 44;

// Draws the legend into `area` (HEAT_LEGEND_WIDTH wide is enough).
void paint_heat_legend(QPainter& p, const QRect& area, const QString& channel,
                       const QString& min_text, const QString& max_text);
// Where paint_heat_legend puts the gradient bar inside `area`.
QRect heat_legend_bar(const QRect& area);

}  // namespace dravik::ui
