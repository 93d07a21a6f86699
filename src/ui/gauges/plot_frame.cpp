/*
 * Turns data x values into widget positions and back, and paints the frame around a chart's data.
 * The visible range is the view's offsets added to the x origin; set_bounds must supply the
 * rectangle before painting. Grid, ticks and labels are rendered into a pixmap that is reused
 * while its key matches, and the marker is drawn separately, so moving it costs no new rendering.
 * The mode decides how x labels read and can fall back from distance to time.
 */
#include "ui/gauges/plot_frame.h"

#include <fmt/format.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/value_format.h"
#include "dash/heat_strip.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
// The bottom margin holds the tick labels; the y range labels are drawn inside the plot.
constexpr int LEFT_MARGIN = 6, RIGHT_MARGIN = 6, TOP_MARGIN = 22, BOTTOM_MARGIN = 20;
constexpr int MIN_TICK_SPACING_PX = 80;
constexpr int HORIZONTAL_GRID_LINES = 4;
}  // namespace

void PlotFrame::set_bounds(const QRect& widget_rect) {
    bounds_ = widget_rect;
    plot_ = widget_rect.adjusted(LEFT_MARGIN, TOP_MARGIN, -RIGHT_MARGIN, -BOTTOM_MARGIN);
    // A gauge smaller than its margins still gets a plot of one pixel, so later sizes and
    // divisions never see zero or less.
    if (plot_.width() < 1) plot_.setWidth(1);
    if (plot_.height() < 1) plot_.setHeight(1);
}

double PlotFrame::fraction_at(double widget_x) const {
    return std::clamp((widget_x - plot_.left()) / std::max(1, plot_.width()), 0.0, 1.0);
}

// With the plot at left 6, 288 wide, and 10 to 20 visible, x = 15 gives 150. An empty range puts
// every x at the left edge instead of dividing by zero.
double PlotFrame::widget_x_of(double x) const {
    const double span = view_.span();
    if (span <= 0) return plot_.left();
    return plot_.left() + (x - visible_x0()) / span * plot_.width();
}

std::optional<double> PlotFrame::fraction_of(double x) const {
    const double span = view_.span();
    if (span <= 0) return std::nullopt;
    const double f = (x - visible_x0()) / span;
    // Both edges count as visible, so exactly 0 and 1 are returned.
    if (f < 0 || f > 1) return std::nullopt;
    return f;
}

QString PlotFrame::x_text(ChartMode mode, double x) {
    switch (mode) {
        // A lap time of 0 reads as "no lap time"; on an axis it is the start.
        case ChartMode::TIME:
            return QString::fromStdString(x == 0 ? std::string("0:00.00") : format_laptime(x));
        case ChartMode::DISTANCE:
            return QString::fromStdString(fmt::format("{:.2f}", x));
    }
    return QStringLiteral("---");
}

double PlotFrame::tick_step(double span, int max_ticks) {
    // Written as a negation so that NaN is refused too. The 0 tells render_static to draw no
    // ticks.
    if (!(span > 0) || max_ticks < 1) return 0;
    // Rounds the ideal step up to a round number. A span of 95 with 4 ticks gives 23.75; the power
    // is 10, 10 and 20 are too small, so the step is 50.
    const double raw = span / max_ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

void PlotFrame::paint_static(QPainter& p, qreal dpr) {
    // Holds the inputs that force a new picture. Anything changeable that render_static starts to
    // use has to join it, or the old pixmap stays. The position is left out because the pixmap is
    // drawn at the current corner.
    const CacheKey key{bounds_.size(), visible_x0(), visible_x1(), mode_, y_bottom_, y_top_, dpr};
    if (!cache_valid_ || !(key == cache_key_)) {
        // Sized in device pixels: 300 by 200 at a ratio of 2 makes 600 by 400. With the ratio set,
        // painting still uses logical units.
        cache_ = QPixmap(bounds_.size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        QPainter cp(&cache_);
        // Lets render_static work in widget coordinates although the pixmap starts at 0, 0.
        cp.translate(-bounds_.topLeft());
        render_static(cp);
        cache_key_ = key;
        cache_valid_ = true;
    }
    p.drawPixmap(bounds_.topLeft(), cache_);
}

void PlotFrame::render_static(QPainter& p) const {
    p.fillRect(plot_, to_qcolor(ColorScheme::get_dark_background()));
    QPen grid(to_qcolor(ColorScheme::get_divider()));
    grid.setWidth(0);
    p.setPen(grid);
    for (int i = 0; i <= HORIZONTAL_GRID_LINES; ++i) {
        // Height less one puts the last line on the plot's bottom row: for 158 rows the offsets
        // are 0, 39, 78, 117 and 157.
        const int y = plot_.top() + i * (plot_.height() - 1) / HORIZONTAL_GRID_LINES;
        p.drawLine(plot_.left(), y, plot_.right(), y);
    }
    p.setFont(text_font(11));
    const QColor text = to_qcolor(ColorScheme::get_secondary_text());
    const double x0 = visible_x0(), x1 = visible_x1();
    const double step = tick_step(x1 - x0, std::max(1, plot_.width() / MIN_TICK_SPACING_PX));
    if (step > 0) {
        const QFontMetrics metrics(p.font());
        // Starts at the first multiple of the step inside the view: from 12 with step 5, at 15.
        // The small tolerance keeps a last tick that rounding pushed just past the end.
        for (double t = std::ceil(x0 / step) * step; t <= x1 + step * 1e-9; t += step) {
            const int x = static_cast<int>(std::lround(widget_x_of(t)));
            p.setPen(grid);
            p.drawLine(x, plot_.top(), x, plot_.bottom() + 3);
            const QString label = x_text(mode_, t);
            const int w = metrics.horizontalAdvance(label);
            // Centred under its tick, but pushed inwards at the gauge's edges so it isn't cut off.
            const int left = std::clamp(x - w / 2, bounds_.left(), bounds_.right() - w);
            p.setPen(text);
            p.drawText(QRect(left, plot_.bottom() + 4, w + 1, metrics.height()),
                       Qt::AlignLeft | Qt::AlignTop, label);
        }
    }
    p.setPen(text);
    p.drawText(plot_.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, y_top_);
    p.drawText(plot_.adjusted(3, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom, y_bottom_);
}

void PlotFrame::paint_marker(QPainter& p, double fraction) const {
    // Width less one makes fraction 1 land on the last pixel column of the plot.
    const int x =
        plot_.left() +
        static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * (plot_.width() - 1)));
    p.setPen(QPen(to_qcolor(ColorScheme::get_light_primary_text()), 0));
    p.drawLine(x, plot_.top(), x, plot_.bottom());
}

void PlotFrame::follow_distance(const ChannelData* time, const ChannelData* distance,
                                bool& user_asked_distance, QString& message) {
    if (mode_ == ChartMode::DISTANCE && time && !distance_is_meaningful(time, distance)) {
        if (user_asked_distance) {
            message = QString::fromLatin1(MISSING_DISTANCE_WARNING);
        } else {
            mode_ = ChartMode::TIME;
            message = QStringLiteral("Time");
        }
    }
    // The request counts for one call, so the next data without usable distance switches to time.
    // The message is left as it was when nothing needs saying.
    user_asked_distance = false;
}

void PlotFrame::toggle_mode(bool& user_asked_distance, QString& message) {
    const bool to_distance = mode_ == ChartMode::TIME;
    mode_ = to_distance ? ChartMode::DISTANCE : ChartMode::TIME;
    message = to_distance ? QStringLiteral("Distance") : QStringLiteral("Time");
    // Armed by a switch to distance and cleared by a switch to time; follow_distance reads it when
    // it next runs.
    user_asked_distance = to_distance;
}

}  // namespace dravik::ui
