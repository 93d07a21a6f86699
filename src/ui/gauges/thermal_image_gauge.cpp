/*
 * Turns packed infrared sensor samples into one picture per source and draws the pictures side by
 * side. New settings are parsed at once but rebuild the views after a short delay, while added,
 * removed or cleared channels rebuild them straight away. A view holds pointers to the base
 * gauge's channel data, so the overrides that change that data call the base first and then
 * rebuild_views. render_frame decodes one sample into pixels_ and colours it into the view's
 * image; paintEvent just stretches the finished images, so a resize decodes nothing.
 */
#include "ui/gauges/thermal_image_gauge.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// The stored text uses CR LF line breaks; QPainter breaks lines on LF alone.
QString drawable(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char('\r'));
    return out;
}

}  // namespace

ThermalImageGauge::ThermalImageGauge(QWidget* parent) : BaseGauge(parent) {}

ThermalImageGauge::~ThermalImageGauge() { destroy_gauge(); }

// Drops a pending rebuild. Zero in rebuild_timer_ means none is waiting, which lets
// schedule_rebuild arm the clock again.
void ThermalImageGauge::destroy_gauge() {
    ui_clock().cancel(rebuild_timer_);
    rebuild_timer_ = 0;
}

void ThermalImageGauge::set_gauge_config(const nlohmann::json& config) {
    BaseGauge::set_gauge_config(config);
    const auto settings = config.is_object() ? config.find("Settings") : config.end();
    // A config that is no object, or has no "Settings", is parsed as an empty object, so settings_
    // and message_ are replaced in these cases too.
    const auto parsed = parse_thermal_image_settings(
        config.is_object() && settings != config.end() ? *settings : nlohmann::json::object());
    settings_ = parsed.settings;
    message_ = QString::fromStdString(parsed.error);
    schedule_rebuild();
}

void ThermalImageGauge::schedule_rebuild() {
    // The first request starts the delay and later ones don't extend it: calls at 0, 40 and 90 ms
    // give one rebuild at about 100 ms.
    if (rebuild_timer_ != 0) return;
    // QPointer turns null when the gauge is destroyed, so a late callback does nothing.
    QPointer<ThermalImageGauge> guard(this);
    rebuild_timer_ = ui_clock().schedule_once(REBUILD_DELAY_MS, [guard] {
        if (!guard) return;
        guard->rebuild_timer_ = 0;
        guard->rebuild_views();
    });
}

void ThermalImageGauge::add_results(const std::vector<std::string>& channels,
                                    const Results& results) {
    // A source lacking some channels still gets a view, which names them.
    std::vector<std::string> present;
    for (const auto& channel : channels)
        if (results.count(channel)) present.push_back(channel);
    BaseGauge::add_results(present, results);
    if (present.empty() && !channels.empty()) set_no_data(true);  // not even the source is known
    rebuild_views();
}

void ThermalImageGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild_views();
}

void ThermalImageGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild_views();
}

void ThermalImageGauge::rebuild_views() {
    // The frames are thrown away with the views; the sample index per source is kept so that the
    // same sample can be decoded again at the end.
    std::vector<std::pair<SourceRef, std::size_t>> shown;
    for (const auto& v : views_)
        if (v.index) shown.emplace_back(v.source, *v.index);
    views_.clear();
    if (!settings_) {
        update();
        return;
    }
    const std::vector<std::string> names = settings_->channel_names();
    // The first entry of a source that the settings use opens its view and gives the title its
    // name; later entries of that source are skipped. Views thus follow the order of the base's
    // entries.
    for (const Entry& e : channel_values()) {
        if (std::find(names.begin(), names.end(), e.channel) == names.end()) continue;
        if (std::any_of(views_.begin(), views_.end(),
                        [&](const View& v) { return v.source == e.source; }))
            continue;
        View view;
        view.source = e.source;
        view.title =
            QStringLiteral("%1 : %2").arg(e.source.lap).arg(QString::fromStdString(e.data.name));
        std::vector<std::string> missing;
        for (const auto& name : names) {
            const auto it = std::find_if(
                channel_values().begin(), channel_values().end(),
                [&](const Entry& x) { return x.channel == name && x.source == e.source; });
            if (it == channel_values().end()) missing.push_back(name);
            // A null keeps the place of a missing channel, so channels[i] still belongs to
            // names[i].
            view.channels.push_back(it == channel_values().end() ? nullptr : &it->data);
        }
        view.missing = QString::fromStdString(missing_channels_text(missing));
        views_.push_back(std::move(view));
    }
    for (auto& view : views_)
        for (const auto& [source, index] : shown)
            if (source == view.source) render_frame(view, index);
    update();
}

void ThermalImageGauge::render_frame(View& view, std::size_t index) {
    // channels holds nulls when something is missing, so such a view must not reach the decoder.
    if (!settings_ || !view.missing.isEmpty()) return;
    view.index = index;
    decode_thermal_frame(*settings_, view.channels, index, pixels_);
    // A fresh QImage is 0 x 0, so this also allocates the first frame; afterwards the image is
    // reused until the array's size changes. RGB32 stores a pixel as one QRgb, which the cast of
    // scanLine relies on.
    if (view.frame.width() != settings_->cols || view.frame.height() != settings_->rows)
        view.frame = QImage(settings_->cols, settings_->rows, QImage::Format_RGB32);
    // Pixel 0 is the top-left one; the rows follow one another downwards.
    for (int y = 0; y < settings_->rows; ++y) {
        auto* line = reinterpret_cast<QRgb*>(view.frame.scanLine(y));
        for (int x = 0; x < settings_->cols; ++x) {
            // Row by row: with 4 columns, x = 1 in row y = 2 reads pixel 2 * 4 + 1 = 9.
            const auto& pixel =
                pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(settings_->cols) +
                        static_cast<std::size_t>(x)];
            line[x] =
                to_qcolor(thermal_pixel_color(pixel, settings_->min_value, settings_->max_value))
                    .rgb();
        }
    }
}

// Shows the newest sample, its index taken from the first channel's row count: 500 rows give 499.
// A call that appends nothing leaves the pictures alone, even if rows were removed.
void ThermalImageGauge::update_data(const SourceRef& source, std::size_t appended, std::size_t) {
    if (appended == 0) return;
    for (auto& view : views_) {
        if (!(view.source == source) || view.channels.empty() || !view.channels.front()) continue;
        const std::size_t n = view.channels.front()->count();
        if (n > 0) render_frame(view, n - 1);
    }
    update();
}

void ThermalImageGauge::update_data_index(const SourceRef& source, std::size_t index) {
    for (auto& view : views_)
        if (view.source == source) render_frame(view, index);
    update();
}

std::optional<QColor> ThermalImageGauge::pixel_color(std::size_t view, int x, int y) const {
    if (view >= views_.size() || !views_[view].frame.valid(x, y)) return std::nullopt;
    return views_[view].frame.pixelColor(x, y);
}

void ThermalImageGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int font_px = std::clamp(std::min(width(), height()) / 14, 11, 16);
    p.setFont(text_font(font_px));
    if (!message_.isEmpty()) {
        p.setPen(to_qcolor(ColorScheme::get_error()));
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (paint_no_data(p) || views_.empty()) return;
    const double view_w = static_cast<double>(width()) / static_cast<double>(views_.size());
    const double title_h = font_px * 1.6;
    for (std::size_t i = 0; i < views_.size(); ++i) {
        const View& view = views_[i];
        // Three views in 600 pixels get 200 each, less a 3 pixel margin on either side.
        const QRectF box(view_w * static_cast<double>(i) + 3, 3, view_w - 6, height() - 6);
        if (!view.missing.isEmpty()) {
            p.setPen(to_qcolor(ColorScheme::get_secondary_text()).lighter(150));
            p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, drawable(view.missing));
            continue;
        }
        p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
        p.drawText(
            QRectF(box.left(), box.top(), box.width(), title_h), Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(view.title, Qt::ElideRight, static_cast<int>(box.width())));
        const QRectF picture(box.left(), box.top() + title_h, box.width(), box.height() - title_h);
        if (view.frame.isNull()) {
            p.fillRect(picture, to_qcolor(ColorScheme::get_dark_background()));
            continue;
        }
        // Stretched without smoothing: each sensor pixel stays a crisp block.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(picture, view.frame);
    }
}

}  // namespace dravik::ui
