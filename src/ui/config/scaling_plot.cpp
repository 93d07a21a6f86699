/*
 * Draws a scaling curve with its axes, using nothing but QPainter. set_points() copies the points,
 * takes the y range from them and asks for a repaint. paintEvent() works out the whole layout
 * again from the widget's size and the font, so resizing needs no extra code.
 */
#include "ui/config/scaling_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/number_format.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {
namespace {

constexpr double PLOT_MAX_VOLTS = 5.0;
constexpr double LINE_WIDTH = 1.25;
const QColor LINE_COLOR(0x00, 0xFF, 0x00);

}  // namespace

ScalingPlot::ScalingPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scaling-plot"));
    setMinimumSize(200, 120);
}

void ScalingPlot::set_points(const std::array<ScalingPlotPoint, SCALING_MAP_POINTS>& points) {
    points_ = points;
    // The range follows the scaled values, not the order of the points: 10, 50, 20, 30, 40 gives
    // 10 to 50. A falling curve therefore needs no special case.
    const auto [lo, hi] = std::minmax_element(
        points.begin(), points.end(),
        [](const ScalingPlotPoint& a, const ScalingPlotPoint& b) { return a.scaled < b.scaled; });
    y_min_ = lo->scaled;
    y_max_ = hi->scaled;
    update();
}

void ScalingPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont font = text_font(12);
    p.setFont(font);
    const QFontMetrics fm(font);
    const QColor axis = to_qcolor(ColorScheme::get_secondary_text());
    const QString low = QString::fromStdString(format_number(y_min_));
    const QString high = QString::fromStdString(format_number(y_max_));
    const int left = std::max(fm.horizontalAdvance(low), fm.horizontalAdvance(high)) + fm.height() +
                     10;  // room for the "Scaled" title and the values
    // Two text lines stay free below for the volt numbers and the title. In a 200 by 120 widget
    // with a 15 pixel line and 20 pixel labels, left is 45 and the area is 145 by 76.
    const QRect area(left, 6, width() - left - 10, height() - 2 * fm.height() - 14);
    // Too little room for a curve: the widget stays empty.
    if (area.width() < 10 || area.height() < 10) return;

    p.setPen(axis);
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.bottomLeft(), area.topLeft());
    auto x_of = [&](double volts) { return area.left() + volts / PLOT_MAX_VOLTS * area.width(); };
    // A flat curve is drawn across the middle.
    const double span = y_max_ - y_min_;
    // Pixel rows grow downwards, so heights are subtracted from the bottom edge. With a range of 0
    // to 200 and a height of 80, a scaled 50 lies 20 pixels up. A span of 0 must be caught first,
    // as it would be a division by zero.
    auto y_of = [&](double scaled) {
        if (span <= 0) return area.center().y() + 0.0;
        return area.bottom() - (scaled - y_min_) / span * area.height();
    };
    for (int v = 0; v <= static_cast<int>(PLOT_MAX_VOLTS); ++v) {
        const int x = static_cast<int>(x_of(v));
        p.drawLine(x, area.bottom(), x, area.bottom() + 4);
        const QString label = QString::number(v);
        p.drawText(x - fm.horizontalAdvance(label) / 2, area.bottom() + 4 + fm.ascent(), label);
    }
    p.drawText(QRect(area.left(), area.bottom() + fm.height() + 4, area.width(), fm.height()),
               Qt::AlignHCenter, QStringLiteral("Volts"));
    p.drawText(QRect(fm.height() + 4, area.top(), left - fm.height() - 8, fm.height()),
               Qt::AlignRight, high);
    p.drawText(
        QRect(fm.height() + 4, area.bottom() - fm.height(), left - fm.height() - 8, fm.height()),
        Qt::AlignRight, low);
    p.save();
    // The origin moves to the middle of the left edge before the turn, so the text rectangle can
    // be centred on it and reads upwards. save() and restore() keep the curve out of the turned
    // coordinates.
    p.translate(fm.ascent(), area.center().y());
    p.rotate(-90);
    p.drawText(QRect(-area.height() / 2, -fm.ascent(), area.height(), fm.height()),
               Qt::AlignHCenter, QStringLiteral("Scaled"));
    p.restore();

    QPainterPath line;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        // A voltage outside the axis is drawn at its edge: 6 V lands at 5 V. The y value needs no
        // clamp, because the range comes from these same points.
        const QPointF at(x_of(std::clamp(points_[i].volts, 0.0, PLOT_MAX_VOLTS)),
                         y_of(points_[i].scaled));
        if (i == 0)
            line.moveTo(at);
        else
            line.lineTo(at);
    }
    // Switched on only here, so the straight axes and ticks are drawn without smoothing.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(LINE_COLOR, LINE_WIDTH));
    p.drawPath(line);
}

}  // namespace dravik::ui
