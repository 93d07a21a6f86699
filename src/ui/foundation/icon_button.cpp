/*
 * Paints an icon with an optional circle behind it and animates its opacity. Changes of look empty
 * picture_, which the next paint draws again, while a fade changes just alpha_ and reuses the
 * picture. fade, brighten and set_pulsing choose a target through move_to, and one interval timer
 * calls step until alpha_ gets there.
 */
#include "ui/foundation/icon_button.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/foundation/theme.h"

namespace dravik::ui {

IconButton::IconButton(char32_t glyph, Rgba color, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// Both timer callbacks capture a bare this, so they must not outlive the button.
IconButton::~IconButton() {
    ui_clock().cancel(step_timer_);
    ui_clock().cancel(hold_timer_);
}

void IconButton::set_glyph(char32_t glyph) {
    glyph_ = glyph;
    // An empty image cannot match the widget's pixel size, which makes paintEvent draw the icon
    // again.
    picture_ = QImage();
    update();
}

void IconButton::set_color(Rgba color) {
    color_ = color;
    picture_ = QImage();
    update();
}

void IconButton::set_background(std::optional<Rgba> fill) {
    background_ = fill;
    picture_ = QImage();
    update();
}

void IconButton::set_glyph_scale(double scale) {
    glyph_scale_ = scale;
    picture_ = QImage();
    update();
}

QSize IconButton::sizeHint() const { return {40, 40}; }

void IconButton::fade() {
    ui_clock().cancel(hold_timer_);
    hold_timer_ = 0;
    move_to(faded_alpha_);
}

// Calling again restarts the hold. It counts from the call and not from full brightness: rising
// from 0.1 to 1.0 takes about 18 steps, or 0.9 s, of the 5 s.
void IconButton::brighten() {
    move_to(1.0);
    ui_clock().cancel(hold_timer_);
    hold_timer_ = ui_clock().schedule_once(BRIGHT_HOLD_MS, [this] {
        hold_timer_ = 0;
        if (!pulsing_) move_to(faded_alpha_);
    });
}

void IconButton::set_pulsing(bool pulsing) {
    pulsing_ = pulsing;
    // The swing starts towards the farther end. With a faded alpha of 0.1 the midpoint is 0.55, so
    // 1.0 heads down and 0.3 heads up.
    if (pulsing_ && isEnabled())
        move_to(alpha_ > (1.0 + faded_alpha_) / 2 ? faded_alpha_ : 1.0);
    else if (!pulsing_)
        move_to(1.0);
}

// A running timer is kept and simply follows the new target, so a fade can turn round midway
// without a second timer doubling its speed.
void IconButton::move_to(double target) {
    target_ = target;
    if (!step_timer_)
        step_timer_ = ui_clock().schedule_interval(FADE_INTERVAL_MS, [this] { step(); });
}

void IconButton::step() {
    const double diff = target_ - alpha_;
    if (std::fabs(diff) <= FADE_STEP) {
        // Landing exactly on the target removes the rounding error of repeated steps.
        alpha_ = target_;
        if (pulsing_ && isEnabled()) {
            target_ = target_ == 1.0 ? faded_alpha_ : 1.0;  // swing back the other way
        } else {
            ui_clock().cancel(step_timer_);
            step_timer_ = 0;
        }
    } else {
        alpha_ += diff > 0 ? FADE_STEP : -FADE_STEP;
    }
    // A button that has faded out completely is not there: presses reach
    // what lies under it (a gauge's own gear, say).
    setAttribute(Qt::WA_TransparentForMouseEvents, faded_alpha_ <= 0 && alpha_ <= 0);
    update();
}

void IconButton::changeEvent(QEvent* event) {
    // step stops its timer when a disabled button reaches its target, so enabling it again has to
    // restart the pulse.
    if (event->type() == QEvent::EnabledChange && pulsing_) set_pulsing(true);
    QAbstractButton::changeEvent(event);
}

void IconButton::draw_padlock(QPainter& p, const QRectF& box, bool open) const {
    // A padlock drawn from shapes, open or closed, filling `box`.
    const double w = box.width(), h = box.height();
    const QRectF body(box.left() + w * 0.15, box.top() + h * 0.45, w * 0.7, h * 0.55);
    // The colour comes from the painter's brush, which the caller must set first.
    QPen pen(p.brush().color(), std::max(1.5, w * 0.13));
    pen.setCapStyle(Qt::FlatCap);
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double shackle_w = w * 0.46;
    // For a box 80 by 100 at the origin the body spans x 12 to 68 from y 45. The open shackle
    // stands at 41.6 and its right leg, at 78.4, stops at about y 38, clear of the body. The
    // closed one is centred with both legs on the body.
    const double left = open ? box.left() + w * 0.52 : box.center().x() - shackle_w / 2;
    QPainterPath shackle;
    const double top = box.top() + pen.widthF() / 2;
    shackle.moveTo(left, body.top());
    shackle.lineTo(left, top + shackle_w / 2);
    shackle.arcTo(QRectF(left, top, shackle_w, shackle_w), 180, -180);
    shackle.lineTo(left + shackle_w, open ? top + shackle_w * 0.9 : body.top());
    p.drawPath(shackle);
    p.restore();
    p.drawRoundedRect(body, w * 0.08, w * 0.08);
}

void IconButton::paintEvent(QPaintEvent*) {
    // The icon is drawn once at full strength and then laid down with the
    // fade's opacity: a plain image blend, where drawing the glyph itself
    // translucent would go through the paint engine's slow span path on every
    // fade step and every repaint of the gauge underneath.
    const qreal ratio = devicePixelRatioF();
    // A 40 by 40 button at ratio 2 needs 80 by 80 pixels. Comparing sizes also catches a resize or
    // a change of screen ratio.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
    if (picture_.size() != pixels) {
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter ip(&picture_);
        draw_icon(ip);
    }
    QPainter p(this);
    p.setOpacity(isEnabled() ? alpha_ : alpha_ * 0.4);
    p.drawImage(QPointF(0, 0), picture_);
}

void IconButton::draw_icon(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (background_) {
        // The two pixels left over make room for the outline, half of whose 1.5 width falls
        // outside the circle.
        const double d = std::min(r.width(), r.height()) - 2;
        const QRectF circle(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        p.setBrush(to_qcolor(*background_));
        p.setPen(QPen(to_qcolor(color_), 1.5));
        p.drawEllipse(circle);
    }
    const double size = std::min(r.width(), r.height()) * glyph_scale_;
    QColor glyph_color = to_qcolor(color_);
    if (glyph_ == icons::LOCK || glyph_ == icons::LOCK_OPEN) {
        p.setPen(Qt::NoPen);
        p.setBrush(glyph_color);
        const QRectF box(r.center().x() - size * 0.4, r.center().y() - size / 2, size * 0.8, size);
        draw_padlock(p, box, glyph_ == icons::LOCK_OPEN);
        return;
    }
    p.setPen(glyph_color);
    p.setFont(icon_font(static_cast<int>(std::lround(size))));
    p.drawText(r, Qt::AlignCenter, icon_text(glyph_));
}

}  // namespace dravik::ui
