/*
 * Two gauges that turn the samples at a given index into text and paint it. LapTimeGauge picks one
 * of three times by the lap counters, and a rise in the lap count starts a timer that blinks the
 * last lap time, during which new values are held back. That timer calls into the gauge, so it is
 * cancelled on destruction. TimeDeltaGauge reads a single channel and draws a bar whose side and
 * length follow its sign and size.
 */
#include "ui/gauges/lap_gauges.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/value_format.h"
#include "dash/gauge_geometry.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// Starts at 70% of the box height and shrinks in proportion when the text is wider than 95% of the
// box: at 42 pixels, a text 190 wide in a box of 100 comes down to 21. It never goes below 8, so
// long text can still overflow a tiny box.
QFont fitting(const QString& text, const QRectF& box, bool bold) {
    QFont font = text_font(std::max(8, static_cast<int>(box.height() * 0.7)));
    font.setBold(bold);
    const double w = QFontMetricsF(font).horizontalAdvance(text);
    if (w > box.width() * 0.95 && w > 0)
        font.setPixelSize(std::max(8, static_cast<int>(font.pixelSize() * box.width() * 0.95 / w)));
    return font;
}

}  // namespace

// ---- Lap Time ----

LapTimeGauge::LapTimeGauge(QWidget* parent) : BaseGauge(parent) {}

// The timer's callback holds this, so it must not outlive the gauge.
LapTimeGauge::~LapTimeGauge() { ui_clock().cancel(flash_timer_); }

void LapTimeGauge::destroy_gauge() {
    ui_clock().cancel(flash_timer_);
    flash_timer_ = 0;
}

// Null covers three cases: no such channel for the source, an index past its end, or a missing
// value.
std::optional<double> LapTimeGauge::value_at(const char* channel, const SourceRef& source,
                                             std::size_t index) const {
    for (const auto& e : channel_values())
        if (e.channel == channel && e.source == source)
            return index < e.data.count() ? e.data.value_at(index) : std::nullopt;
    return std::nullopt;
}

void LapTimeGauge::update_data_index(const SourceRef& source, std::size_t index) {
    // An empty element until all five channels have come.
    for (const char* c : {"ElapsedTime", "PredTime", "LapTime", "CurrentLap", "LapCount"}) {
        const bool have =
            std::any_of(channel_values().begin(), channel_values().end(),
                        [&](const Entry& e) { return e.channel == c && e.source == source; });
        if (!have) return;
    }
    const auto elapsed = value_at("ElapsedTime", source, index);
    const auto predicted = value_at("PredTime", source, index);
    const auto laptime = value_at("LapTime", source, index);
    const double current_lap = value_at("CurrentLap", source, index).value_or(0);
    const double lap_count = value_at("LapCount", source, index).value_or(0);
    // With CurrentLap above 0, a lap is new when the count rises, or when the first sample seen
    // already has one. The count is stored even when it falls, so after 5 and then 0 the step to 1
    // flashes again.
    const bool new_lap =
        current_lap > 0 && (!last_lap_count_ || lap_count > *last_lap_count_) && lap_count > 0;
    last_lap_count_ = lap_count;
    if (new_lap) {
        // Show and blank the last lap time alternately, ten times over 5 s.
        flash_laptime_ = laptime.value_or(0);
        flash_step_ = FLASH_STEPS;
        title_ = QStringLiteral("LapTime");
        // A lap ending during a flash restarts it; without the cancel two timers would count down
        // together.
        ui_clock().cancel(flash_timer_);
        flash_timer_ = ui_clock().schedule_interval(FLASH_INTERVAL_MS, [this] { flash_step(); });
        text_ = QString::fromStdString(format_laptime(flash_laptime_));
        update();
        return;
    }
    if (flashing()) return;  // the value waits for the flash to end
    if (lap_count == 0) {
        text_ = QString::fromStdString(format_laptime(elapsed));
        title_ = QStringLiteral("ElapsedTime");
    } else if (predicted.value_or(0) > 0) {
        text_ = QString::fromStdString(format_laptime(predicted));
        title_ = QStringLiteral("PredTime");
    } else {
        text_ = QString::fromStdString(format_laptime(laptime));
        title_ = QStringLiteral("LapTime");
    }
    update();
}

// The count runs from 20 to 0: the first tick gives 19 and blanks the text, 18 shows it, and so
// on. At 0 the time is left standing until the next index arrives.
void LapTimeGauge::flash_step() {
    --flash_step_;
    text_ = flash_step_ % 2 ? QString() : QString::fromStdString(format_laptime(flash_laptime_));
    if (flash_step_ <= 0) {
        ui_clock().cancel(flash_timer_);
        flash_timer_ = 0;
        text_ = QString::fromStdString(format_laptime(flash_laptime_));
    }
    update();
}

void LapTimeGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint_no_data(p)) return;
    const QRectF value_box(0, 0, width(), height() * 0.72);
    const QRectF title_box(0, value_box.bottom(), width(), height() - value_box.height());
    p.setPen(to_qcolor(ColorScheme::get_light_primary_text()));
    p.setFont(fitting(text_.isEmpty() && flashing() ? QStringLiteral("0:00.00") : text_, value_box,
                      true));
    p.drawText(value_box, Qt::AlignCenter, text_);
    p.setPen(to_qcolor(ColorScheme::get_secondary_text()).lighter(150));
    p.setFont(fitting(title_, title_box.adjusted(0, 0, 0, -4), false));
    p.drawText(title_box, Qt::AlignCenter, title_);
}

// ---- Time Delta ----

void TimeDeltaGauge::update_data_index(const SourceRef& source, std::size_t index) {
    for (const auto& e : channel_values()) {
        if (e.channel != "LapDelta" || !(e.source == source)) continue;
        if (index >= e.data.count()) return;
        const auto v = e.data.value_at(index);
        // A missing or non-finite delta counts as 0, which gives no bar.
        value_ = v && std::isfinite(*v) ? *v : 0.0;
        text_ = QString::fromStdString(format_time_delta(value_));
        update();
        return;
    }
}

// Half the width left beside the text stands for the largest delta. A value of 1.5 in -3 to 3 lies
// at 0.75, so with a width of 400 and a text of 100 the bar is 0.25 * 300 = 75 long.
double TimeDeltaGauge::bar_length(double width, double text_width) const {
    const double p = range_fraction(value_, -RANGE, RANGE);
    return std::fabs(p - 0.5) * (width - text_width);
}

void TimeDeltaGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint_no_data(p)) return;
    const QString text =
        text_.isEmpty() ? QString::fromStdString(format_time_delta(std::nullopt)) : text_;
    const QRectF text_box(width() * 0.3, height() * 0.2, width() * 0.4, height() * 0.6);
    const QFont font = fitting(text, text_box, true);
    p.setFont(font);
    const double text_w = QFontMetricsF(font).horizontalAdvance(text);
    const double length = bar_length(width(), text_w);
    const double centre = width() / 2.0;
    const double start = text_w / 2 - 5;
    const QRectF bar = bar_to_the_left()
                           ? QRectF(centre - start - length, height() * 0.3, length, height() * 0.4)
                           : QRectF(centre + start, height() * 0.3, length, height() * 0.4);
    p.fillRect(bar, to_qcolor(color()));
    p.setPen(to_qcolor(color()));
    p.drawText(QRectF(centre - text_w / 2 - 2, 0, text_w + 4, height()), Qt::AlignCenter, text);
}

}  // namespace dravik::ui
