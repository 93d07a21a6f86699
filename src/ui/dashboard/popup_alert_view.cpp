/*
 * Stacks the displayed alerts in a panel at the bottom of its container and passes the users'
 * answers back to the alert list. The list's added and removed callbacks create and drop one strip
 * per key. The panel's height is an animated share of the container: a new alert opens it and
 * restarts the countdown to the minimised share, and the last removal shrinks it to nothing. Each
 * animation step goes through place(), which sets the geometry. The alert list must outlive the
 * view, since the destructor still writes to it.
 */
#include "ui/dashboard/popup_alert_view.h"

#include <QFontMetrics>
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

// Fits the shape into the largest centred square of the box. A name other than the two handled
// here gives an empty path.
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
            // The half-step of 22.5 degrees puts corners at 67.5 and 112.5 degrees, level with
            // each other, so the octagon stands on a flat side instead of a corner.
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            const QPointF p(square.center().x() + side / 2 * std::cos(a),
                            square.center().y() + side / 2 * std::sin(a));
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        path.closeSubpath();
    }
    return path;
}

}  // namespace

// Copies what it shows out of the alert, so it doesn't depend on the alert's lifetime. The action
// is read without a check and must be set.
AlertScreen::AlertScreen(const PopupAlert& alert, QWidget* parent)
    : QWidget(parent),
      key_(alert.key),
      message_(QString::fromStdString(alert.action->message)),
      colour_(rgba_of(alert.action->color_rgb)),
      shape_(alert.action->shape) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const QStringList labels = AlertPopups::is_question(alert.action->message)
                                   ? QStringList{QString::fromLatin1(ALERT_ANSWER_NO),
                                                 QString::fromLatin1(ALERT_ANSWER_YES)}
                                   : QStringList{QString::fromLatin1(ALERT_ANSWER_OK)};
    for (const QString& label : labels) {
        auto* b = new QPushButton(label, this);  // styled by its size in resizeEvent
        // The button's label is also the answer that is sent. It is copied because the click comes
        // long after the loop variable is gone.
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

// The blink callback captures this, so it must be cancelled before the strip goes.
AlertScreen::~AlertScreen() { ui_clock().cancel(blink_timer_); }

QPushButton* AlertScreen::button(const QString& label) const {
    for (auto* b : buttons_)
        if (b->text() == label) return b;
    return nullptr;
}

void AlertScreen::resizeEvent(QResizeEvent*) {
    // Buttons sit at the right, side by side, centred in the height: a
    // minimised pop-up is a short bar, and its buttons must stay whole there.
    const int px = std::clamp(height() * 3 / 10, 14, 26);
    // Font and padding are set before the size hints are read below, as the hints depend on them.
    // A height of 60 gives 18 pixel text with padding of 3 and 18.
    for (QPushButton* b : buttons_) {
        b->setFont(text_font(px, true));
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: rgba(0,0,0,150); color: white;"
                           " border: 2px solid white; border-radius: 8px; padding: %1px %2px; }")
                .arg(std::max(2, px / 5))
                .arg(px));
    }
    int x = width() - 10;
    // Placed from the right edge inwards in reverse order, so the first label ends up leftmost.
    // With a width of 600 and two buttons of 100, the last one sits at 490 and the first at 380.
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        QPushButton* b = *it;
        const QSize size = b->sizeHint().boundedTo(QSize(width() / 3, height() - 8));
        x -= size.width();
        b->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x -= 10;
    }
}

int AlertScreen::buttons_width() const {
    if (buttons_.empty()) return 0;
    // The front button is the leftmost, so this is all the space from it to the right edge plus a
    // gap of 10: 600 - 380 + 10 = 230.
    return width() - buttons_.front()->x() + 10;
}

QRect AlertScreen::text_box() const {
    return rect().adjusted(14, 6, -std::max(14, buttons_width()), -6);
}

QFont AlertScreen::text_font_for_box() const {
    // The largest size at which the wrapped message fits the box.
    const QRect box = text_box();
    QFont font = text_font(MIN_TEXT_PX, true);
    // The upper bound is never below the minimum, even in a very low box. The minimum itself is
    // not tested, so the result may still be too large, which paintEvent() handles.
    int lo = MIN_TEXT_PX, hi = std::max(MIN_TEXT_PX, std::min(MAX_TEXT_PX, box.height()));
    while (lo < hi) {
        // Rounded up so the search ends: with lo 20 and hi 21 it tries 21, while rounding down
        // would try 20 forever.
        const int mid = (lo + hi + 1) / 2;
        font.setPixelSize(mid);
        const QRect need =
            QFontMetrics(font).boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, message_);
        if (need.width() <= box.width() && need.height() <= box.height())
            lo = mid;
        else
            hi = mid - 1;
    }
    // The font still has the last size tried, which may be one that didn't fit.
    font.setPixelSize(lo);
    return font;
}

void AlertScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // The dark half of the blink: a plain plate without message or shape.
    if (!blink_on_) {
        p.fillRect(box, QColor(20, 20, 20, 230));
        return;
    }
    // The editor stores "none" for no shape.
    const bool with_shape = shape_ == "triangle" || shape_ == "octagon";
    Rgba back = colour_;
    // The plate gets half the brightness so that the shape, drawn in the full colour, stands out
    // from it.
    if (with_shape) back = {colour_.r / 2, colour_.g / 2, colour_.b / 2, colour_.a};
    QPainterPath frame;
    frame.addRoundedRect(box, 8, 8);
    p.fillPath(frame, to_qcolor(back));
    const QRect area = text_box();
    if (with_shape)
        p.fillPath(shape_path(*shape_, QRectF(area).adjusted(0, 4, 0, -4)), to_qcolor(colour_));
    p.setPen(to_qcolor(contrasting_text_color(colour_)));
    const QFont font = text_font_for_box();
    p.setFont(font);
    const QFontMetrics metrics(font);
    if (metrics.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, message_).height() <=
        area.height()) {
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    // Too long even at the smallest size: as many whole lines as fit, from
    // the start, the last one ending in an ellipsis.
    QString shown;
    // At least one line is shown even if the box is lower than a line. A height of 50 with a
    // spacing of 16 gives 3 lines.
    const int lines = std::max(1, area.height() / metrics.lineSpacing());
    QString rest = message_;
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        int cut = rest.size();
        // Steps back to the previous space until the line fits, or by one character when there is
        // none. "PIT NOW PLEASE" is tried at 14, 7 and 3 characters, then at 2. Stopping at 1
        // means that each pass uses up some text, however narrow the box.
        while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > area.width()) {
            const int space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
            cut = space > 0 ? space : cut - 1;
        }
        QString text = rest.left(cut);
        rest = rest.mid(cut).trimmed();
        // The last line gets all the remaining text back before it is shortened, so the ellipsis
        // falls where the width runs out and not at a word break.
        if (line == lines - 1 && !rest.isEmpty())
            text = metrics.elidedText(text + QLatin1Char(' ') + rest, Qt::ElideRight, area.width());
        shown += (shown.isEmpty() ? QString() : QStringLiteral("\n")) + text;
    }
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop, shown);
}

PopupAlertView::PopupAlertView(AlertPopups& popups, QWidget* container)
    : QWidget(container),
      popups_(popups),
      container_(container),
      share_([this](double) { place(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The callbacks are set before the alerts already on display are added; add_screen() ignores a
    // key it already has.
    popups_.on_added = [this](const PopupAlert& alert) { add_screen(alert); };
    popups_.on_removed = [this](const std::string& key) { remove_screen(key); };
    for (const auto& alert : popups_.displayed()) add_screen(alert);
    place();
}

PopupAlertView::~PopupAlertView() {
    // Both callbacks and the countdown capture this, so none of them may stay registered after the
    // view.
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
    // A new alert restarts the countdown for the whole panel: with a delay of 5 s, alerts at 0 s
    // and 3 s minimise it at 8 s.
    ui_clock().cancel(minimize_timer_);
    minimize_timer_ = ui_clock().schedule_once(static_cast<int>(minimize_s_ * 1000), [this] {
        // The timer has fired, so its id is forgotten and a later cancel can't refer to it.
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
    // The removal may be running inside this strip's own button click, so deletion waits for the
    // event loop; deleting at once would destroy the button during its signal.
    screen->deleteLater();
    // While other alerts remain, the panel keeps its share and the remaining strips divide the
    // height.
    if (screens_.empty()) {
        ui_clock().cancel(minimize_timer_);
        minimize_timer_ = 0;
        share_.animate_to(0, GROW_MS);
    }
    place();
}

void PopupAlertView::place() {
    // Truncated to whole pixels, so the panel is hidden as soon as its share is worth less than
    // one.
    const int height = static_cast<int>(container_->height() * share_.value());
    if (height <= 0) {
        hide();
        return;
    }
    // As wide as the longest message needs, at least MIN_WIDTH, at most the window.
    int longest = 0;
    for (auto* s : order_) longest = std::max<int>(longest, s->message().size());
    // The upper bound is raised to MIN_WIDTH because std::clamp needs its bounds in order. A
    // container narrower than that is dealt with by the next line.
    const int width = std::clamp(longest * PIXELS_PER_CHARACTER, MIN_WIDTH,
                                 std::max(MIN_WIDTH, container_->width()));
    const int w = std::min(width, container_->width());
    // Centred along the bottom edge: in a 1000 x 600 container, a share of 0.5 and a width of 400
    // give x 300, y 300 and a height of 300.
    setGeometry((container_->width() - w) / 2, container_->height() - height, w, height);
    // While the empty panel shrinks away it is only resized, not shown or raised again.
    if (!order_.empty()) {
        show();
        raise();
    }
}

}  // namespace dravik::ui
