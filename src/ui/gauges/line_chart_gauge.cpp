/*
 * Plots each selected channel as a line over distance or time, with zoom, pan and a marker that
 * shows values. Entries held by the base gauge become plots in rebuild_plots, each with a min/max
 * pyramid and an x axis that live updates extend. At paint time decimate reduces them to pixel
 * columns, work_out_line turns these into strokes, and the result is cached until view, size or
 * data change. Plots point into the base's entries, so they are rebuilt after those change. Mouse,
 * wheel and paint handlers call sync_layout first, since fractions depend on the current bounds.
 */
#include "ui/gauges/line_chart_gauge.h"

#include <fmt/format.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "dash/heat_strip.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr const char* EMPTY_VALUE_TEXT = " ----.-- ";
}  // namespace

// One channel of one source with all that its line needs. The data pointers are borrowed, and xs
// is null when the source has no x channel.
struct LineChartGauge::ChannelPlot {
    std::string channel;
    SourceRef source;
    GaugeOverrides overrides;
    const ChannelData* values =
        nullptr;  // held by the base gauge; plots are rebuilt when it changes
    const ChannelData* xs = nullptr;
    MinMaxPyramid pyramid;
    PlotXAxis axis;
    QColor color;
    QString label;
    QString value_text = QString::fromLatin1(EMPTY_VALUE_TEXT);
    std::string key() const { return fmt::format("{}_{}", source.to_string(), channel); }

    // The line as last drawn and what it was drawn for: a repaint that only
    // moves the marker (a playback tick) draws it again without working it out.
    struct Drawn {
        // The value range is not part of the key: it changes only with rebuild_plots, whose new
        // plots start with nothing drawn.
        double x0, x1;
        QRect area;
        std::uint64_t generation;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> drawn;
    std::vector<QLineF> lines;
    std::uint64_t generation = 0;  // raised whenever the data changes
};

LineChartGauge::LineChartGauge(QWidget* parent) : BaseGauge(parent) {
    setMouseTracking(true);
    frame_.set_mode(ChartMode::DISTANCE);
}

LineChartGauge::~LineChartGauge() = default;

void LineChartGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    // The base must hold the new entries before anything is built on them, and the mode must be
    // settled before rebuild_plots picks the x channel.
    BaseGauge::add_results(channels, results);
    // Switch to time when a lap has no meaningful distance, unless the user just asked for
    // distance.
    const auto time = results.find(context_.roles.time_channel);
    const auto dist = results.find(context_.roles.distance_channel);
    frame_.follow_distance(time == results.end() ? nullptr : &time->second,
                           dist == results.end() ? nullptr : &dist->second, user_asked_distance_,
                           message_);
    rebuild_plots();
}

void LineChartGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild_plots();
}

void LineChartGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild_plots();
}

void LineChartGauge::toggle_mode() {
    frame_.toggle_mode(user_asked_distance_, message_);
    marker_x_.reset();
    rebuild_plots();
    if (on_reload_data) on_reload_data();
}

void LineChartGauge::rebuild_plots() {
    plots_.clear();
    const std::string& x_channel = frame_.mode() == ChartMode::TIME
                                       ? context_.roles.time_channel
                                       : context_.roles.distance_channel;
    // True when all entries come from one source; channels then keep their own colours, while with
    // several sources the colour tells the source. front() is reached only inside the loop, so an
    // empty list simply gives true.
    const bool simple = [&] {
        for (const Entry& e : channel_values())
            if (!(e.source == channel_values().front().source)) return false;
        return true;
    }();
    for (const Entry& e : channel_values()) {
        if (e.channel == context_.roles.time_channel ||
            e.channel == context_.roles.distance_channel)
            continue;
        const Entry* x_entry = nullptr;
        for (const Entry& x : channel_values())
            if (x.channel == x_channel && x.source == e.source) x_entry = &x;
        auto plot = std::make_unique<ChannelPlot>();
        plot->channel = e.channel;
        plot->source = e.source;
        plot->overrides = select_overrides(e.data, "Channel");
        plot->values = &e.data;
        plot->xs = x_entry ? &x_entry->data : nullptr;
        plot->pyramid.rebuild(plot->values);
        // In time mode the first time value is handed to the axis as its offset, 0 when it is
        // missing.
        double offset = 0;
        if (frame_.mode() == ChartMode::TIME && plot->xs && plot->xs->count() > 0)
            offset = plot->xs->value_at(0).value_or(0);
        plot->axis.rebuild(plot->xs, plot->values->count(), offset);
        if (plot->pyramid.query(0, plot->pyramid.size()).has_gap)
            log::info("LineChartGauge: missing values in {} leave gaps in its line", plot->key());
        const Rgba color = simple || !context_.color_sequence
                               ? plot->overrides.base_color
                               : context_.color_sequence->get_color(e.source.to_string());
        plot->color = to_qcolor(color);
        plot->label =
            QString::fromStdString(fmt::format(" {} {}:{}", e.channel, e.source.lap, e.data.name));
        plots_.push_back(std::move(plot));
    }
    // The axis labels come from the first plot alone, although each line is scaled to its own
    // minimum and maximum.
    if (!plots_.empty()) {
        const GaugeOverrides& o = plots_.front()->overrides;
        frame_.set_y_labels(QString::number(o.minval, 'f', o.precision),
                            QString::number(o.maxval, 'f', o.precision));
    }
    update_full_range();
    update();
}

// Spans all plots: x from 0 to 1000 and from 20 to 1200 give origin 0 and a full width of 1200.
// The view works in distances from that origin. hi is read whenever lo is set, which relies on an
// axis with a first x having a last one too.
void LineChartGauge::update_full_range() {
    std::optional<double> lo, hi;
    for (const auto& plot : plots_) {
        if (const auto f = plot->axis.first_x()) lo = lo ? std::min(*lo, *f) : *f;
        if (const auto l = plot->axis.last_x()) hi = hi ? std::max(*hi, *l) : *l;
    }
    frame_.set_x_origin(lo.value_or(0));
    frame_.view().set_full(lo ? *hi - *lo : 0);
}

void LineChartGauge::update_data(const SourceRef& source, std::size_t appended,
                                 std::size_t removed) {
    if (appended == 0 && removed == 0) return;
    for (auto& plot : plots_) {
        if (!(plot->source == source)) continue;
        ++plot->generation;
        if (removed > 0) {
            // The ring moved under the indexes: the blocks start elsewhere now.
            plot->pyramid.rebuild(plot->values);
            // The oldest sample is another one now, and with it the offset of the time axis.
            double offset = 0;
            if (frame_.mode() == ChartMode::TIME && plot->xs && plot->xs->count() > 0)
                offset = plot->xs->value_at(0).value_or(0);
            plot->axis.rebuild(plot->xs, plot->values->count(), offset);
        } else {
            plot->pyramid.extend();
            plot->axis.extend(plot->values->count());
        }
    }
    update_full_range();
    update();
}

void LineChartGauge::update_data_index(const SourceRef& source, std::size_t index) {
    for (auto& plot : plots_) {
        if (!(plot->source == source)) continue;
        const std::size_t n = plot->axis.size();
        if (index >= n) continue;  // beyond the series: ignored
        // The marker goes to the x of the sample before the index, or the nearest known one before
        // it.
        for (std::size_t i = index == 0 ? 0 : index - 1;; --i) {
            if (const auto x = plot->axis.x_at(i)) {
                marker_x_ = *x;
                break;
            }
            if (i == 0) break;
        }
        // The text shows the sample at the index itself, while the marker stands at the one before
        // it.
        const auto v = plot->values->value_at(index);
        plot->value_text = v ? QString::fromStdString(fmt::format(" {} ", *v))
                             : QString::fromLatin1(EMPTY_VALUE_TEXT);
    }
    update();
}

// Sets the marker from a position in the visible range and refreshes the value text of each plot
// that has samples. A plot shows its first sample after x: with samples at 0, 10 and 20 and x at
// 12 that is index 2, and update_data_index with 2 would put the marker at 10. Past the last
// sample the index is capped at n - 1.
void LineChartGauge::place_marker_at_fraction(double fraction, bool tell_host) {
    if (plots_.empty()) return;
    const double x = frame_.x_origin() + frame_.view().at_fraction(fraction);
    marker_x_ = x;
    std::vector<MarkerEvent> events;
    for (auto& plot : plots_) {
        const std::size_t n = plot->axis.size();
        if (n == 0) continue;
        const std::size_t index = std::min(plot->axis.first_after(x), n - 1);
        const auto v = plot->values->value_at(index);
        plot->value_text = v ? QString::fromStdString(fmt::format(" {} ", *v))
                             : QString::fromLatin1(EMPTY_VALUE_TEXT);
        // The host gets one event per source, taken from its first plot with samples.
        const bool told = std::any_of(events.begin(), events.end(), [&](const MarkerEvent& e) {
            return e.source == plot->source;
        });
        if (!told) events.push_back({index, plot->source});
    }
    if (tell_host && !events.empty()) report_markers(events);
    update();
}

std::optional<double> LineChartGauge::marker_fraction() const {
    if (!marker_x_) return std::nullopt;
    return frame_.fraction_of(*marker_x_);
}

std::vector<std::string> LineChartGauge::plot_keys() const {
    std::vector<std::string> out;
    for (const auto& plot : plots_) out.push_back(plot->key());
    return out;
}

QString LineChartGauge::value_text(std::size_t plot) const {
    return plot < plots_.size() ? plots_[plot]->value_text : QString();
}

QRect LineChartGauge::mode_button_rect() const { return QRect(width() - 70, 2, 66, 18); }

void LineChartGauge::resizeEvent(QResizeEvent* event) {
    BaseGauge::resizeEvent(event);
    sync_layout();
}

void LineChartGauge::sync_layout() {
    // A hidden widget gets its resize event only when shown: events can come first.
    if (laid_out_size_ == size()) return;
    laid_out_size_ = size();
    frame_.set_bounds(rect());
    // One decimation column per pixel of plot width. A column yields at most one stroke and one
    // link to the previous column, and two more lines may lead out of the view, so the reserve of
    // 2 * columns + 2 is never exceeded.
    const auto columns = static_cast<std::size_t>(std::max(1, frame_.plot_rect().width()));
    columns_.resize(columns);
    lines_.reserve(columns * 2 + 2);
}

void LineChartGauge::mouseMoveEvent(QMouseEvent* event) {
    sync_layout();
    if (frame_.plot_rect().contains(event->position().toPoint()))
        place_marker_at_fraction(frame_.fraction_at(event->position().x()), true);
}

void LineChartGauge::mousePressEvent(QMouseEvent* event) {
    sync_layout();
    if (mode_button_rect().contains(event->position().toPoint())) {
        toggle_mode();
        return;
    }
    if (frame_.plot_rect().contains(event->position().toPoint()))
        place_marker_at_fraction(frame_.fraction_at(event->position().x()), true);
}

void LineChartGauge::wheelEvent(QWheelEvent* event) {
    sync_layout();
    const QPoint delta = event->angleDelta();
    ChartViewRange& view = frame_.view();
    // Qt reports 120 units per notch of a common wheel. One notch over a visible span of 500 pans
    // by 50, against the sign of the delta.
    if (delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier)) {
        // Horizontal wheel or shift: pan a tenth of the visible width per notch.
        const int notches = delta.x() != 0 ? delta.x() : delta.y();
        view.pan(-notches / 120.0 * 0.1 * view.span());
    } else {
        const double fraction =
            marker_fraction().value_or(frame_.fraction_at(event->position().x()));
        view.wheel(delta.y() / 120.0, fraction);
    }
    event->accept();
    update();
}

void LineChartGauge::paintEvent(QPaintEvent*) {
    sync_layout();
    QPainter p(this);
    if (paint_no_data(p)) return;
    frame_.paint_static(p, devicePixelRatioF());
    p.setRenderHint(QPainter::Antialiasing, false);
    // Lines to samples outside the view run past the plot's edges; the clip cuts them. It is
    // lifted again for the marker, mode label and message.
    p.setClipRect(frame_.plot_rect());
    for (auto& plot : plots_) paint_line(p, *plot);
    p.setClipping(false);
    if (const auto fraction = marker_fraction()) {
        frame_.paint_marker(p, *fraction);
        paint_marker_view(p, *fraction);
    }
    p.setFont(text_font(11));
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
    p.drawText(
        mode_button_rect(), Qt::AlignRight | Qt::AlignVCenter,
        frame_.mode() == ChartMode::TIME ? QStringLiteral("Time") : QStringLiteral("Distance"));
    if (!message_.isEmpty() && message_ != QStringLiteral("Time") &&
        message_ != QStringLiteral("Distance")) {
        p.setPen(to_qcolor(ColorScheme::get_alert()));
        p.drawText(QRect(4, 2, width() - 80, 18), Qt::AlignLeft | Qt::AlignVCenter, message_);
    }
}

void LineChartGauge::paint_line(QPainter& p, ChannelPlot& plot) {
    const QRect& area = frame_.plot_rect();
    const ChannelPlot::Drawn now{frame_.visible_x0(), frame_.visible_x1(), area, plot.generation};
    // An empty drawn differs from any key, so a new plot is worked out on its first paint. lines_
    // is scratch space shared by all plots, hence the copy.
    if (plot.drawn != now) {
        work_out_line(plot);
        plot.lines = lines_;
        plot.drawn = now;
    }
    if (plot.lines.empty()) return;
    QPen pen(plot.color, 1);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLines(plot.lines.data(), static_cast<int>(plot.lines.size()));
}

// Fills lines_ for the visible range: each pixel column with points becomes a vertical stroke,
// linked to the one before it unless values are missing between them.
void LineChartGauge::work_out_line(const ChannelPlot& plot) {
    const QRect& area = frame_.plot_rect();
    const std::size_t columns =
        std::min<std::size_t>(columns_.size(), static_cast<std::size_t>(std::max(1, area.width())));
    const std::span<PlotColumn> out(columns_.data(), columns);
    decimate(plot.pyramid, plot.axis, frame_.visible_x0(), frame_.visible_x1(), out);
    const double lo = plot.overrides.minval, range = plot.overrides.minmax_range();
    const double bottom = area.bottom(), height = std::max(1, area.height() - 1);
    // The minimum lies on the bottom row and the maximum on the top one: with 0 to 100, a bottom
    // of 300 and a height of 200, the value 50 lands at 200.
    auto y_of = [&](double v) { return bottom - (v - lo) / range * height; };
    lines_.clear();
    std::optional<std::size_t> previous;
    bool gap = false;
    for (std::size_t c = 0; c < columns; ++c) {
        const PlotColumn& col = out[c];
        // Collects gaps from the previous drawn column up to this one. With points in columns 10
        // and 13 and a gap flagged in 11, the two strokes stay unlinked.
        gap = gap || col.has_gap;
        if (!col.has_points) continue;
        const double x = area.left() + static_cast<double>(c) + 0.5;
        // A vertical stroke covering every value of the column; never shorter than a pixel.
        const double y_max = y_of(col.max), y_min = y_of(col.min);
        // Screen y grows downwards, so y_min is the lower end. A flat column at y 100 runs from
        // 100.5 to 99, which keeps it visible with the flat pen cap; with the maximum at 80 it
        // runs from 100.5 to 79.5.
        lines_.emplace_back(x, y_min + 0.5, x, std::min(y_max, y_min - 0.5) - 0.5);
        if (previous && !gap) {
            const PlotColumn& prev = out[*previous];
            lines_.emplace_back(area.left() + static_cast<double>(*previous) + 0.5, y_of(prev.last),
                                x, y_of(col.first));
        }
        previous = c;
        gap = col.has_gap;
    }
    connect_to_neighbours(plot, out);
}

void LineChartGauge::connect_to_neighbours(const ChannelPlot& plot,
                                           std::span<const PlotColumn> out) {
    // Zoomed in between samples, the line still runs from the last sample
    // before the view to the first one after it (clipped to the plot).
    if (!plot.axis.ordered() || out.empty()) return;
    const QRect& area = frame_.plot_rect();
    const double lo = plot.overrides.minval, range = plot.overrides.minmax_range();
    const double bottom = area.bottom(), height = std::max(1, area.height() - 1);
    auto y_of = [&](double v) { return bottom - (v - lo) / range * height; };
    auto point_of = [&](std::size_t i) -> std::optional<QPointF> {
        const auto v = plot.values->value_at(i);
        const auto x = plot.axis.x_at(i);
        // No point, and so no link, for a missing or non-finite value.
        if (!v || !x || !std::isfinite(*v)) return std::nullopt;
        return QPointF(frame_.widget_x_of(*x), y_of(*v));
    };
    const std::size_t n = std::min(plot.axis.size(), plot.pyramid.size());
    const std::size_t first_visible = plot.axis.first_at_or_after(frame_.visible_x0());
    const std::size_t first_after = plot.axis.first_after(frame_.visible_x1());
    std::optional<QPointF> before = first_visible > 0 ? point_of(first_visible - 1) : std::nullopt;
    std::optional<QPointF> after = first_after < n ? point_of(first_after) : std::nullopt;
    std::optional<std::size_t> first_column, last_column;
    for (std::size_t c = 0; c < out.size(); ++c) {
        if (!out[c].has_points) continue;
        if (!first_column) first_column = c;
        last_column = c;
    }
    // No sample falls into the view. With samples at 10 and 20 and a view of 12 to 18, one line
    // joins the two, unless the query over both and anything between finds a gap.
    if (!first_column) {
        if (before && after && !plot.pyramid.query(first_visible - 1, first_after + 1).has_gap)
            lines_.emplace_back(*before, *after);
        return;
    }
    // Otherwise the outside neighbours join the first and last columns with points, unless those
    // columns have gaps of their own.
    if (before && !out[*first_column].has_gap)
        lines_.emplace_back(*before, QPointF(area.left() + static_cast<double>(*first_column) + 0.5,
                                             y_of(out[*first_column].first)));
    if (after && !out[*last_column].has_gap)
        lines_.emplace_back(QPointF(area.left() + static_cast<double>(*last_column) + 0.5,
                                    y_of(out[*last_column].last)),
                            *after);
}

// Lists label and value of each plot beside the marker, in rows of equal width. The placeholder
// text sets the least value width, so short values do not narrow the box.
void LineChartGauge::paint_marker_view(QPainter& p, double fraction) {
    const QRect& area = frame_.plot_rect();
    p.setFont(mono_font(11));
    const QFontMetrics metrics(p.font());
    const int row = metrics.height() + 2;
    int label_width = 0,
        value_width = metrics.horizontalAdvance(QString::fromLatin1(EMPTY_VALUE_TEXT));
    for (const auto& plot : plots_) {
        label_width = std::max(label_width, metrics.horizontalAdvance(plot->label));
        value_width = std::max(value_width, metrics.horizontalAdvance(plot->value_text));
    }
    const int box_width = label_width + value_width + 8;
    // Fraction 1 lands on the last pixel column, hence width - 1. In a width of 401, 0.25 gives an
    // offset of 100, and the box opens to the right.
    const int marker_x = area.left() + static_cast<int>(std::lround(fraction * (area.width() - 1)));
    // On the side away from the nearer edge.
    const int left = fraction < 0.5 ? marker_x + 6 : marker_x - 6 - box_width;
    int top = area.top() + 4;
    for (const auto& plot : plots_) {
        p.fillRect(QRect(left, top, box_width, row),
                   to_qcolor(ColorScheme::get_dark_background_translucent()));
        p.setPen(plot->color);
        p.drawText(QRect(left + 2, top, label_width, row), Qt::AlignLeft | Qt::AlignVCenter,
                   plot->label);
        p.drawText(QRect(left + 4 + label_width, top, value_width, row),
                   Qt::AlignRight | Qt::AlignVCenter, plot->value_text);
        top += row;
        // Plots that no longer fit under the last row are left out.
        if (top > area.bottom() - row) break;
    }
}

}  // namespace dravik::ui
