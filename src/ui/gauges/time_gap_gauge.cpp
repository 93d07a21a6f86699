/*
 * Plots the time gap of laps to a reference lap along their distance. A change of channels or live
 * rows runs rebuild_plots, which groups the base's entries by source, computes the gaps and sets
 * the axis ranges that painting uses later. The marker is kept as a distance, not as a sample
 * index, so it survives a rebuild and can be looked up in laps with different sampling. The
 * pointer moves it and reports the laps' sample indices to the host; update_data_index moves it
 * without reporting back.
 */
#include "ui/gauges/time_gap_gauge.h"

#include <fmt/format.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "core/logging.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

TimeGapGauge::TimeGapGauge(QWidget* parent) : BaseGauge(parent) {
    // Without tracking, Qt sends move events only while a button is down, and the marker could not
    // follow a bare pointer.
    setMouseTracking(true);
    frame_.set_mode(ChartMode::DISTANCE);
}

void TimeGapGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    BaseGauge::add_results(channels, results);
    rebuild_plots();
}

void TimeGapGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild_plots();
}

void TimeGapGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild_plots();
}

void TimeGapGauge::update_data(const SourceRef& source, std::size_t appended, std::size_t removed) {
    // Live laps are short (the buffer holds 500 rows): the gaps are worked out again.
    if (appended == 0 && removed == 0) return;
    // The source may be the reference of the others, so a change to one plotted lap rebuilds all
    // the plots.
    const bool ours = std::any_of(plots_.begin(), plots_.end(),
                                  [&](const Plot& p) { return p.source == source; });
    if (ours) rebuild_plots();
}

void TimeGapGauge::rebuild_plots() {
    plots_.clear();
    const std::string& time_channel = context_.roles.time_channel;
    const std::string& distance_channel = context_.roles.distance_channel;
    // Sources in the order they were added; the first is the reference.
    std::vector<SourceRef> sources;
    for (const Entry& e : channel_values())
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const SourceRef& s) { return s == e.source; }))
            sources.push_back(e.source);
    std::optional<GapReference> reference;
    const bool simple = sources.size() <= 1;
    for (const SourceRef& source : sources) {
        const ChannelData *time = nullptr, *distance = nullptr;
        for (const Entry& e : channel_values()) {
            if (!(e.source == source)) continue;
            if (e.channel == time_channel) time = &e.data;
            if (e.channel == distance_channel) distance = &e.data;
        }
        if (!time || !distance) continue;  // an answer without distance adds no plot
        const DistanceTimes lap = DistanceTimes::from(*time, *distance);
        if (lap.distance.empty()) continue;
        Plot plot;
        plot.source = source;
        // The first lap with usable data has no reference to be measured against; it becomes one
        // below, for the laps after it. A source skipped above never does.
        plot.gap = compute_gap_plot(lap, reference ? &*reference : nullptr);
        // One lap: the time channel's colour; several: one colour per lap.
        Rgba color = select_overrides(*time, "").base_color;
        if (!simple && context_.color_sequence)
            color = context_.color_sequence->get_color(source.to_string());
        plot.color = to_qcolor(color);
        if (!reference) reference.emplace(lap);
        plots_.push_back(std::move(plot));
    }
    std::optional<double> lo_x, hi_x;
    // Both ends start at zero, so the zero line stays in range: gaps of 0.5 to 1.2 give an axis
    // from 0 to 1.2.
    y_min_ = 0;
    y_max_ = 0;
    for (Plot& plot : plots_) {
        plot.value_text.clear();
        y_min_ = std::min(y_min_, plot.gap.min_gap);
        y_max_ = std::max(y_max_, plot.gap.max_gap);
        const auto [first, last] =
            std::minmax_element(plot.gap.distance.begin(), plot.gap.distance.end());
        lo_x = lo_x ? std::min(*lo_x, *first) : *first;
        hi_x = hi_x ? std::max(*hi_x, *last) : *last;
    }
    // The view counts from the smallest distance: laps covering 100 to 5100 give an origin of 100
    // and a full length of 5000.
    frame_.set_x_origin(lo_x.value_or(0));
    frame_.view().set_full(lo_x ? *hi_x - *lo_x : 0);
    frame_.set_y_labels(QString::number(y_min_, 'f', 2), QString::number(y_max_, 'f', 2));
    set_no_data(plots_.empty() && !channel_values().empty());
    // The new plots have no marker text yet; placing the marker again fills it in. The host isn't
    // told, since the pointer has not moved.
    if (marker_x_) {
        if (const auto f = frame_.fraction_of(*marker_x_)) place_marker_at_fraction(*f, false);
    }
    update();
}

void TimeGapGauge::update_data_index(const SourceRef& source, std::size_t index) {
    // The marker moves to the distance of the sample the screen is showing.
    for (const Plot& plot : plots_) {
        if (!(plot.source == source) || plot.gap.empty()) continue;
        const double x = plot.gap.distance[std::min(index, plot.gap.distance.size() - 1)];
        marker_x_ = x;
        for (Plot& p : plots_) {
            if (p.gap.empty()) continue;
            // Laps reach the same distance at different samples, so the text is looked up by x and
            // not by index.
            p.value_text =
                QString::fromStdString(fmt::format(" {:.2f} ", p.gap.gap[p.gap.index_after(x)]));
        }
        break;
    }
    update();
}

// The fraction is of the visible width, so the same value means another distance once the view is
// zoomed. Values outside 0 to 1 are clamped to the edges.
void TimeGapGauge::place_marker_at_fraction(double fraction, bool tell_host) {
    if (plots_.empty()) return;
    const double x = frame_.x_origin() + frame_.view().at_fraction(std::clamp(fraction, 0.0, 1.0));
    marker_x_ = x;
    std::vector<MarkerEvent> events;
    for (Plot& plot : plots_) {
        if (plot.gap.empty()) continue;
        const std::size_t i = plot.gap.index_after(x);
        plot.value_text = QString::fromStdString(fmt::format(" {:.2f} ", plot.gap.gap[i]));
        events.push_back({i, plot.source});
    }
    if (tell_host && !events.empty()) report_markers(events);
    update();
}

std::optional<double> TimeGapGauge::marker_fraction() const {
    if (!marker_x_) return std::nullopt;
    return frame_.fraction_of(*marker_x_);
}

QString TimeGapGauge::marker_text() const {
    return marker_x_ ? QString::fromStdString(fmt::format("{:.2f}", *marker_x_)) : QString();
}

void TimeGapGauge::resizeEvent(QResizeEvent* event) {
    BaseGauge::resizeEvent(event);
    frame_.set_bounds(rect());
}

void TimeGapGauge::mouseMoveEvent(QMouseEvent* event) {
    // The plot rectangle follows from the bounds, so these are refreshed before the pointer is
    // tested against it.
    frame_.set_bounds(rect());
    if (frame_.plot_rect().contains(event->position().toPoint()))
        place_marker_at_fraction(frame_.fraction_at(event->position().x()), true);
}

void TimeGapGauge::wheelEvent(QWheelEvent* event) {
    frame_.set_bounds(rect());
    // Zooms around the marker when it has a place in the plot, otherwise around the pointer. Qt
    // reports 120 per notch of a common wheel, so 240 counts as two steps.
    const double fraction = marker_fraction().value_or(frame_.fraction_at(event->position().x()));
    frame_.view().wheel(event->angleDelta().y() / 120.0, fraction);
    event->accept();
    update();
}

void TimeGapGauge::paintEvent(QPaintEvent*) {
    frame_.set_bounds(rect());
    QPainter p(this);
    if (paint_no_data(p)) return;
    frame_.paint_static(p, devicePixelRatioF());
    const QRect& area = frame_.plot_rect();
    // Keeps the division below defined when the gaps are all zero and both limits are equal.
    const double span = std::max(1e-9, y_max_ - y_min_);
    const auto y_of = [&](double g) {
        // QRect's bottom is top + height - 1: with top 20 and height 201, y_min_ falls on 220 and
        // y_max_ on 20.
        return area.bottom() - (g - y_min_) / span * std::max(1, area.height() - 1);
    };
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(area);
    // The zero line: the reference lap.
    p.setPen(QPen(to_qcolor(ColorScheme::get_divider()), 1, Qt::DashLine));
    p.drawLine(QPointF(area.left(), y_of(0)), QPointF(area.right(), y_of(0)));
    const double x0 = frame_.visible_x0(), x1 = frame_.visible_x1();
    for (const Plot& plot : plots_) {
        QPainterPath path;
        bool started = false;
        const auto& d = plot.gap.distance;
        // With 100 to 200 visible, neighbouring points at 90 and 210 are both kept although
        // neither is inside, since the line between them crosses the view.
        for (std::size_t i = 0; i < d.size(); ++i) {
            // Points just outside the view still draw the line into it.
            const bool near = (d[i] >= x0 && d[i] <= x1) ||
                              (i + 1 < d.size() && d[i + 1] >= x0 && d[i] <= x1) ||
                              (i > 0 && d[i - 1] <= x1 && d[i] >= x0);
            // Ending the run here makes the next kept point start a new piece instead of joining
            // across the skipped ones.
            if (!near) {
                started = false;
                continue;
            }
            const QPointF pt(frame_.widget_x_of(d[i]), y_of(plot.gap.gap[i]));
            started ? path.lineTo(pt) : path.moveTo(pt);
            started = true;
        }
        p.setPen(QPen(plot.color, 2));
        p.drawPath(path);
    }
    p.setClipping(false);
    if (const auto fraction = marker_fraction()) {
        frame_.paint_marker(p, *fraction);
        // Each lap's gap beside the marker, in its colour, under the x value.
        const double mx = area.left() + *fraction * area.width();
        p.setFont(text_font(12));
        int row = 0;
        p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
        p.drawText(QRectF(area.left(), 2, area.width(), 16), Qt::AlignRight | Qt::AlignVCenter,
                   marker_text());
        for (const Plot& plot : plots_) {
            if (plot.value_text.isEmpty()) continue;
            // row advances just for laps with a text, so the boxes stack without holes, 4, 20 and
            // 36 pixels below the top.
            const QRectF box(mx + 4, area.top() + 4 + 16 * row++, 90, 16);
            p.fillRect(box, QColor(0, 0, 0, 160));
            p.setPen(plot.color);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, plot.value_text);
        }
    }
}

}  // namespace dravik::ui
