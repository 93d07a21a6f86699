/*
 * Keeps one popup in step with a pit-stop timer and paints the timer's state in it. Every change
 * the timer reports runs sync(), which builds the window when the timer is open, repaints it on
 * later changes and dismisses it once the timer is closed. The panel holds no state of its own: it
 * reads the timer by reference at each paint, so the timer must outlive it.
 */
#include "ui/dashboard/pitstop_timer_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/value_format.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
QColor level_colour(PitSpeedLevel level) {
    switch (level) {
        case PitSpeedLevel::over_limit:
            return QColor(0xE0, 0x00, 0x00);
        case PitSpeedLevel::near_limit:
            return QColor(0xFF, 0xA0, 0x00);
        case PitSpeedLevel::ok:
            break;
    }
    // Reached for ok, and for a value outside the enumeration, so there is a colour in each case.
    return QColor(0x00, 0xB0, 0x00);
}
}  // namespace

PitstopPanel::PitstopPanel(const PitstopTimer& timer, QWidget* parent)
    : QWidget(parent), timer_(timer) {
    setMinimumSize(200, 120);
}

QString PitstopPanel::time_text() const {
    return QString::fromStdString(format_laptime(timer_.elapsed_minutes()));
}

QString PitstopPanel::speed_text() const {
    // Rounded down, so 59.9 shows as 59. The box colour comes from the timer's own level, not from
    // this rounded number.
    return QString::number(static_cast<long long>(std::floor(timer_.speed())));
}

void PitstopPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const bool panel = timer_.exit_panel_shown();
    // The time has the whole area until the exit panel appears, then the upper 55 percent: of 400
    // pixels it keeps 220, and the exit box runs from 226 to 400.
    const QRectF time_box =
        panel ? QRectF(area.left(), area.top(), area.width(), area.height() * 0.55) : area;
    if (timer_.time_shown()) {
        const QString text = time_text();
        p.setPen(Qt::white);
        p.setFont(fitted_font(text, time_box.adjusted(10, 4, -10, -4), true, 0.8));
        p.drawText(time_box, Qt::AlignCenter, text);
    }
    if (!panel) return;
    const QRectF exit_box(area.left(), time_box.bottom() + 6, area.width(),
                          area.bottom() - time_box.bottom() - 6);
    QPainterPath frame;
    frame.addRoundedRect(exit_box, 8, 8);
    p.fillPath(frame, timer_.alarm_phase() ? QColor(0xE0, 0x00, 0x00) : QColor(0x30, 0x30, 0x30));
    const QRectF label_box(exit_box.left() + 12, exit_box.top(), exit_box.width() * 0.45,
                           exit_box.height());
    const QString label = QStringLiteral("Exit Speed");
    p.setPen(Qt::white);
    p.setFont(fitted_font(label, label_box.adjusted(0, 8, 0, -8), false, 0.5));
    p.drawText(label_box, Qt::AlignVCenter | Qt::AlignLeft, label);
    // The right half of the exit box less a 12 pixel margin: in a box 600 wide from 0, it spans
    // 300 to 588.
    const QRectF speed_box(exit_box.center().x(), exit_box.top() + 8, exit_box.width() / 2 - 12,
                           exit_box.height() - 16);
    QPainterPath box;
    box.addRoundedRect(speed_box, 6, 6);
    p.fillPath(box, level_colour(timer_.speed_level()));
    const QString speed = speed_text();
    p.setPen(Qt::black);
    p.setFont(fitted_font(speed, speed_box.adjusted(8, 4, -8, -4), true, 0.8));
    p.drawText(speed_box, Qt::AlignCenter, speed);
}

PitstopTimerView::PitstopTimerView(QWidget* anchor) : anchor_(anchor), timer_(ui_clock()) {
    timer_.on_change = [this] { sync(); };
}

PitstopTimerView::~PitstopTimerView() {
    // Detached first, so that a timer change during teardown can't call sync() on a view being
    // destroyed. The window is dismissed while timer_, which its panel refers to, still exists.
    timer_.on_change = nullptr;
    if (window_) window_->dismiss();
}

void PitstopTimerView::sync() {
    if (!timer_.is_open()) {
        if (window_) window_->dismiss();
        // Cleared so that the next opening builds a new window even if the dismissed one has not
        // been deleted yet.
        window_ = nullptr;
        return;
    }
    if (!window_) {
        QWidget* top = anchor_->window();
        // Sized from the top-level window, not the anchor: 1280 x 800 gives 960 x 640. The size is
        // taken once per opening.
        const QSize size(static_cast<int>(top->width() * WIDTH_SHARE),
                         static_cast<int>(top->height() * HEIGHT_SHARE));
        window_ = new Popup(anchor_, QStringLiteral("Pit Stop"), size);
        panel_ = new PitstopPanel(timer_, window_->card());
        window_->body()->addWidget(panel_, 1);
        QPushButton* close = window_->add_button(QStringLiteral("CLOSE"));
        // Closes the timer, not the window; the window goes when sync() finds the timer closed,
        // which keeps the two in agreement.
        QObject::connect(close, &QPushButton::clicked, window_, [this] { timer_.close(); });
        window_->open_popup();
    }
    if (panel_) panel_->update();
}

}  // namespace dravik::ui
