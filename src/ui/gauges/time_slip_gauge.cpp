/*
 * Shows how far laps fall behind (above zero) or get ahead of a reference lap, worked out from
 * their positions, times and sector starts. rebuild_plots has slip_lap turn each source into
 * points, hands the laps together to compute_time_slip and keeps one trace per lap. A trace point
 * leads back to the source's data in two hops: trace.sample gives the lap's point and plot.rows
 * the row it came from, and moving the marker depends on both. Traces and marker are in metres,
 * the frame's axis in kilometres, so values are converted wherever the two meet.
 */
#include "ui/gauges/time_slip_gauge.h"

#include <fmt/format.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

constexpr double kMetresPerKm = 1000;
// The time channel and the lap time callback count in minutes; the slip is computed in seconds.
constexpr double kSecondsPerMinute = 60;
constexpr const char* kSectorChannel = "Sector";

// The first point past `distance_m`, the last when none is.
std::size_t point_after(const SlipTrace& trace, double distance_m) {
    // Strictly past: in 0, 10, 20 a distance of 10 gives point 2, and 25 is held at point 2 as
    // well. The trace must not be empty, since size() - 1 would wrap; rebuild_plots removes empty
    // traces.
    const auto it = std::upper_bound(trace.distance_m.begin(), trace.distance_m.end(), distance_m);
    const auto i = static_cast<std::size_t>(it - trace.distance_m.begin());
    return std::min(i, trace.distance_m.size() - 1);
}

QString slip_text(double seconds) {
    return QString::fromStdString(fmt::format(" {:+.2f} s ", seconds));
}

}  // namespace

TimeSlipGauge::TimeSlipGauge(QWidget* parent) : BaseGauge(parent) {
    setMouseTracking(true);
    frame_.set_mode(ChartMode::DISTANCE);
}

void TimeSlipGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    // A log without sectors still has laps: Sector is the one channel it may lack.
    BaseGauge::add_results(without_if_missing(channels, results, kSectorChannel), results);
    rebuild_plots();
}

void TimeSlipGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild_plots();
}

void TimeSlipGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild_plots();
}

void TimeSlipGauge::update_data(const SourceRef& source, std::size_t appended,
                                std::size_t removed) {
    if (appended == 0 && removed == 0) return;
    const bool ours = std::any_of(plots_.begin(), plots_.end(),
                                  [&](const Plot& p) { return p.source == source; });
    if (ours) rebuild_plots();
}

// Collects one source's usable rows as a lap. rows receives the source row of each kept point, so
// it stays as long as lap.points. Nothing is returned when the position isn't a pair of channels,
// when one of the pair or the time is absent, or when no row is usable.
std::optional<SlipLap> TimeSlipGauge::slip_lap(const SourceRef& source,
                                               std::vector<std::size_t>& rows) const {
    const auto& position = context_.roles.position_channels;
    if (position.size() != 2) return std::nullopt;
    const ChannelData *lat = nullptr, *lon = nullptr, *time = nullptr, *sector = nullptr;
    for (const Entry& e : channel_values()) {
        if (!(e.source == source)) continue;
        if (e.channel == position[0]) lat = &e.data;
        if (e.channel == position[1]) lon = &e.data;
        if (e.channel == context_.roles.time_channel) time = &e.data;
        if (e.channel == kSectorChannel) sector = &e.data;
    }
    if (!lat || !lon || !time) return std::nullopt;
    SlipLap lap;
    rows.clear();
    double highest_sector = 0;
    // The shortest of the three needed channels sets the limit. Sector isn't part of it and is
    // bounds-checked by itself, so a short sector channel doesn't cut the lap.
    const std::size_t n = std::min({lat->count(), lon->count(), time->count()});
    for (std::size_t i = 0; i < n; ++i) {
        const auto la = lat->value_at(i), lo = lon->value_at(i), minutes = time->value_at(i);
        if (!la || !lo || !minutes) continue;
        const GeoPoint point(*la, *lo);
        const double t = *minutes * kSecondsPerMinute;
        // Rows without a fix, or whose time runs backwards, say nothing of the lap.
        if (!point.valid() || (!lap.time_s.empty() && t < lap.time_s.back())) continue;
        lap.points.push_back(point);
        lap.time_s.push_back(t);
        rows.push_back(i);
        const auto s = sector && i < sector->count() ? sector->value_at(i) : std::nullopt;
        // A start is noted when the sector number exceeds the highest so far: 0, 0, 1, 1, 2, 1, 3
        // gives starts at points 2, 4 and 6, and the fall back to 1 is ignored.
        if (s && *s > highest_sector) {
            highest_sector = *s;
            // An index among the kept points, not the source's row, as skipped rows have no point.
            lap.sector_starts.push_back(lap.points.size() - 1);
        }
    }
    if (lap.points.empty()) return std::nullopt;
    // The lap time is where the timer crossed the line, between two rows.
    std::optional<double> crossing;
    if (context_.lap_time_min) crossing = context_.lap_time_min(source);
    // A crossing of 1.25 minutes gives 75 s. With none, or one that isn't above zero, the last
    // kept row's time stands in; the return above ensures there is one.
    lap.lap_time_s = crossing && *crossing > 0 ? *crossing * kSecondsPerMinute : lap.time_s.back();
    return lap;
}

void TimeSlipGauge::rebuild_plots() {
    plots_.clear();
    // Sources in the order they were added; the first is the reference.
    std::vector<SourceRef> sources;
    for (const Entry& e : channel_values())
        if (std::none_of(sources.begin(), sources.end(),
                         [&](const SourceRef& s) { return s == e.source; }))
            sources.push_back(e.source);
    // laps and plots_ grow in step, so laps[i], plots_[i] and later traces[i] are the same lap. A
    // source without a usable lap enters neither.
    std::vector<SlipLap> laps;
    for (const SourceRef& source : sources) {
        Plot plot;
        auto lap = slip_lap(source, plot.rows);
        if (!lap) continue;
        plot.source = source;
        plot.label = QString::fromStdString(fmt::format("Lap {}", source.lap));
        const Rgba color = context_.color_sequence
                               ? context_.color_sequence->get_color(source.to_string())
                               : ColorScheme::get_light_primary_text();
        plot.color = to_qcolor(color);
        laps.push_back(std::move(*lap));
        plots_.push_back(std::move(plot));
    }
    auto traces = compute_time_slip(laps);
    double end_m = 0;
    y_min_ = 0;
    y_max_ = 0;
    for (std::size_t i = 0; i < plots_.size(); ++i) {
        Plot& plot = plots_[i];
        plot.trace = std::move(traces[i]);
        for (double s : plot.trace.slip_s) {
            y_min_ = std::min(y_min_, s);
            y_max_ = std::max(y_max_, s);
        }
        if (!plot.trace.distance_m.empty()) end_m = std::max(end_m, plot.trace.distance_m.back());
    }
    // Must wait until the traces are handed out by position; erasing earlier would shift the
    // pairing. Marker and painting code relies on the remaining traces having at least one point.
    std::erase_if(plots_, [](const Plot& p) { return p.trace.distance_m.empty(); });
    // A little room above and below, and never a flat range.
    const double pad = std::max(0.1, (y_max_ - y_min_) * 0.08);
    y_min_ -= pad;
    y_max_ += pad;
    frame_.set_x_origin(0);
    frame_.view().set_full(end_m / kMetresPerKm);
    frame_.set_y_labels(QString::fromStdString(fmt::format("{:+.2f} s", y_min_)),
                        QString::fromStdString(fmt::format("{:+.2f} s", y_max_)));
    // Without series the base's word stands (an answer that lacked a channel).
    if (!channel_values().empty()) set_no_data(plots_.empty());
    // The new plots have no marker text, so a kept marker is set again; with no plots left it is
    // forgotten.
    if (plots_.empty())
        marker_m_.reset();
    else if (marker_m_)
        set_marker(*marker_m_);
    update();
}

void TimeSlipGauge::set_marker(double distance_m) {
    marker_m_ = distance_m;
    for (Plot& plot : plots_) plot.value_text = slip_text(plot.trace.at(distance_m));
}

void TimeSlipGauge::update_data_index(const SourceRef& source, std::size_t index) {
    // The marker moves to where along the reference lap that row of the source lies.
    for (const Plot& plot : plots_) {
        if (!(plot.source == source)) continue;
        // The search leaves out the last point, so its end is still a valid one: if the points
        // come from rows 0, 2 and 5, index 3 gives the third point, and so does index 9.
        const SlipTrace& trace = plot.trace;
        // The first point at or past the row (rows rise with the points); the last when none is.
        const auto k = std::partition_point(trace.sample.begin(), trace.sample.end() - 1,
                                            [&](std::size_t s) { return plot.rows[s] < index; });
        set_marker(trace.distance_m[static_cast<std::size_t>(k - trace.sample.begin())]);
        update();
        return;
    }
}

void TimeSlipGauge::place_marker_at_fraction(double fraction, bool tell_host) {
    if (plots_.empty()) return;
    const double x_km =
        frame_.x_origin() + frame_.view().at_fraction(std::clamp(fraction, 0.0, 1.0));
    set_marker(x_km * kMetresPerKm);
    std::vector<MarkerEvent> events;
    for (const Plot& plot : plots_) {
        const std::size_t k = point_after(plot.trace, *marker_m_);
        // From trace point to lap point to source row, since plot.rows holds the row numbers the
        // host is given.
        events.push_back({plot.rows[plot.trace.sample[k]], plot.source});
    }
    if (tell_host) report_markers(events);
    update();
}

std::optional<double> TimeSlipGauge::marker_fraction() const {
    if (!marker_m_) return std::nullopt;
    return frame_.fraction_of(*marker_m_ / kMetresPerKm);
}

QString TimeSlipGauge::marker_text() const {
    return marker_m_ ? QString::fromStdString(fmt::format("{:.2f} km", *marker_m_ / kMetresPerKm))
                     : QString();
}

// The base's no-data message has priority. A single lap is still drawn, but there is nothing to
// compare it with.
QString TimeSlipGauge::hint() const {
    if (showing_no_data()) return {};
    if (plots_.empty()) return "Select laps to compare";
    if (plots_.size() == 1) return "Select another lap to compare";
    return {};
}

void TimeSlipGauge::resizeEvent(QResizeEvent* event) {
    BaseGauge::resizeEvent(event);
    frame_.set_bounds(rect());
}

void TimeSlipGauge::mouseMoveEvent(QMouseEvent* event) {
    frame_.set_bounds(rect());
    if (frame_.plot_rect().contains(event->position().toPoint()))
        place_marker_at_fraction(frame_.fraction_at(event->position().x()), true);
}

void TimeSlipGauge::wheelEvent(QWheelEvent* event) {
    frame_.set_bounds(rect());
    const double fraction = marker_fraction().value_or(frame_.fraction_at(event->position().x()));
    frame_.view().wheel(event->angleDelta().y() / 120.0, fraction);
    event->accept();
    update();
}

void TimeSlipGauge::paintEvent(QPaintEvent*) {
    frame_.set_bounds(rect());
    QPainter p(this);
    if (paint_no_data(p)) return;
    frame_.paint_static(p, devicePixelRatioF());
    const QRect& area = frame_.plot_rect();
    const double span = std::max(1e-9, y_max_ - y_min_);
    const auto y_of = [&](double s) {
        // Behind (above zero) is drawn upwards.
        return area.bottom() - (s - y_min_) / span * std::max(1, area.height() - 1);
    };
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(area);
    // The zero line: level with the reference lap.
    p.setPen(QPen(to_qcolor(ColorScheme::get_divider()), 1, Qt::DashLine));
    p.drawLine(QPointF(area.left(), y_of(0)), QPointF(area.right(), y_of(0)));
    const double x0 = frame_.visible_x0() * kMetresPerKm, x1 = frame_.visible_x1() * kMetresPerKm;
    for (const Plot& plot : plots_) {
        const auto& d = plot.trace.distance_m;
        // From the last point before the view to the first after it.
        const auto from = std::upper_bound(d.begin(), d.end(), x0);
        // With points at 0, 100, 200, 300 and 400 and 150 to 250 in view, from is point 2 and to
        // is point 3, so points 1 to 3 are drawn.
        const auto to = std::lower_bound(d.begin(), d.end(), x1);
        // Signed arithmetic, because a view starting before the first point gives -1, which is
        // held at 0; unsigned, it would wrap to a huge index.
        std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, from - d.begin() - 1));
        const std::size_t last = std::min(d.size() - 1, static_cast<std::size_t>(to - d.begin()));
        QPainterPath path;
        path.moveTo(frame_.widget_x_of(d[i] / kMetresPerKm), y_of(plot.trace.slip_s[i]));
        for (++i; i <= last; ++i)
            path.lineTo(frame_.widget_x_of(d[i] / kMetresPerKm), y_of(plot.trace.slip_s[i]));
        p.setPen(QPen(plot.color, 2));
        p.drawPath(path);
    }
    p.setClipping(false);

    // Which colour is which lap, the reference first, above the plot's left
    // (the marker's distance is on the right).
    p.setFont(text_font(12));
    // QFontMetrics keeps the font it was made with; the marker texts below use the same size, so
    // its widths still hold there.
    const QFontMetrics metrics(p.font());
    int legend_x = area.left();
    for (std::size_t i = 0; i < plots_.size(); ++i) {
        const QString text = i == 0 ? plots_[i].label + " (ref)" : plots_[i].label;
        p.setPen(plots_[i].color);
        p.drawText(QRectF(legend_x, 2, metrics.horizontalAdvance(text) + 2, 16),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        legend_x += metrics.horizontalAdvance(text) + 12;
    }
    if (const auto fraction = marker_fraction()) {
        frame_.paint_marker(p, *fraction);
        // Each lap's slip beside the marker, in its colour, under the distance.
        const double mx = area.left() + *fraction * area.width();
        p.setFont(text_font(12));
        p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
        p.drawText(QRectF(area.left(), 2, area.width(), 16), Qt::AlignRight | Qt::AlignVCenter,
                   marker_text());
        // One width for all boxes, so they line up. If it is 64 and the area's right edge is at
        // 500, a marker at 440 would reach 508, so the boxes start at 440 - 4 - 64 = 372.
        const int box_w = metrics.horizontalAdvance(" +00.00 s ") + 4;
        // Flip to the marker's left near the right edge, so the boxes stay inside.
        const double box_x = mx + 4 + box_w > area.right() ? mx - 4 - box_w : mx + 4;
        int row = 0;
        for (const Plot& plot : plots_) {
            const QRectF box(box_x, area.top() + 4 + 16 * row++, box_w, 16);
            p.fillRect(box, QColor(0, 0, 0, 160));
            p.setPen(plot.color);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, plot.value_text);
        }
    }
    // Last, on a plain box, so neither the grid nor the marker runs through the words.
    if (const QString text = hint(); !text.isEmpty()) {
        p.setFont(text_font(16));
        // Measured with the same area, flags and font as the drawing below, so the box lands
        // behind the words, 8 pixels wider at the sides and 4 above and below.
        const QRect box = p.fontMetrics()
                              .boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, text)
                              .adjusted(-8, -4, 8, 4);
        p.fillRect(box, palette().color(QPalette::Window));
        p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
}

}  // namespace dravik::ui
