/*
 * Draws a stacked strip of heat colours for each channel and source, along distance or time.
 * Entries held by the base gauge become bands in rebuild_bands, render_strips colours them over a
 * shared x range, and paintEvent only stretches the finished images. Bands point into the base's
 * entries, so each change to those goes to the base first and is followed by a rebuild. Live
 * samples reach the axes at once but the images at most once a second. The mouse reports sample
 * indexes to the host, while update_data_index moves the same marker from outside.
 */
#include "ui/gauges/heat_chart_gauge.h"

#include <fmt/format.h>

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "dash/heat_strip.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

// Everything needed to draw one channel of one source. The two data pointers are borrowed from the
// base gauge's entries, so a band must not outlive a change to them; xs stays null when the source
// brings no x channel. The image is one pixel high because paintEvent stretches it to the band's
// height.
struct HeatChartGauge::Band {
    std::string channel;
    SourceRef source;
    GaugeOverrides overrides;
    const ChannelData* values =
        nullptr;  // held by the base gauge; bands are rebuilt when it changes
    const ChannelData* xs = nullptr;
    PlotXAxis axis;
    std::vector<std::optional<Rgba>> colors = std::vector<std::optional<Rgba>>(HEAT_STRIP_PIXELS);
    QImage strip{static_cast<int>(HEAT_STRIP_PIXELS), 1, QImage::Format_ARGB32};
    QString label;
};

HeatChartGauge::HeatChartGauge(QWidget* parent) : BaseGauge(parent) {
    setMouseTracking(true);
    frame_.set_mode(ChartMode::DISTANCE);
}

HeatChartGauge::~HeatChartGauge() = default;

void HeatChartGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    // The base stores the entries first; follow_distance may then change the mode, so the bands,
    // whose x channel depends on it, come last.
    BaseGauge::add_results(channels, results);
    const auto time = results.find(context_.roles.time_channel);
    const auto dist = results.find(context_.roles.distance_channel);
    frame_.follow_distance(time == results.end() ? nullptr : &time->second,
                           dist == results.end() ? nullptr : &dist->second, user_asked_distance_,
                           message_);
    rebuild_bands();
}

void HeatChartGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild_bands();
}

void HeatChartGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild_bands();
}

void HeatChartGauge::toggle_mode() {
    frame_.toggle_mode(user_asked_distance_, message_);
    suggested_end_ = 1.0;  // the suggested end follows the mode
    // The marker is an x in the old mode's unit and would mean nothing on the new axis.
    marker_x_.reset();
    rebuild_bands();
    if (on_reload_data) on_reload_data();
}

void HeatChartGauge::rebuild_bands() {
    bands_.clear();
    const std::string& x_channel = frame_.mode() == ChartMode::TIME
                                       ? context_.roles.time_channel
                                       : context_.roles.distance_channel;
    for (const Entry& e : channel_values()) {
        if (e.channel == context_.roles.time_channel ||
            e.channel == context_.roles.distance_channel)
            continue;
        auto band = std::make_unique<Band>();
        band->channel = e.channel;
        band->source = e.source;
        band->overrides = select_overrides(e.data, "Channel");
        band->values = &e.data;
        for (const Entry& x : channel_values())
            if (x.channel == x_channel && x.source == e.source) band->xs = &x.data;
        // In time mode the first sample's time goes to the axis as its offset, 0 when it is
        // missing. Distance keeps an offset of 0.
        double offset = 0;
        if (frame_.mode() == ChartMode::TIME && band->xs && band->xs->count() > 0)
            offset = band->xs->value_at(0).value_or(0);
        band->axis.rebuild(band->xs, e.data.count(), offset);
        band->label = QString::fromStdString(fmt::format("{} {}", e.channel, e.source.lap));
        bands_.push_back(std::move(band));
    }
    render_strips();
}

// Settles the shared x range, then colours each strip from its own first x to the common end. With
// bands covering 0 to 0.8 and 0.2 to 3.5 and a suggested end of 1, the range is 0 to 3.5 and the
// second strip spans 0.2 to 3.5. paintEvent must use the same left and right edges, or the colours
// would shift against the axis.
void HeatChartGauge::render_strips() {
    std::optional<double> lo;
    double end = suggested_end_;
    for (const auto& band : bands_) {
        if (const auto f = band->axis.first_x()) lo = lo ? std::min(*lo, *f) : *f;
        if (const auto l = band->axis.last_x()) end = std::max(end, *l);
    }
    suggested_end_ = end;  // while live, the largest end seen so far
    start_ = std::min(lo.value_or(0), end);
    end_ = end;
    frame_.set_x_origin(start_);
    frame_.view().set_full(end_ - start_);
    frame_.view().show_all();
    for (auto& band : bands_) {
        const double band_start = band->axis.first_x().value_or(start_);
        render_heat_strip(*band->values, band->axis, band->overrides.minval, band->overrides.maxval,
                          band_start, end_, band->colors);
        for (std::size_t i = 0; i < HEAT_STRIP_PIXELS; ++i) {
            const auto& c = band->colors[i];
            band->strip.setPixelColor(static_cast<int>(i), 0,
                                      c ? to_qcolor(*c) : QColor(Qt::transparent));
        }
    }
    last_render_ms_ = ui_clock().now_ms();
    ++render_count_;
    update();
}

// Keeps the axes in step on each call, even when the drawing is put off, because extend adds to
// what the axis already holds.
void HeatChartGauge::update_data(const SourceRef& source, std::size_t appended,
                                 std::size_t removed) {
    if (appended == 0 && removed == 0) return;
    for (auto& band : bands_) {
        if (!(band->source == source)) continue;
        // Dropped samples shift the indexes, so the axis is built anew, in time mode with the new
        // first time as offset.
        if (removed > 0) {
            double offset = 0;
            if (frame_.mode() == ChartMode::TIME && band->xs && band->xs->count() > 0)
                offset = band->xs->value_at(0).value_or(0);
            band->axis.rebuild(band->xs, band->values->count(), offset);
        } else {
            band->axis.extend(band->values->count());
        }
    }
    // Re-render at most once a second; the samples in between show with the next render.
    if (ui_clock().now_ms() - last_render_ms_ >= LIVE_RENDER_INTERVAL_MS) render_strips();
}

void HeatChartGauge::update_data_index(const SourceRef& source, std::size_t index) {
    for (auto& band : bands_) {
        if (!(band->source == source) || index >= band->axis.size()) continue;
        // Looks back from the sample before the index for a known x. Index 5 tries 4, then 3 if
        // that is missing; index 0 tries itself. The loop has no condition because i is unsigned,
        // so the check at its end must stop it before it wraps below 0.
        for (std::size_t i = index == 0 ? 0 : index - 1;; --i) {
            if (const auto x = band->axis.x_at(i)) {
                marker_x_ = *x;
                break;
            }
            if (i == 0) break;
        }
    }
    update();
}

std::optional<QColor> HeatChartGauge::strip_color(std::size_t band, std::size_t pixel) const {
    if (band >= bands_.size() || pixel >= HEAT_STRIP_PIXELS) return std::nullopt;
    const auto& c = bands_[band]->colors[pixel];
    if (!c) return std::nullopt;
    return to_qcolor(*c);
}

std::optional<double> HeatChartGauge::marker_fraction() const {
    if (!marker_x_) return std::nullopt;
    return frame_.fraction_of(*marker_x_);
}

QRect HeatChartGauge::mode_button_rect() const { return QRect(width() - 70, 2, 66, 18); }

void HeatChartGauge::resizeEvent(QResizeEvent* event) {
    BaseGauge::resizeEvent(event);
    frame_.set_bounds(rect());
}

void HeatChartGauge::mouseMoveEvent(QMouseEvent* event) {
    frame_.set_bounds(rect());
    if (bands_.empty() || !frame_.plot_rect().contains(event->position().toPoint())) return;
    const double x =
        frame_.x_origin() + frame_.view().at_fraction(frame_.fraction_at(event->position().x()));
    marker_x_ = x;
    std::vector<MarkerEvent> events;
    for (const auto& band : bands_) {
        const std::size_t n = band->axis.size();
        if (n == 0) continue;
        const bool told = std::any_of(events.begin(), events.end(), [&](const MarkerEvent& e) {
            return e.source == band->source;
        });
        // One event per source, even with several bands of it. first_after can give n past the
        // last sample, hence the cap at n - 1.
        if (!told) events.push_back({std::min(band->axis.first_after(x), n - 1), band->source});
    }
    if (!events.empty()) report_markers(events);
    update();
}

void HeatChartGauge::mousePressEvent(QMouseEvent* event) {
    if (mode_button_rect().contains(event->position().toPoint())) toggle_mode();
}

void HeatChartGauge::paintEvent(QPaintEvent*) {
    frame_.set_bounds(rect());
    QPainter p(this);
    if (paint_no_data(p)) return;
    frame_.paint_static(p, devicePixelRatioF());
    const QRect area = frame_.plot_rect();
    if (!bands_.empty()) {
        // Three bands in a height of 200 get 66 pixels each, and the remainder stays free at the
        // bottom. The strip is drawn one pixel shorter to part it from the next.
        const int band_height = std::max(1, area.height() / static_cast<int>(bands_.size()));
        p.setFont(text_font(11));
        for (std::size_t i = 0; i < bands_.size(); ++i) {
            const Band& band = *bands_[i];
            const int top = area.top() + static_cast<int>(i) * band_height;
            const double left = frame_.widget_x_of(band.axis.first_x().value_or(start_));
            const double right = frame_.widget_x_of(end_);
            p.drawImage(QRectF(left, top, right - left, band_height - 1), band.strip);
            p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
            p.drawText(QRect(area.left() + 4, top, area.width() - 8, band_height),
                       Qt::AlignLeft | Qt::AlignVCenter, band.label);
        }
    }
    if (const auto fraction = marker_fraction()) frame_.paint_marker(p, *fraction);
    p.setFont(text_font(11));
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
    p.drawText(
        mode_button_rect(), Qt::AlignRight | Qt::AlignVCenter,
        frame_.mode() == ChartMode::TIME ? QStringLiteral("Time") : QStringLiteral("Distance"));
    if (message_ == QString::fromLatin1(MISSING_DISTANCE_WARNING)) {
        p.setPen(to_qcolor(ColorScheme::get_alert()));
        p.drawText(QRect(4, 2, width() - 80, 18), Qt::AlignLeft | Qt::AlignVCenter, message_);
    }
}

}  // namespace dravik::ui
