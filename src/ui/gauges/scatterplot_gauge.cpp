/*
 * Draws samples of one channel against another as dots for each source, over a background cached
 * as a pixmap. Changes to the base gauge's set of channels go through rebuild(), which reads the
 * chosen names from gauge_config_, points a SourcePlot per source at the base's series and sets
 * the shared axis ranges. Painting, dot_position() and the legend take their geometry from
 * plot_rect(), so they agree. New samples only ask for a repaint, since the dots are read from the
 * series in each frame, and index moves also set the marked sample.
 */
#include "ui/gauges/scatterplot_gauge.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "dash/heat_gradient.h"
#include "dash/scatter_points.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/heat_legend.h"

namespace dravik::ui {

namespace {
constexpr int MARGIN = 6, LABEL_HEIGHT = 18;
// Dot diameters as shares of the plot's shorter side: at 400 pixels a dot is 4 across and the
// current one 20.
constexpr double DOT_SHARE = 0.01, CURRENT_DOT_SHARE = 0.05;
}  // namespace

ScatterplotGauge::ScatterplotGauge(QWidget* parent) : BaseGauge(parent) {}
ScatterplotGauge::~ScatterplotGauge() = default;

// The config entry must be an object whose "channel" is a string or a list; of a list only the
// first element counts. Any other shape gives an empty name.
std::string ScatterplotGauge::selected(const char* key) const {
    if (!gauge_config_.contains(key) || !gauge_config_[key].is_object()) return {};
    const auto& c = gauge_config_[key].value("channel", nlohmann::json());
    if (c.is_string()) return c.get<std::string>();
    if (c.is_array() && !c.empty() && c[0].is_string()) return c[0].get<std::string>();
    return {};
}

void ScatterplotGauge::add_results(const std::vector<std::string>& channels,
                                   const Results& results) {
    const auto x = results.find(selected("X Axis"));
    const auto y = results.find(selected("Y Axis"));
    // Only a batch with both axes can be compared; one axis alone passes. A mismatch drops the
    // whole batch before the base stores any of it, because a dot pairs x and y by sample index
    // within one source.
    if (x != results.end() && y != results.end() && !(x->second.source == y->second.source)) {
        log::warning("ScatterplotGauge: inconsistent source_ref: {} {}",
                     x->second.source ? x->second.source->to_string() : "None",
                     y->second.source ? y->second.source->to_string() : "None");
        return;
    }
    BaseGauge::add_results(channels, results);
    rebuild();
}

void ScatterplotGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild();
}

void ScatterplotGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild();
}

// Must follow each change of the base gauge's entries, as the plots hold pointers to its series.
// The plots start anew, so the marked sample is gone until the next update_data_index().
void ScatterplotGauge::rebuild() {
    plots_.clear();
    x_channel_ = selected("X Axis");
    y_channel_ = selected("Y Axis");
    heat_channel_ = selected("Heat");
    std::vector<SourceRef> sources;
    for (const Entry& e : channel_values())
        if (std::find(sources.begin(), sources.end(), e.source) == sources.end())
            sources.push_back(e.source);
    for (const SourceRef& source : sources) {
        SourcePlot plot;
        plot.source = source;
        for (const Entry& e : channel_values()) {
            if (!(e.source == source)) continue;
            // The tests are independent, so one channel can serve as x, y and heat at once. x_, y_
            // and heat_ are shared by all sources: the last matching entry sets the range that
            // everything is drawn with.
            if (e.channel == x_channel_) plot.xs = &e.data, x_ = select_overrides(e.data, "X Axis");
            if (e.channel == y_channel_) plot.ys = &e.data, y_ = select_overrides(e.data, "Y Axis");
            if (!heat_channel_.empty() && e.channel == heat_channel_)
                plot.heat = &e.data, heat_ = select_overrides(e.data, "Heat");
        }
        // A source needs both axes to be plotted, while heat is optional. Later code relies on
        // this and uses xs and ys without a null check.
        if (!plot.xs || !plot.ys) continue;
        plots_.push_back(plot);
    }
    ColorSequence fallback;
    ColorSequence& colors = context_.color_sequence ? *context_.color_sequence : fallback;
    for (SourcePlot& plot : plots_) {
        // A lone source is coloured by its channel pair, so the key does not depend on which lap
        // is shown. Several sources need a key each to be told apart.
        const std::string key =
            plots_.size() == 1 ? x_channel_ + "_" + y_channel_ : plot.source.to_string();
        plot.color = to_qcolor(colors.get_color(key));
        plot.color.setAlphaF(0.5);
    }
    // A null pixmap has size 0 by 0, which differs from the size of a visible widget, so
    // paint_background() draws the ranges and names afresh.
    background_ = QPixmap();
    update();
}

void ScatterplotGauge::update_data(const SourceRef&, std::size_t, std::size_t) {
    // Dots are read from the series at each frame: appended samples show and
    // dropped ones go without bookkeeping.
    update();
}

void ScatterplotGauge::update_data_index(const SourceRef& source, std::size_t index) {
    // An index past the x series leaves the mark where it was. The y series may still be shorter,
    // and paintEvent() limits the mark for that.
    for (SourcePlot& plot : plots_)
        if (plot.source == source && index < plot.xs->count()) plot.current = index;
    update();
}

const ScatterplotGauge::SourcePlot* ScatterplotGauge::find(const SourceRef& source) const {
    for (const SourcePlot& plot : plots_)
        if (plot.source == source) return &plot;
    return nullptr;
}

bool ScatterplotGauge::friction_circle() const {
    return spans_zero(x_.minval, x_.maxval) && spans_zero(y_.minval, y_.maxval);
}

// Computed from the current size on each call. A 300 by 200 widget without heat leaves 288 by 152,
// and a friction circle then takes the 152 by 152 square in the middle.
QRect ScatterplotGauge::plot_rect() const {
    const int legend = heat_channel_.empty() ? 0 : HEAT_LEGEND_WIDTH;
    QRect area =
        rect().adjusted(MARGIN, MARGIN + LABEL_HEIGHT, -MARGIN - legend, -MARGIN - LABEL_HEIGHT);
    if (!friction_circle()) return area;
    // A friction circle keeps its aspect: one g is as long across as up.
    const int side = std::min(area.width(), area.height());
    const QPoint centre = area.center();
    area.setSize(QSize(side, side));
    area.moveCenter(centre);
    return area;
}

QRect ScatterplotGauge::legend_rect() const {
    if (heat_channel_.empty()) return {};
    const QRect area = plot_rect();
    // Placed from the plot's right edge, so it stays beside a friction circle's square instead of
    // at the widget's border.
    return QRect(area.right() + 4, area.top(), HEAT_LEGEND_WIDTH - 4, area.height());
}

std::size_t ScatterplotGauge::dot_count(const SourceRef& source) const {
    const SourcePlot* plot = find(source);
    return plot ? scatter_dot_count(std::min(plot->xs->count(), plot->ys->count())) : 0;
}

std::optional<QPointF> ScatterplotGauge::position(const SourcePlot& plot, std::size_t index) const {
    const auto x = plot.xs->value_at(index);
    const auto y = plot.ys->value_at(index);
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
    const QRect area = plot_rect();
    const double fx = scatter_fraction(*x, x_.minval, x_.maxval - x_.minval);
    const double fy = scatter_fraction(*y, y_.minval, y_.maxval - y_.minval);
    // Pixel y grows downwards, so the y fraction is taken off the lower edge. QRect::bottom() is
    // top + height - 1, hence the + 1: with top 24 and height 152, fraction 0 lands at 176, 0.5 at
    // 100 and 1 at 24.
    return QPointF(area.left() + fx * area.width(), area.bottom() + 1 - fy * area.height());
}

std::optional<QPointF> ScatterplotGauge::dot_position(const SourceRef& source,
                                                      std::size_t index) const {
    const SourcePlot* plot = find(source);
    return plot ? position(*plot, index) : std::nullopt;
}

QString ScatterplotGauge::missing_text() const {
    QStringList missing;
    for (const std::string& channel : {x_channel_, y_channel_, heat_channel_}) {
        if (channel.empty()) continue;
        const bool has =
            std::any_of(channel_values().begin(), channel_values().end(),
                        [&](const Entry& e) { return e.channel == channel && e.data.count() > 0; });
        if (!has) missing << QString::fromStdString(channel);
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("No data for ") + missing.join(QStringLiteral(", "));
}

void ScatterplotGauge::paint_background(QPainter& p) {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is kept until its pixel size differs from the widget's. At ratio 2 a 300 by 200
    // widget has a 600 by 400 pixmap, and setting the ratio on it lets the code below draw in
    // widget coordinates.
    if (background_.size() != size() * dpr) {
        background_ = QPixmap(size() * dpr);
        background_.setDevicePixelRatio(dpr);
        background_.fill(Qt::transparent);
        QPainter bp(&background_);
        const QRect area = plot_rect();
        bp.fillRect(area, to_qcolor(ColorScheme::get_dark_background()));
        bp.setPen(QPen(to_qcolor(ColorScheme::get_divider()), 0));
        if (friction_circle()) {
            const QPointF centre = area.center();
            // Lines go outwards from the centre in tenths of the side, so i = 0 gives the middle
            // cross and i = 5 the edges.
            for (int i = 0; i <= 5; ++i) {
                const double dx = area.width() / 10.0 * i, dy = area.height() / 10.0 * i;
                bp.drawLine(QPointF(centre.x() + dx, area.top()),
                            QPointF(centre.x() + dx, area.bottom()));
                bp.drawLine(QPointF(centre.x() - dx, area.top()),
                            QPointF(centre.x() - dx, area.bottom()));
                bp.drawLine(QPointF(area.left(), centre.y() + dy),
                            QPointF(area.right(), centre.y() + dy));
                bp.drawLine(QPointF(area.left(), centre.y() - dy),
                            QPointF(area.right(), centre.y() - dy));
            }
            bp.setRenderHint(QPainter::Antialiasing);
            for (double share : {0.25, 0.5, 0.75, 1.0})
                bp.drawEllipse(centre, area.width() / 2.0 * share, area.height() / 2.0 * share);
        } else {
            for (int i = 0; i <= 10; ++i) {
                const double x = area.left() + area.width() / 10.0 * i,
                             y = area.top() + area.height() / 10.0 * i;
                bp.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
                bp.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
            }
        }
        bp.setFont(text_font(11));
        bp.setPen(to_qcolor(ColorScheme::get_secondary_text()));
        auto axis_text = [](const GaugeOverrides& o, const std::string& name) {
            return QString::number(o.minval, 'f', o.precision) + QStringLiteral("    ") +
                   QString::fromStdString(name) + QStringLiteral("    ") +
                   QString::number(o.maxval, 'f', o.precision);
        };
        bp.drawText(QRect(area.left(), area.bottom() + 2, area.width(), LABEL_HEIGHT),
                    Qt::AlignCenter, axis_text(x_, x_channel_));
        bp.drawText(QRect(area.left(), 0, area.width(), LABEL_HEIGHT + MARGIN), Qt::AlignCenter,
                    axis_text(y_, y_channel_));
        if (!heat_channel_.empty())
            paint_heat_legend(bp, legend_rect(), QString::fromStdString(heat_channel_),
                              QString::number(heat_.minval, 'f', heat_.precision),
                              QString::number(heat_.maxval, 'f', heat_.precision));
    }
    p.drawPixmap(0, 0, background_);
}

void ScatterplotGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (paint_no_data(p)) return;
    paint_background(p);
    const QRect area = plot_rect();
    const double side = std::min(area.width(), area.height());
    const double dot = std::max(1.0, side * DOT_SHARE);
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(area);
    for (const SourcePlot& plot : plots_) {
        const std::size_t n = std::min(plot.xs->count(), plot.ys->count());
        const std::size_t step = scatter_step(n);
        for (std::size_t i = 0; i < n; i += step) {
            const auto at = position(plot, i);
            if (!at) continue;
            QColor color = plot.color;
            // Heat colours a dot only where it has a finite value at that sample; elsewhere the
            // source's own colour stays.
            if (plot.heat) {
                const auto h = plot.heat->value_at(i);
                if (h && std::isfinite(*h)) {
                    color = to_qcolor(HeatColorGradient::color_at(
                        HeatColorGradient::fraction(*h, heat_.minval, heat_.maxval)));
                    color.setAlphaF(0.5);
                }
            }
            p.setBrush(color);
            p.drawEllipse(*at, dot / 2, dot / 2);
        }
        // n > 0 matters because n - 1 is unsigned and would wrap. With n = 10 and step 3 the dots
        // are 0, 3, 6 and 9: index 8 gives 2 * 3 = 6, and index 20 is limited to 3 * 3 = 9.
        if (plot.current && n > 0) {
            // The dot of the current sample: index / k, limited to the last dot.
            const std::size_t drawn = std::min(*plot.current / step, (n - 1) / step) * step;
            if (const auto at = position(plot, drawn)) {
                p.setBrush(QColor::fromRgbF(1, 1, 1, 0.8));
                p.drawEllipse(*at, side * CURRENT_DOT_SHARE / 2, side * CURRENT_DOT_SHARE / 2);
            }
        }
    }
    p.setClipping(false);
    const QString missing = missing_text();
    if (!missing.isEmpty()) {
        p.setPen(to_qcolor(ColorScheme::get_alert()));
        p.setFont(text_font(11));
        p.drawText(area, Qt::AlignCenter, missing);
    }
}

}  // namespace dravik::ui
