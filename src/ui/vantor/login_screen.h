#pragma once
// The "login" screen: the log-in button on the window's background, and the
// log-in dialog opened over it each time the screen is shown.
#include <QPointer>
#include <functional>

#include "ui/foundation/screen.h"
#include "ui/vantor/login_dialog.h"

namespace dravik::ui {

class IconLoginButton;

class LoginScreen : public Screen {
    Q_OBJECT
  public:
    explicit LoginScreen(QWidget* parent = nullptr);

    void enter() override;
    void leave() override;

    // Opens the dialog unless one is open.
    void open_dialog();
    LoginDialog* dialog() const { return dialog_; }
    IconLoginButton* login_button() const { return button_; }

    LoginDialog::OnLogin on_login;
    std::function<void()> on_cancel;
    // The dialog closed after a log-in or a cancel (not when the screen was left).
    std::function<void()> on_done;

  private:
    IconLoginButton* button_;
    QPointer<LoginDialog> dialog_;
    bool answered_ = false;
};

}  // namespace dravik::ui
