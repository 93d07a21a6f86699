/*
 * Provides the modal overlay with a centred card, and the ready-made dialogs built on it. A dialog
 * is created inside the anchor's window, filled through body() and add_button, and shown by
 * open_popup; the functions return without waiting, and answers come through callbacks. Closing
 * goes through dismiss, which hides the popup and deletes it later, so a returned pointer must not
 * be used once the popup has closed. Delayed work runs on ui_clock, and tasks that use the popup
 * hold it through a QPointer.
 */
#include "ui/foundation/popup.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/number_entry.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {

// Runs `task` on the popup after the answer delay, unless it is gone by then.
void after_answer(Popup* popup, std::function<void(Popup*)> task) {
    // The QPointer turns null when the popup is destroyed, so an answer still waiting when the
    // window goes away is dropped and its callback is not called.
    QPointer<Popup> guard(popup);
    ui_clock().schedule_once(ANSWER_DELAY_MS, [guard, task = std::move(task)] {
        if (guard) task(guard.data());
    });
}

}  // namespace

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The default format guesses whether text is markup. Fixing it to plain text shows a name such
    // as "<b>x</b>" letter for letter, also after a later setText.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

Popup::Popup(QWidget* anchor, const QString& title, QSize card_size)
    : QWidget(anchor ? anchor->window() : nullptr) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Without an anchor the popup has no parent and becomes a window of its own, with nothing to
    // cover or follow.
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
        parentWidget()->installEventFilter(this);  // follow the window's size
    }
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("popupCard"));
    fill_background(*card_, to_qcolor(ColorScheme::get_medium_background()));
    card_->installEventFilter(this);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(16, 12, 16, 12);
    title_ = plain_label(title, card_);
    title_->setFont(text_font(20));
    QPalette title_pal = title_->palette();
    title_pal.setColor(QPalette::WindowText, to_qcolor(ColorScheme::get_accent()));
    title_->setPalette(title_pal);
    layout->addWidget(title_);
    auto* line = new QFrame(card_);
    line->setFrameShape(QFrame::HLine);
    set_role(*line, roles::ACCENT_TEXT);
    layout->addWidget(line);
    body_ = new QVBoxLayout;
    layout->addLayout(body_, 1);
    buttons_ = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right, where they stand in the order they are
    // added.
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
    // At most the window's size, less a margin.
    const QSize room = parentWidget() ? parentWidget()->size() - QSize(20, 20) : card_size;
    // A 500 by 220 card in a 400 by 300 window is cut to 380 by 220. This happens once: a later
    // change of the window's size moves the card but does not resize it.
    card_->resize(card_size.boundedTo(room));
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

// Kept apart from the constructor so that callers can fill the card first; a child added to a
// visible window stays hidden until it is shown.
void Popup::open_popup() {
    show();
    raise();
}

Popup::~Popup() {
    ui_clock().cancel(dismiss_timer_);
    ui_clock().cancel(auto_timer_);
}

QPushButton* Popup::add_button(const QString& label) {
    auto* b = new QPushButton(label, card_);
    // The label doubles as the object name that button() searches for. A later setText leaves that
    // name alone, so the button is still found under its first label.
    b->setObjectName(label);
    set_role(*b, roles::DIALOG_BUTTON);
    b->setCursor(Qt::PointingHandCursor);
    buttons_->addWidget(b);
    return b;
}

QPushButton* Popup::button(const QString& label) const {
    return card_->findChild<QPushButton*>(label);
}

// The flag makes repeated calls harmless, for instance a press outside the card followed by a
// delayed dismissal. Deletion waits for the event loop because the call often comes from a child's
// signal, and it lets a callback still use the popup right after this.
void Popup::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    hide();
    deleteLater();
}

void Popup::dismiss_after(int ms) {
    // A new call replaces the pending one, so the delay counts from the latest request.
    ui_clock().cancel(dismiss_timer_);
    QPointer<Popup> guard(this);
    dismiss_timer_ = ui_clock().schedule_once(ms, [guard] {
        if (guard) guard->dismiss();
    });
}

// Zero or less switches the timeout off. A timeout ends in a plain dismiss, so no dialog callback
// hears of it.
void Popup::set_auto_dismiss(double seconds) {
    auto_dismiss_s_ = seconds;
    // A touch on anything inside the card (a field, a button) restarts the
    // time, and those presses never reach the card itself: watch them all.
    if (seconds > 0)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    restart_auto_dismiss();
}

void Popup::restart_auto_dismiss() {
    ui_clock().cancel(auto_timer_);
    // eventFilter reads a zero id as no timeout running, so it has to be cleared before the early
    // return.
    auto_timer_ = 0;
    if (auto_dismiss_s_ <= 0) return;
    QPointer<Popup> guard(this);
    auto_timer_ = ui_clock().schedule_once(static_cast<int>(auto_dismiss_s_ * 1000), [guard] {
        if (guard) guard->dismiss();
    });
}

void Popup::mousePressEvent(QMouseEvent* event) {
    // The overlay is modal: presses outside the card go nowhere else.
    event->accept();
    // A press that the card does not handle travels up to this overlay as well, so the position
    // has to be checked before it counts as outside.
    if (dismiss_on_outside_ && !card_->geometry().contains(event->position().toPoint())) dismiss();
}

void Popup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 150));
}

// Serves two purposes: following the parent's size, and restarting the timeout on a touch. It
// passes the events on in both cases, so the widgets still receive them.
bool Popup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    } else if (auto_timer_ &&
               (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // With the filter on the application, presses on unrelated widgets come through here too.
        // isAncestorOf does not count the card itself, hence the separate comparison.
        if (widget && (widget == card_ || card_->isAncestorOf(widget)))
            restart_auto_dismiss();  // a touch inside
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// A message card 500 wide, 220 high or as high as its wrapped text needs
// (within the window), so that a long error is read whole.
QSize message_card_size(QWidget* anchor, const QString& message) {
    // TEXT_WIDTH is WIDTH less the card's side margins of 16 each, so the text is measured at the
    // width it will wrap to.
    constexpr int WIDTH = 500, HEIGHT = 220, TEXT_WIDTH = 468, CHROME = 110;
    const QRect text =
        QFontMetrics(QApplication::font())
            .boundingRect(QRect(0, 0, TEXT_WIDTH, 100000), Qt::TextWordWrap, message);
    const int window = anchor && anchor->window() ? anchor->window()->height() : 10000;
    // Text 60 high needs 170 and gets the minimum of 220; text 300 high gets 410, or 380 in a
    // window 400 high. The inner max keeps the upper bound from falling below HEIGHT in a very low
    // window.
    return {WIDTH, std::clamp(text.height() + CHROME, HEIGHT, std::max(HEIGHT, window - 20))};
}

}  // namespace

// The callback belongs to the DISMISS button. A press outside the card closes the popup without
// calling it.
Popup* okPopup(QWidget* anchor, const QString& title, const QString& message,
               std::function<void()> callback) {
    auto* popup = new Popup(anchor, title, message_card_size(anchor, message));
    popup->body()->addWidget(plain_label(message, popup->card()), 1);
    popup->set_dismiss_on_outside(true);
    QObject::connect(popup->add_button(QStringLiteral("DISMISS")), &QPushButton::clicked, popup,
                     [popup, callback] {
                         popup->dismiss_after(ANSWER_DELAY_MS);
                         // Scheduled apart from the popup, so the callback runs even if the popup
                         // has already been deleted.
                         if (callback) ui_clock().schedule_once(ANSWER_DELAY_MS, callback);
                     });
    popup->open_popup();
    return popup;
}

Popup* brief_notice(QWidget* anchor, const QString& message, double seconds) {
    Popup* popup = okPopup(anchor, QString(), message);
    popup->set_auto_dismiss(seconds);
    return popup;
}

namespace {

// The button for no is added first and so stands to the left of yes. Closing the popup by other
// means gives no answer.
Popup* two_button_popup(QWidget* anchor, const QString& title, const QString& message,
                        const QString& yes, const QString& no, DialogAnswer callback) {
    auto* popup = new Popup(anchor, title, message_card_size(anchor, message));
    popup->body()->addWidget(plain_label(message, popup->card()), 1);
    auto answer = [popup, callback](bool value) {
        after_answer(popup, [callback, value](Popup* p) {
            // Dismissing first takes the card off the screen before the callback runs, which may
            // open another dialog. p is still valid there, since deletion waits for the event
            // loop.
            p->dismiss();
            if (callback) callback(p, value);
        });
    };
    QObject::connect(popup->add_button(no), &QPushButton::clicked, popup,
                     [answer] { answer(false); });
    QObject::connect(popup->add_button(yes), &QPushButton::clicked, popup,
                     [answer] { answer(true); });
    popup->open_popup();
    return popup;
}

}  // namespace

Popup* confirmPopup(QWidget* anchor, const QString& title, const QString& message,
                    DialogAnswer callback) {
    return two_button_popup(anchor, title, message, QStringLiteral("OK"), QStringLiteral("CANCEL"),
                            std::move(callback));
}

Popup* choicePopup(QWidget* anchor, const QString& title, const QString& message,
                   const QString& choice1, const QString& choice2, DialogAnswer callback) {
    // choice1 answers true and choice2 answers false, with choice2 on the left.
    return two_button_popup(anchor, title, message, choice1, choice2, std::move(callback));
}

// Unlike the confirm dialogs, this one does not close itself on an answer: the callback gets the
// popup and decides whether to dismiss it, so an editor can stay open on bad input.
Popup* editor_popup(QWidget* anchor, const QString& title, QWidget* content, DialogAnswer callback,
                    const EditorPopupOptions& options) {
    auto* popup = new Popup(anchor, title, options.size);
    // The card becomes the parent, so the content is deleted together with the popup.
    content->setParent(popup->card());
    // Leaves 110 pixels of the card's real height, after any cut to the window, for the title,
    // line, buttons and margins; a card lower than that gives the content a height of 0.
    content->setFixedHeight(std::max(0, popup->card()->height() - 110));
    popup->body()->addWidget(content, 1);
    auto answer = [popup, callback](bool value) {
        after_answer(popup, [callback, value](Popup* p) {
            if (callback) callback(p, value);
        });
    };
    QObject::connect(popup->add_button(options.cancel_label), &QPushButton::clicked, popup,
                     [answer] { answer(false); });
    if (!options.hide_ok)
        QObject::connect(popup->add_button(options.ok_label), &QPushButton::clicked, popup,
                         [answer] { answer(true); });
    popup->set_auto_dismiss(options.auto_dismiss_time);
    popup->open_popup();
    return popup;
}

ProgressPopup::ProgressPopup(QWidget* anchor, const QString& title, const QString& message)
    : Popup(anchor, title, {500, 220}) {
    message_ = plain_label(message, card());
    body()->addWidget(message_);
    bar_ = new QProgressBar(card());
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    set_role(*bar_, roles::PROGRESS);
    body()->addWidget(bar_);
    body()->addStretch(1);
    cancel_ = add_button(QStringLiteral("CANCEL"));
}

void ProgressPopup::update_progress(int percent) {
    bar_->setValue(std::clamp(percent, 0, 100));
    // Just the caption changes. A press still runs the callback given to progress_popup.
    if (percent >= 100) cancel_->setText(QStringLiteral("DISMISS"));
}

void ProgressPopup::update_message(const QString& message) { message_->setText(message); }

ProgressPopup* progress_popup(QWidget* anchor, const QString& title, const QString& message,
                              std::function<void()> callback) {
    auto* popup = new ProgressPopup(anchor, title, message);
    // The button runs the callback and nothing else, so closing the popup is left to the caller,
    // both on cancelling and when the work is done.
    QObject::connect(popup->button(QStringLiteral("CANCEL")), &QPushButton::clicked, popup,
                     [callback] {
                         if (callback) callback();
                     });
    popup->open_popup();
    return popup;
}

Popup* number_editor_popup(QWidget* anchor, const QString& title, const QString& message,
                           double value, std::optional<double> min, std::optional<double> max,
                           int precision, std::function<void(bool, double)> callback) {
    auto* popup = new Popup(anchor, QStringLiteral("Edit Value"), {400, 240});
    // The heading is fixed, so the given title goes on the first line of the note, above the
    // message.
    auto* note = plain_label(title.isEmpty() ? message : title + QStringLiteral("\n") + message,
                             popup->card());
    note->setObjectName(QStringLiteral("message"));
    popup->body()->addWidget(note);
    auto* field =
        new QLineEdit(QString::fromStdString(format_number_entry(value, precision)), popup->card());
    field->setObjectName(QStringLiteral("value"));
    field->setFont(text_font(18));
    popup->body()->addWidget(field);
    popup->body()->addStretch(1);
    const QString normal_message = note->text();
    // Captures by copy because it runs long after this function has returned. It colours the
    // field, swaps the note between the message and the range text, and returns the check so that
    // OK can use the same result.
    auto validate = [=] {
        const auto check = check_number_entry(field->text().toStdString(), min, max, precision);
        const Rgba background = check.valid ? ColorScheme::get_normal_background()
                                            : ColorScheme::get_error_background();
        field->setStyleSheet(QStringLiteral("background: %1; color: %2;")
                                 .arg(to_qcolor(background).name(),
                                      to_qcolor(ColorScheme::get_dark_primary_text()).name()));
        note->setText(check.valid ? normal_message : QString::fromStdString(check.range_message));
        return check;
    };
    // Run once now so that a starting value outside the range is marked before anything is typed.
    validate();
    QObject::connect(field, &QLineEdit::textChanged, popup, [validate] { validate(); });
    QObject::connect(popup->add_button(QStringLiteral("CANCEL")), &QPushButton::clicked, popup,
                     [popup, callback, value] {
                         // Cancelling reports the value the dialog was opened with, not what was
                         // typed.
                         after_answer(popup, [callback, value](Popup* p) {
                             p->dismiss();
                             if (callback) callback(false, value);
                         });
                     });
    QObject::connect(popup->add_button(QStringLiteral("OK")), &QPushButton::clicked, popup,
                     [popup, callback, validate] {
                         const auto check = validate();
                         if (!check.valid) return;  // the message already names the range
                         // The checked number is fixed at the press, so typing during the delay
                         // does not change the answer.
                         after_answer(popup, [callback, v = check.value](Popup* p) {
                             p->dismiss();
                             if (callback) callback(true, v);
                         });
                     });
    popup->open_popup();
    return popup;
}

Popup* text_input_popup(QWidget* anchor, const QString& title, const QString& text,
                        std::function<void(bool, const QString&)> callback) {
    auto* popup = new Popup(anchor, title, {450, 200});
    auto* field = new QLineEdit(text, popup->card());
    field->setObjectName(QStringLiteral("text"));
    field->setFont(text_font(18));
    popup->body()->addWidget(field);
    popup->body()->addStretch(1);
    auto answer = [popup, field, callback](bool value) {
        // Here the callback runs at once, before the delayed close, while the field can still be
        // read. Cancelling also passes the current text, so callers must go by the flag.
        if (callback) callback(value, field->text());
        popup->dismiss_after(ANSWER_DELAY_MS);
    };
    QObject::connect(popup->add_button(QStringLiteral("CANCEL")), &QPushButton::clicked, popup,
                     [answer] { answer(false); });
    QObject::connect(popup->add_button(QStringLiteral("OK")), &QPushButton::clicked, popup,
                     [answer] { answer(true); });
    // Enter answers like OK. The text is not checked, so it may be empty.
    QObject::connect(field, &QLineEdit::returnPressed, popup, [answer] { answer(true); });
    popup->open_popup();
    return popup;
}

}  // namespace dravik::ui
