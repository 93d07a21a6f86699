/*
 * Paints the shared legend: heat_legend_bar places the gradient bar, and paint_heat_legend fills
 * it and sets the three texts around it.
 */
#include "ui/gauges/heat_legend.h"

#include <QLinearGradient>
#include <QPainter>

#include "dash/heat_gradient.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr int LABEL_HEIGHT = 14, BAR_WIDTH = 10;
}  // namespace

// One label height is kept free above and below: an area 200 high gives a bar of 172, and a tiny
// one still gives 1.
QRect heat_legend_bar(const QRect& area) {
    return QRect(area.left() + 2, area.top() + LABEL_HEIGHT, BAR_WIDTH,
                 std::max(1, area.height() - 2 * LABEL_HEIGHT));
}

void paint_heat_legend(QPainter& p, const QRect& area, const QString& channel,
                       const QString& min_text, const QString& max_text) {
    const QRect bar = heat_legend_bar(area);
    QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
    for (double stop : {0.0, 1.0 / 3, 2.0 / 3, 1.0})
        gradient.setColorAt(stop, to_qcolor(HeatColorGradient::color_at(stop)));
    p.fillRect(bar, gradient);
    // This font and the pen stay set on the caller's painter; save and restore below cover only
    // the rotation.
    p.setFont(text_font(10));
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
    p.drawText(QRect(area.left(), area.top(), area.width(), LABEL_HEIGHT),
               Qt::AlignLeft | Qt::AlignVCenter, max_text);
    p.drawText(QRect(area.left(), bar.bottom() + 1, area.width(), LABEL_HEIGHT),
               Qt::AlignLeft | Qt::AlignVCenter, min_text);
    // The channel's name runs up beside the bar.
    p.save();
    p.translate(bar.right() + 4, bar.bottom());
    // After the turn x runs up the bar and y to the right, hence the swapped sizes.
    p.rotate(-90);
    p.drawText(QRect(0, 0, bar.height(), area.right() - bar.right() - 4), Qt::AlignCenter, channel);
    p.restore();
}

}  // namespace dravik::ui
