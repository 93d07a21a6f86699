/*
 * Puts a message on top of a window's other widgets for a limited time. The bubble is a child of
 * the target's window, so its geometry is in that window's coordinates and it goes when the window
 * goes. The constructor does the work in a fixed order: cap the content's width, ask for its size,
 * place it, start the timer, show it. Closing only hides the bubble and asks for its deletion; the
 * destructor stops the timer.
 */
#include "ui/foundation/centered_bubble.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
constexpr int kGap = 4;  // between the bubble and the widget
}

WarnLabel::WarnLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName(QStringLiteral("warnLabel"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setFont(text_font(16));
    setContentsMargins(12, 8, 12, 8);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, to_qcolor(ColorScheme::get_light_primary_text()));
    setPalette(pal);
}

QSize WarnLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const int one_line = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2;
    const int width = std::min(one_line, maximumWidth());
    return {width, heightForWidth(width)};
}

void WarnLabel::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor red = to_qcolor(ColorScheme::get_error());
        red.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QLabel::paintEvent(event);
}

QRect bubble_rect(const QRect& target, QSize size, const QRect& room, BubblePlacement placement) {
    // Shrinking first keeps the upper bound of each clamp below from falling under its lower one,
    // which std::clamp does not allow. In a room 800 wide that starts at 0, a box 200 wide gets a
    // left edge of at most 799 + 1 - 200 = 600.
    size = size.boundedTo(room.size());
    QRect box(QPoint(0, 0), size);
    box.moveCenter(target.center());
    if (placement == BubblePlacement::above) box.moveBottom(target.top() - kGap);
    if (placement == BubblePlacement::below) box.moveTop(target.bottom() + kGap);
    box.moveLeft(std::clamp(box.left(), room.left(), room.right() + 1 - box.width()));
    box.moveTop(std::clamp(box.top(), room.top(), room.bottom() + 1 - box.height()));
    return box;
}

CenteredBubble::CenteredBubble(QWidget* target, QWidget* content, BubblePlacement placement,
                               int timeout_ms)
    : QWidget(target->window()), content_(content) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // a warning never blocks the widget under it
    setObjectName(QStringLiteral("centeredBubble"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
    QWidget* window = target->window();
    // As wide as the text wants, at most the window's width less a margin.
    const int most = std::max(60, std::min(420, window->width() - 16));
    // Must come before sizeHint(), which for a WarnLabel reads the maximum width to decide between
    // one line and wrapping.
    content->setMaximumWidth(most);
    QSize size = content->sizeHint();
    if (size.width() > most) size = QSize(most, content->heightForWidth(most));
    resize(size);
    const QRect target_box(target->mapTo(window, QPoint(0, 0)), target->size());
    setGeometry(bubble_rect(target_box, size, window->rect(), placement));
    QPointer<CenteredBubble> guard(this);
    timeout_ = ui_clock().schedule_once(timeout_ms, [guard] {
        if (guard) guard->close_bubble();
    });
    show();
    raise();
}

CenteredBubble::~CenteredBubble() { ui_clock().cancel(timeout_); }

// Hidden at once but deleted later from the event loop, since the timer's own callback may be what
// calls this.
void CenteredBubble::close_bubble() {
    hide();
    deleteLater();
}

CenteredBubble* show_warning(QWidget* target, const QString& text, BubblePlacement placement,
                             int timeout_ms) {
    return new CenteredBubble(target, new WarnLabel(text), placement, timeout_ms);
}

}  // namespace dravik::ui
