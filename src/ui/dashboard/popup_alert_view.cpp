#include "ui/dashboard/popup_alert_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

Rgba rgba_of(const AlertColor& c) { return {c[0], c[1], c[2], c[3]}; }

QPainterPath shape_path(const std::string& shape, const QRectF& box) {
    QPainterPath path;
    const double side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    if (shape == "triangle") {
        path.moveTo(square.center().x(), square.top());
        path.lineTo(square.right(), square.bottom());
        path.lineTo(square.left(), square.bottom());
        path.closeSubpath();
    } else if (shape == "octagon") {
        for (int i = 0; i < 8; ++i) {
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            const QPointF p(square.center().x() + side / 2 * std::cos(a), square.center().y() + side / 2 * std::sin(a));
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        path.closeSubpath();
    }
    return path;
}

}  // namespace

AlertScreen::AlertScreen(const PopupAlert& alert, QWidget* parent)
    : QWidget(parent),
      key_(alert.key),
      message_(QString::fromStdString(alert.action->message)),
      colour_(rgba_of(alert.action->color_rgb)),
      shape_(alert.action->shape) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QStringList labels = AlertPopups::is_question(alert.action->message)
                                   ? QStringList{QString::fromLatin1(ALERT_ANSWER_NO), QString::fromLatin1(ALERT_ANSWER_YES)}
                                   : QStringList{QString::fromLatin1(ALERT_ANSWER_OK)};
    for (const QString& label : labels) {
        auto* b = new QPushButton(label, this);
        b->setFont(text_font(26, true));
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0,0,0,150); color: white; border: 2px solid white;"
                                        " border-radius: 8px; padding: 8px 28px; }"));
        const std::string answer = label.toStdString();
        connect(b, &QPushButton::clicked, this, [this, answer] {
            if (on_answer) on_answer(answer);
        });
        buttons_.push_back(b);
    }
    if (alert.high_priority)
        blink_timer_ = ui_clock().schedule_interval(BLINK_MS, [this] {
            blink_on_ = !blink_on_;
            update();
        });
}

AlertScreen::~AlertScreen() { ui_clock().cancel(blink_timer_); }

QPushButton* AlertScreen::button(const QString& label) const {
    for (auto* b : buttons_)
        if (b->text() == label) return b;
    return nullptr;
}

void AlertScreen::resizeEvent(QResizeEvent*) {
    // Buttons sit at the bottom right, side by side.
    int x = width() - 10;
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        QPushButton* b = *it;
        const QSize size = b->sizeHint().boundedTo(QSize(220, std::max(28, height() / 3)));
        x -= size.width();
        b->setGeometry(x, height() - size.height() - 8, size.width(), size.height());
        x -= 10;
    }
}

void AlertScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (!blink_on_) {
        p.fillRect(box, QColor(20, 20, 20, 230));
        return;
    }
    const bool with_shape = shape_.has_value();
    Rgba back = colour_;
    if (with_shape) back = {colour_.r / 2, colour_.g / 2, colour_.b / 2, colour_.a};
    QPainterPath frame;
    frame.addRoundedRect(box, 8, 8);
    p.fillPath(frame, to_qcolor(back));
    const int button_height = buttons_.empty() ? 0 : buttons_.front()->height() + 12;
    const QRectF text_box = box.adjusted(12, 6, -12, -button_height);
    if (with_shape) p.fillPath(shape_path(*shape_, text_box.adjusted(0, 4, 0, -4)), to_qcolor(colour_));
    p.setPen(to_qcolor(contrasting_text_color(colour_)));
    p.setFont(fitted_font(message_, text_box, true, 0.6));
    p.drawText(text_box, Qt::AlignCenter, message_);
}

PopupAlertView::PopupAlertView(AlertPopups& popups, QWidget* container)
    : QWidget(container), popups_(popups), container_(container), share_([this](double) { place(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    popups_.on_added = [this](const PopupAlert& alert) { add_screen(alert); };
    popups_.on_removed = [this](const std::string& key) { remove_screen(key); };
    for (const auto& alert : popups_.displayed()) add_screen(alert);
    place();
}

PopupAlertView::~PopupAlertView() {
    popups_.on_added = nullptr;
    popups_.on_removed = nullptr;
    ui_clock().cancel(minimize_timer_);
}

AlertScreen* PopupAlertView::screen(const std::string& key) const {
    const auto it = screens_.find(key);
    return it == screens_.end() ? nullptr : it->second;
}

void PopupAlertView::add_screen(const PopupAlert& alert) {
    if (screens_.count(alert.key)) return;
    auto* screen = new AlertScreen(alert, this);
    const std::string key = alert.key;
    screen->on_answer = [this, key](const std::string& answer) { popups_.answer(key, answer); };
    screens_[key] = screen;
    order_.push_back(screen);
    static_cast<QVBoxLayout*>(layout())->addWidget(screen);
    screen->show();
    share_.animate_to(OPEN_SHARE, GROW_MS);
    ui_clock().cancel(minimize_timer_);
    minimize_timer_ = ui_clock().schedule_once(static_cast<int>(minimize_s_ * 1000), [this] {
        minimize_timer_ = 0;
        if (!screens_.empty()) share_.animate_to(MINIMIZED_SHARE, MINIMIZE_MS);
    });
    place();
    show();
    raise();
}

void PopupAlertView::remove_screen(const std::string& key) {
    const auto it = screens_.find(key);
    if (it == screens_.end()) return;
    AlertScreen* screen = it->second;
    screens_.erase(it);
    std::erase(order_, screen);
    screen->hide();
    screen->deleteLater();
    if (screens_.empty()) {
        ui_clock().cancel(minimize_timer_);
        minimize_timer_ = 0;
        share_.animate_to(0, GROW_MS);
    }
    place();
}

void PopupAlertView::place() {
    const int height = static_cast<int>(container_->height() * share_.value());
    if (height <= 0) {
        hide();
        return;
    }
    // As wide as the longest message needs, at least MIN_WIDTH, at most the window.
    int longest = 0;
    for (auto* s : order_) longest = std::max<int>(longest, s->message().size());
    const int width = std::clamp(longest * PIXELS_PER_CHARACTER, MIN_WIDTH, std::max(MIN_WIDTH, container_->width()));
    const int w = std::min(width, container_->width());
    setGeometry((container_->width() - w) / 2, container_->height() - height, w, height);
    if (!order_.empty()) {
        show();
        raise();
    }
}

}  // namespace dravik::ui
