/*
 * Holds the series a gauge has been given, one entry per channel and source, and asks for a
 * repaint when they change. Two separate states tell the user that values are lacking: the no-data
 * flag, which paint_no_data() draws as text, and staleness, shown by a child widget laid over
 * whatever the gauge last painted. add_results() takes an answer whole or not at all, and sets the
 * flag accordingly.
 */
#include "ui/gauges/base_gauge.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "live/system_channels.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {
namespace {

// Lies over its gauge, follows its size and lets every press through.
class StaleVeil : public QWidget {
  public:
    explicit StaleVeil(QWidget* gauge) : QWidget(gauge) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The filter reports only later resizes, so the present size is copied once here.
        setGeometry(gauge->rect());
        gauge->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // False lets the gauge handle its own resize as well.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Rgba veil = ColorScheme::get_dark_background();
        veil.a = 0.8;
        p.fillRect(rect(), to_qcolor(veil));
        // The words sit on a plate of their own, readable over any value.
        const QString text = QString::fromLatin1(NO_DATA_TEXT);
        // A seventh of the shorter side, kept within 11 to 26 pixels: 200 by 140 gives 20, while
        // 40 by 30 would give 4 and gets 11.
        p.setFont(text_font(std::clamp(std::min(width(), height()) / 7, 11, 26)));
        const QFontMetrics metrics(p.font());
        const int pad = metrics.height() / 3;
        // With a font height of 18, pad is 6: the plate is 24 wider and 12 higher than the text.
        QRect plate(0, 0, metrics.horizontalAdvance(text) + 4 * pad, metrics.height() + 2 * pad);
        plate.moveCenter(rect().center());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(to_qcolor(ColorScheme::get_dark_background()));
        p.drawRoundedRect(plate, pad, pad);
        p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
        p.drawText(plate, Qt::AlignCenter, text);
    }
};

}  // namespace

BaseGauge::BaseGauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumSize(40, 30);
}

BaseGauge::~BaseGauge() = default;

QColor BaseGauge::shown_color(const Rgba& color) const {
    return shown_color(color, palette().color(QPalette::Window));
}

QColor BaseGauge::shown_color(const Rgba& color, const QColor& below) const {
    // Blending needs a known opaque colour underneath. A gauge that does not fill its own
    // background keeps the translucent colour for the painter to blend.
    if (!autoFillBackground() || below.alpha() < 255) return to_qcolor(color);
    return composited_over(color, below);
}

// Only `optional` is ever dropped. Another missing channel stays in the list, so add_results()
// still finds it absent and shows no data.
std::vector<std::string> BaseGauge::without_if_missing(const std::vector<std::string>& channels,
                                                       const Results& results,
                                                       const std::string& optional) {
    std::vector<std::string> out;
    for (const auto& channel : channels)
        if (channel != optional || results.count(channel)) out.push_back(channel);
    return out;
}

void BaseGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    // All channels are checked before any is stored, so an incomplete answer leaves the earlier
    // series as they were.
    for (const auto& channel : channels) {
        const auto it = results.find(channel);
        if (it == results.end()) {
            set_no_data(true);
            return;
        }
    }
    for (const auto& channel : channels) {
        const ChannelData& data = results.at(channel);
        const SourceRef source = data.source.value_or(SourceRef::live());
        auto same = [&](const Entry& e) { return e.channel == channel && e.source == source; };
        // A new series replaces the one with the same channel and source and moves to the end of
        // the list.
        std::erase_if(channel_values_, same);
        channel_values_.push_back({channel, source, data});
    }
    set_no_data(false);
    update();
}

void BaseGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    std::erase_if(channel_values_,
                  [&](const Entry& e) { return e.channel == channel && e.source == source; });
    update();
}

// The series grew or shrank: what shows changes only with the next index update.
void BaseGauge::update_data(const SourceRef&, std::size_t, std::size_t) {}

void BaseGauge::update_data_index(const SourceRef&, std::size_t) { update(); }

void BaseGauge::clear_data(const SourceRef& source) {
    std::erase_if(channel_values_, [&](const Entry& e) { return e.source == source; });
    update();
}

// The range never shrinks: from 0 to 100, widening by -20 and 50 gives -20 to 100. No repaint is
// requested here.
void BaseGauge::widen_range(double min, double max) {
    minval_ = std::min(minval_, min);
    maxval_ = std::max(maxval_, max);
}

ValueFormatter BaseGauge::get_value_formatter(const std::string& channel, int precision) const {
    if (!context_.catalogue) return value_formatter_for_type(0, precision);
    // The namespace is spelled out because the member of the same name hides the free function.
    return dravik::get_value_formatter(*context_.catalogue, channel, precision);
}

GaugeOverrides BaseGauge::select_overrides(const ChannelData& data,
                                           const std::string& channel_group_key) const {
    return dravik::select_overrides(
        gauge_config_, data, channel_group_key,
        context_.color_sequence ? *context_.color_sequence : fallback_sequence_);
}

void BaseGauge::set_no_data(bool on) {
    // add_results() comes through here with each answer, so an unchanged flag costs nothing.
    if (no_data_ == on) return;
    no_data_ = on;
    update();
}

void BaseGauge::set_stale(bool on) {
    if (on == stale()) return;
    // A gauge that never goes stale never gets a veil. Once made, it is hidden and shown again,
    // and Qt deletes it with the gauge.
    if (!stale_veil_) {
        if (!on) return;
        stale_veil_ = new StaleVeil(this);
    }
    stale_veil_->setVisible(on);
    // Child widgets added after the veil would otherwise lie above it.
    if (on) stale_veil_->raise();
}

// The true result lets a paintEvent() stop before it draws values.
bool BaseGauge::paint_no_data(QPainter& p) {
    if (!no_data_) return false;
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()));
    p.setFont(text_font(std::max(12, std::min(width(), height()) / 8)));
    p.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(NO_DATA_TEXT));
    return true;
}

}  // namespace dravik::ui
