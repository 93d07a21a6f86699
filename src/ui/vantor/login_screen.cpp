/*
 * Shows a log-in button and opens the log-in dialog over it, on entry and on each click. An answer
 * sets answered_ and goes out through on_login or on_cancel; on_done waits until the dialog object
 * is destroyed and runs only if that flag is set. Leaving the screen dismisses the dialog without
 * setting it.
 */
#include "ui/vantor/login_screen.h"

#include <QVBoxLayout>

#include "ui/foundation/theme.h"
#include "ui/vantor/icon_login_button.h"

namespace dravik::ui {

LoginScreen::LoginScreen(QWidget* parent) : Screen(parent) {
    fill_background(*this, to_qcolor(ColorScheme::get_dark_background()));
    auto* layout = new QVBoxLayout(this);
    button_ = new IconLoginButton(this);
    layout->addStretch(1);
    layout->addWidget(button_, 0, Qt::AlignCenter);
    layout->addStretch(1);
    connect(button_, &QAbstractButton::clicked, this, [this] { open_dialog(); });
}

void LoginScreen::enter() { open_dialog(); }

void LoginScreen::leave() {
    if (dialog_) dialog_->dismiss();
}

void LoginScreen::open_dialog() {
    if (dialog_) return;
    // The dialog belongs to the window and may outlive this screen.
    QPointer<LoginScreen> self(this);
    answered_ = false;
    dialog_ = show_login_dialog(
        this,
        [self](const std::string& token, const std::string& type, const std::string& created) {
            if (!self) return;
            self->answered_ = true;
            if (self->on_login) self->on_login(token, type, created);
        },
        [self] {
            if (!self) return;
            self->answered_ = true;
            if (self->on_cancel) self->on_cancel();
        });
    // With this as the context object, Qt drops the connection if the screen goes first, so no
    // guard is needed here.
    connect(dialog_, &QObject::destroyed, this, [this] {
        if (answered_ && on_done) on_done();
        answered_ = false;
    });
}

}  // namespace dravik::ui
