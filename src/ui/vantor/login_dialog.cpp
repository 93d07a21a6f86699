/*
 * Shows a log-in popup with an email and a password field and leaves the log-in itself to flow_.
 * The LOGIN and CANCEL buttons call into the flow, which answers through the events the
 * constructor subscribes to: status text, focus on the email field, success, cancel and close. The
 * password field is emptied on success, on close and on destruction. The card and logo are laid
 * out anew on each resize, side by side or stacked by the window's shape.
 */
#include "ui/vantor/login_dialog.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "cloud/vantor_application.h"
#include "core/logging.h"
#include "ui/foundation/theme.h"
#include "ui/vantor/icon_login_button.h"

namespace dravik::ui {

namespace {

// The card's room beyond the content: its margins and the button row.
constexpr int kCardExtraHeight = 72;

QLineEdit* login_field(const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setMaxLength(static_cast<int>(LOGIN_FIELD_MAX_LENGTH));
    field->setFont(text_font(18));
    field->setMinimumHeight(36);
    return field;
}

QLabel* error_label(QWidget* parent) {
    auto* label = plain_label(QString(), parent);
    label->setFont(text_font(13));
    label->setMinimumHeight(label->fontMetrics().height() + 2);  // room before any error shows
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, to_qcolor(ColorScheme::get_error()));
    label->setPalette(pal);
    return label;
}

// Turns the exception for an unregistered application into an empty address, so the dialog can
// still be built.
std::string registered_base() {
    try {
        return registered_vantor_application().vantor_url;
    } catch (const VantorApplicationNotRegistered&) {
        return {};
    }
}

}  // namespace

LoginDialog::LoginDialog(QWidget* anchor, std::string base_url, OnLogin on_login,
                         std::function<void()> on_cancel)
    : Popup(anchor, QString(), {648, 320}), base_url_(std::move(base_url)), flow_(ui_clock()) {
    // REGISTER calls this member at click time, so a function assigned later takes effect.
    open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // No title: the logo says whose log-in this is.
    title_label()->hide();
    // Labels are frames too in Qt, so the shape test is what limits this to separator lines; the
    // search covers the card's direct children only.
    for (QFrame* frame : card()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (frame->frameShape() == QFrame::HLine) frame->hide();

    row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* row = row_;
    logo_ = new QLabel(card());
    logo_->setAlignment(Qt::AlignCenter);
    row->addWidget(logo_);
    auto* fields = new QVBoxLayout;
    username_ = login_field(QStringLiteral("email"), card());
    username_error_ = error_label(card());
    password_ = login_field(QStringLiteral("password"), card());
    password_->setEchoMode(QLineEdit::Password);
    password_error_ = error_label(card());
    status_ = plain_label(QString(), card());
    status_->setAlignment(Qt::AlignCenter);
    status_->setFont(text_font(16));
    status_->setMinimumHeight(status_->fontMetrics().height() + 2);
    fields->addWidget(username_);
    fields->addWidget(username_error_);
    fields->addWidget(password_);
    fields->addWidget(password_error_);
    fields->addWidget(status_);
    fields->addStretch(1);
    row->addLayout(fields, 1);
    body()->addLayout(row, 1);
    username_->installEventFilter(this);
    password_->installEventFilter(this);

    connect(add_button(QStringLiteral("REGISTER")), &QPushButton::clicked, this, [this] {
        const auto address = sign_up_address(base_url_);
        // Without a sign-up address the click is only logged and the dialog stays open.
        if (!address) {
            log::warning("LoginScreen: no sign-up page for the service address {}", base_url_);
            return;
        }
        open_url(QUrl(QString::fromStdString(*address)));
    });
    connect(add_button(QStringLiteral("LOGIN")), &QPushButton::clicked, this, [this] { log_in(); });
    // Goes through the flow instead of dismissing here, so on_cancel and the closing are driven by
    // the flow's own events.
    connect(add_button(QStringLiteral("CANCEL")), &QPushButton::clicked, this,
            [this] { flow_.cancel(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { log_in(); });

    status_sub_ = flow_.on_status.subscribe_scoped(
        [this](const std::string& text) { status_->setText(QString::fromStdString(text)); });
    focus_sub_ = flow_.on_focus_email.subscribe_scoped([this] { username_->setFocus(); });
    login_sub_ = flow_.on_login.subscribe_scoped(
        [this, on_login = std::move(on_login)](const std::string& token, const std::string& type,
                                               const std::string& created) {
            // Cleared before the caller's callback runs, so the field no longer holds the password
            // whatever that callback does.
            forget_password();
            if (on_login) on_login(token, type, created);
        });
    cancel_sub_ = flow_.on_cancel.subscribe_scoped([on_cancel = std::move(on_cancel)] {
        if (on_cancel) on_cancel();
    });
    close_sub_ = flow_.on_close.subscribe_scoped([this] {
        forget_password();
        dismiss();
    });
}

// The field still exists at this point, because Qt deletes child widgets in the base destructor,
// after this body.
LoginDialog::~LoginDialog() { forget_password(); }

void LoginDialog::show_login() {
    resize(size());  // sizes the card for the window
    open_popup();
    QPointer<QLineEdit> field(username_);
    // The focus is set in a later task, after the popup has opened; the guarded pointer covers a
    // dialog destroyed before then.
    ui_clock().post([field] {
        if (field) field->setFocus();
    });
}

void LoginDialog::log_in() {
    flow_.log_in(username_->text().toStdString(), password_->text().toStdString());
}

void LoginDialog::forget_password() {
    if (password_) password_->clear();
}

// Picks the message and the label by field. An empty result is written too, which removes an
// earlier error once the input is accepted.
void LoginDialog::check_field(QLineEdit* field) {
    const bool email = field == username_;
    const std::string error =
        login_field_error(field->text().toStdString(), email ? EMAIL_REQUIRED : PASSWORD_REQUIRED);
    (email ? username_error_ : password_error_)->setText(QString::fromStdString(error));
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event) {
    // Fields are checked when they lose focus, not while typing. The test on watched also makes
    // the cast valid, as both are line edits.
    if (event->type() == QEvent::FocusOut && (watched == username_ || watched == password_))
        check_field(static_cast<QLineEdit*>(watched));
    return Popup::eventFilter(watched, event);
}

void LoginDialog::resizeEvent(QResizeEvent* event) {
    Popup::resizeEvent(event);
    const LoginSize s = login_dialog_size(width(), height());
    // A content height of 300 asks for a card of 372. A window 320 high limits it to 310, and the
    // lower bound of 0 keeps very small windows from giving a negative height.
    card()->resize(s.dialog_width,
                   std::min(s.content_height + kCardExtraHeight, std::max(0, height() - 10)));
    card()->move((width() - card()->width()) / 2, (height() - card()->height()) / 2);
    // Beside the fields in a landscape window, above them in a portrait one.
    const bool landscape = width() >= height();
    row_->setDirection(landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // With content of 600 by 300 in landscape the side is min(280, 200) = 200; with 400 by 300 in
    // portrait it is min(100, 200) = 100. Content less than 20 high would go negative in
    // landscape, hence the bound of 0.
    const int side = std::max(0, landscape ? std::min(s.content_height - 20, s.content_width / 3)
                                           : std::min(s.content_height / 3, s.content_width / 2));
    // Scaled from the full picture on each resize, so repeated resizing does not blur it.
    const QPixmap logo = vantor_logo();
    if (!logo.isNull() && side > 0)
        logo_->setPixmap(logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // In portrait the label spans the content width, so its centre alignment puts the logo in the
    // middle above the fields.
    logo_->setFixedSize(landscape ? side : s.content_width, side);
}

// The outcome reaches the caller through the two callbacks, not through the returned dialog.
LoginDialog* show_login_dialog(QWidget* anchor, LoginDialog::OnLogin on_login,
                               std::function<void()> on_cancel) {
    auto* dialog =
        new LoginDialog(anchor, registered_base(), std::move(on_login), std::move(on_cancel));
    dialog->show_login();
    return dialog;
}

}  // namespace dravik::ui
